#include "control/running_job.h"

#include <string>

#include "control/reply_wait.h"
#include "link/controller_state.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

// The real-time bytes of each step, in the order of OverrideStep.
constexpr std::string_view kFeedBytes[] = {kFeedOverrideMinus10, kFeedOverridePlus10,
                                           kFeedOverrideReset};
constexpr std::string_view kPowerBytes[] = {kSpindleOverrideMinus10, kSpindleOverridePlus10,
                                            kSpindleOverrideReset};
constexpr std::string_view kStepTexts[] = {"-10 %", "+10 %", "100 %"};

}  // namespace

RunningJob::RunningJob(GrblCom& com, LineList& machine_log) : com_(com), machine_log_(machine_log) {
  ticks_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticks_, &QTimer::timeout, &ticks_, [this] { Tick(); });
}

void RunningJob::SetView(JobControlsView* view) {
  view_ = view;
  Show();
}

void RunningJob::JobStarted(std::optional<bool> controller_laser_mode) {
  streaming_ = true;
  phase_ = PausePhase::kRunning;
  grbl11_ = SpeaksGrbl11(false).value_or(false);
  laser_mode_ = controller_laser_mode;
  overrides_changed_ = false;
  finishing_moves_ = false;
  job_banners_ = com_.BannerCount();
  paused_ms_ = 0;
  paused_since_ms_.reset();
  Show();
}

void RunningJob::JobEnded(bool controller_reset) {
  if (!streaming_) return;
  ticks_.stop();
  streaming_ = false;
  const bool held = grbl11_ && phase_ != PausePhase::kRunning;
  phase_ = PausePhase::kRunning;
  const bool same_controller =
      !controller_reset && com_.LinkOpen && com_.BannerCount() == job_banners_;
  // A pause that came as the last line was answered: a held controller would read no more lines.
  if (held && same_controller) {
    machine_log_.Append(kResumeLine);
    com_.LinkSend(kCycleStart);
  }
  // The next job starts at the programmed feed and power; a reset puts them back by itself.
  if (overrides_changed_ && same_controller) {
    com_.LinkSend(std::string(kFeedOverrideReset) + std::string(kSpindleOverrideReset));
    machine_log_.Append(kOverridesResetLine);
  }
  overrides_changed_ = false;
  Show();
}

std::optional<bool> RunningJob::SpeaksGrbl11(bool may_ask) {
  auto form = [this] { return StatusReportForm(com_.LastReport()); };
  auto known = [&] { return form() == ReportForm::kGrbl11 || form() == ReportForm::kGrbl09; };
  if (!known() && may_ask)
    com_.AskForReport(kFirstReportMs, [&](bool reported) { return reported && known(); });
  if (!known()) return std::nullopt;
  return form() == ReportForm::kGrbl11;
}

Outcome RunningJob::PauseClick() {
  return WhenLinkOpen(com_, [&] {
    if (!streaming_ || phase_ == PausePhase::kPausing) return;
    if (phase_ == PausePhase::kPaused) return Resume();
    const std::optional<bool> grbl11 = SpeaksGrbl11(true);
    if (!grbl11) {
      machine_log_.Append(kNoDialectWarning);
      return;
    }
    grbl11_ = *grbl11;
    machine_log_.Append(kPauseLine);
    phase_ = PausePhase::kPausing;
    step_ = HoldStep::kAwaitHold;
    hold_watch_ = HoldWatch();
    reports_seen_ = com_.ReportCount();
    step_started_ms_ = com_.LinkClock();
    step_warned_ = false;
    if (grbl11_) com_.LinkSend(kFeedHold);
    ticks_.start(kPausingTickMs);
    Tick();
    PhaseChanged();
  });
}

