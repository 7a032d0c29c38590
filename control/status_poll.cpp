#include "control/status_poll.h"
#include "link/realtime_commands.h"

#include <cmath>

namespace lumacut {

namespace {

AxisPosition Plus(const AxisPosition& a, const AxisPosition& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

AxisPosition Minus(const AxisPosition& a, const AxisPosition& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

bool Plausible(const std::optional<AxisPosition>& position) {
  if (!position) return true;
  for (const double value : {position->x, position->y, position->z})
    if (!std::isfinite(value) || std::fabs(value) > StatusPoller::kMaxPositionMm) return false;
  return true;
}

}  // namespace

bool PlausibleReport(const StatusReport& report) {
  return Plausible(report.mpos) && Plausible(report.wpos) && Plausible(report.wco);
}

StatusPoller::StatusPoller(GrblCom& com, LineList& machine_log, StatusDisplay& display,
                           QObject* parent)
    : QObject(parent), com_(com), machine_log_(machine_log), display_(display) {
  TimerStatus.setInterval(kTickMs);
  TimerStatus.setTimerType(Qt::PreciseTimer);
  connect(&TimerStatus, &QTimer::timeout, this, &StatusPoller::TimerStatusTimer);
  com_.SetReportHandler(this, [this](const std::string& line) { ReportArrived(line); });
}

StatusPoller::~StatusPoller() { com_.ClearReportHandler(this); }

void StatusPoller::TimerStatusTimer() {
  // A tick that comes while another tick waits for its report would read that report away
  // from it; it is skipped instead.
  if (in_tick_) return;
  in_tick_ = true;
  switch (PollStep) {
    case 0:
      PollStep = 1;
      break;
    case 1:
      com_.LinkSend(kStatusQuery);
      PollStep = 2;
      break;
    default:
      // The reader decodes reports as they arrive; this takes those the event loop has not.
      com_.ProcessInput();
      PollStep = 1;
      break;
  }
  in_tick_ = false;
}

void StatusPoller::ReportArrived(const std::string& line) {
  const GrblState previous = com_.ControllerState;
  DecodeStatusReport(line);
  if (com_.ControllerState == GrblState::kAlarm && previous != GrblState::kAlarm)
    machine_log_.Append("ALARM state, reset machine and perform home cycle");
  if (com_.ControllerState == GrblState::kHold && previous != GrblState::kHold)
    machine_log_.Append("HOLD state, press CONTINUE or click READY panel");
}

void StatusPoller::DecodeStatusReport(const std::string& line) {
  StatusReport report = ParseStatusReport(line);
  if (report.form == ReportForm::kNone) return;
  if (report.form == ReportForm::kBroken) {
    machine_log_.Append("Error");
    return;
  }
  if (!PlausibleReport(report)) {
    if (!implausible_logged_) machine_log_.Append(std::string(kImplausibleReportLine) + line);
    implausible_logged_ = true;
    return;
  }
  if (report.state == GrblState::kNone) return;
  com_.ControllerState = report.state;
  // Only the timer: the report may have come in the middle of someone else's wait.
  if (report.state == GrblState::kIdle || report.state == GrblState::kZero) TimerStatus.stop();

  std::optional<AxisPosition> machine = report.mpos;
  std::optional<AxisPosition> work = report.wpos;
  if (report.form == ReportForm::kGrbl11) {
    // GRBL 1.1 sends one of the two positions and, now and then, the offset between them.
    if (report.wco) work_offset_ = *report.wco;
    ShowOverrides(report.overrides);
    if (!machine && work) machine = Plus(*work, work_offset_);
    if (!work && machine) work = Minus(*machine, work_offset_);
  }
  if (machine) MachinePos = *machine;
  if (work) WorkPos = *work;
  // Both from this report: showing them lets other handlers run, which may read them.
  if (machine && work && positions_handler_) positions_handler_();
  if (machine) {
    ShowMachinePos();
    com_.ProcessPendingMessages();
  }
  if (work) {
    if (head_) head_->ShowHead(WorkPos);
    ShowWorkPos();
    com_.ProcessPendingMessages();
  }
}

void StatusPoller::ShowOverrides(const std::optional<Overrides>& reported) {
  // A reset puts the overrides back to 100 %; the next Ov: field may be a few reports away.
  const bool reset = overrides_banners_ != com_.BannerCount();
  if (!reported && !reset) return;
  overrides_banners_ = com_.BannerCount();
  const Overrides now = reported.value_or(Overrides{});
  if (now == overrides_ && !reset) return;
  overrides_ = now;
  display_.ShowOverrides(overrides_);
}

void StatusPoller::ShowMachinePos() {
  display_.ShowMachineCaptions(PositionCaption(MachinePos.x), PositionCaption(MachinePos.y));
  com_.ProcessPendingMessages();
}

void StatusPoller::ShowWorkPos() {
  display_.ShowWorkCaptions(PositionCaption(WorkPos.x), PositionCaption(WorkPos.y));
  com_.ProcessPendingMessages();
}

AxisPosition StatusPoller::ReportedOffset() const { return Minus(MachinePos, WorkPos); }

void StatusPoller::StopPolling() {
  TimerStatus.stop();
  com_.DrainResponses(30);
}

void StatusPoller::StartPolling() {
  // An operation that ends after the program's exit ended its waits restarts nothing.
  if (com_.WaitsAbandoned()) return;
  PollStep = 0;
  TimerStatus.start();
}

}  // namespace lumacut