void RunningJob::Tick() {
  if (!streaming_ || phase_ == PausePhase::kRunning) {
    ticks_.stop();
    return;
  }
  // A request each tick: the window shows the head, and the hold is judged by the reports.
  com_.LinkSend(kStatusQuery);
  if (!grbl11_ || phase_ != PausePhase::kPausing || com_.ReportCount() == reports_seen_) return;
  reports_seen_ = com_.ReportCount();
  OnReport(ParseStatusReport(com_.LastReport()));
  if (step_ != HoldStep::kJudgeLaser || in_tick_) return;
  // The head stands: the laser is judged by the next report at once, not a tick later.
  in_tick_ = true;
  if (com_.AskForReport(kTickMs) && streaming_ && step_ == HoldStep::kJudgeLaser) {
    reports_seen_ = com_.ReportCount();
    OnReport(ParseStatusReport(com_.LastReport()));
  }
  in_tick_ = false;
}

void RunningJob::OnReport(const StatusReport& report) {
  const std::int64_t waited = com_.LinkClock() - step_started_ms_;
  auto next_step = [&](HoldStep step) {
    step_ = step;
    step_started_ms_ = com_.LinkClock();
    step_warned_ = false;
  };
  switch (step_) {
    case HoldStep::kAwaitHold:
      if (report.state == GrblState::kHold && hold_watch_.Stopped(com_.LastReport())) {
        // Laser mode switches the laser off just after the first report of the complete hold:
        // a later report tells.
        next_step(HoldStep::kJudgeLaser);
      } else if (waited >= kHoldLimitMs && !step_warned_) {
        machine_log_.Append(kNoHoldWarning);
        step_warned_ = true;
      }
      return;
    case HoldStep::kJudgeLaser: {
      // A build that reports no power: the spindle stop unless the controller is in laser mode.
      const bool powered = report.laser_power ? *report.laser_power > 0 : laser_mode_ == false;
      if (!powered) return EnterPaused();
      com_.LinkSend(kSpindleStop);
      if (!report.laser_power) return EnterPaused();
      next_step(HoldStep::kAwaitLaserOff);
      return;
    }
    case HoldStep::kAwaitLaserOff:
      if (report.laser_power == 0.0) return EnterPaused();
      if (waited >= kLaserOffLimitMs) {
        machine_log_.Append(kLaserStillOnWarning);
        EnterPaused();
      }
      return;
  }
}

void RunningJob::EnterPaused() {
  phase_ = PausePhase::kPaused;
  ticks_.setInterval(kTickMs);
  PhaseChanged();
}

void RunningJob::PhaseChanged() {
  const bool running = phase_ == PausePhase::kRunning;
  if (!running && !paused_since_ms_) paused_since_ms_ = com_.LinkClock();
  if (running && paused_since_ms_) {
    paused_ms_ += com_.LinkClock() - *paused_since_ms_;
    paused_since_ms_.reset();
  }
  if (phase_handler_) phase_handler_();
  Show();
}

void RunningJob::Resume() {
  machine_log_.Append(kResumeLine);
  phase_ = PausePhase::kRunning;
  ticks_.stop();
  // The cycle start restores what the spindle stop switched off; 0.9 switches the laser back on
  // before its next line.
  if (grbl11_) com_.LinkSend(kCycleStart);
  PhaseChanged();
}

std::int64_t RunningJob::PausedMs() const {
  return paused_ms_ + (paused_since_ms_ ? com_.LinkClock() - *paused_since_ms_ : 0);
}

std::string_view RunningJob::ProgressNote() const {
  switch (phase_) {
    case PausePhase::kPausing:
      return finishing_moves_ ? kFinishingMovesNote : ", pausing";
    case PausePhase::kPaused:
      return ", paused";
    case PausePhase::kRunning:
      break;
  }
  return {};
}

PauseOutcome RunningJob::BeforeNextLine(const std::function<bool()>& answer_lines_in_flight,
                                        std::optional<char> laser_on_code) {
  if (!streaming_ || phase_ == PausePhase::kRunning) return PauseOutcome::kGoOn;
  if (grbl11_) return AwaitRunning();
  // 0.9: the lines sent are answered once planned, not once burnt: the head stands only when
  // the planner has run empty, and only then the laser goes off.
  if (!answer_lines_in_flight()) return PauseOutcome::kCancelled;
  finishing_moves_ = true;
  PhaseChanged();
  const PauseOutcome standing = AwaitHeadStanding();
  finishing_moves_ = false;
  if (standing != PauseOutcome::kGoOn) return standing;
  // Sent whatever the laser was last seen doing: the head must stand with the laser off.
  const PauseOutcome off = SendLaserLine("M5");
  if (off != PauseOutcome::kGoOn) return off;
  EnterPaused();
  const PauseOutcome resumed = AwaitRunning();
  if (resumed != PauseOutcome::kGoOn || com_.BannerCount() != job_banners_) return resumed;
  if (!laser_on_code) return PauseOutcome::kGoOn;
  return SendLaserLine(std::string("M") + *laser_on_code);
}

PauseOutcome RunningJob::AwaitHeadStanding() {
  const std::uint64_t generation = com_.WaitGeneration();
  // The ticks ask for reports; one that came after the last answer tells how the planner stands.
  const std::uint64_t reports = com_.ReportCount();
  auto idle = [&] {
    return com_.ReportCount() != reports && ReportedState(com_.LastReport()) == GrblState::kIdle;
  };
  for (;;) {
    if (com_.WaitGeneration() != generation || !streaming_) return PauseOutcome::kStopped;
    if (!com_.LinkOpen || com_.WaitsAbandoned()) return Cancelled();
    // A reset has emptied the planner; the stream's own check before the next line says so.
    if (idle() || com_.BannerCount() != job_banners_) return PauseOutcome::kGoOn;
    com_.AwaitEvent([&] { return idle() || !streaming_; }, kTickMs);
  }
}

PauseOutcome RunningJob::AwaitRunning() {
  const std::uint64_t generation = com_.WaitGeneration();
  for (;;) {
    if (com_.WaitGeneration() != generation || !streaming_) return PauseOutcome::kStopped;
    if (!com_.LinkOpen || com_.WaitsAbandoned()) return Cancelled();
    // A reset ends the job: the stream's own check before the next line says so.
    if (phase_ == PausePhase::kRunning || com_.BannerCount() != job_banners_)
      return PauseOutcome::kGoOn;
    com_.AwaitEvent([&] { return phase_ == PausePhase::kRunning || !streaming_; }, kTickMs);
  }
}

PauseOutcome RunningJob::SendLaserLine(const std::string& line) {
  machine_log_.Append(line);
  std::string reply;
  switch (SendAndAwaitReply(com_, machine_log_, line + "\r", reply)) {
    case ReplyResult::kReply:
      return PauseOutcome::kGoOn;
    case ReplyResult::kStopped:
      return PauseOutcome::kStopped;
    default:
      return Cancelled();
  }
}

PauseOutcome RunningJob::Cancelled() {
  machine_log_.Append(kCancelledLine);
  return PauseOutcome::kCancelled;
}

Outcome RunningJob::FeedOverrideClick(OverrideStep step) {
  const auto i = static_cast<std::size_t>(step);
  return SendOverride(kFeedBytes[i], "Feed " + std::string(kStepTexts[i]));
}

Outcome RunningJob::PowerOverrideClick(OverrideStep step) {
  const auto i = static_cast<std::size_t>(step);
  return SendOverride(kPowerBytes[i], "Power " + std::string(kStepTexts[i]));
}

Outcome RunningJob::SendOverride(std::string_view byte, const std::string& log_line) {
  return WhenLinkOpen(com_, [&] {
    // 0.9 would take the byte into its next line.
    if (!streaming_ || !grbl11_) return;
    com_.LinkSend(byte);
    overrides_changed_ = true;
    machine_log_.Append(log_line);
  });
}

void RunningJob::Show() {
  if (!view_) return;
  const bool overrides = streaming_ && grbl11_;
  view_->ShowJobControls(
      {streaming_ && phase_ != PausePhase::kPausing, phase_ != PausePhase::kRunning, overrides});
}

}  // namespace lumacut
