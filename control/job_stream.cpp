#include "control/job_stream.h"

#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "base/number_text.h"
#include "base/rounding.h"
#include "control/in_flight_window.h"
#include "control/job_progress.h"
#include "control/job_sender.h"
#include "control/program_modes.h"
#include "control/reply_wait.h"
#include "link/controller_codes.h"
#include "link/controller_state.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

int ProgressValue(std::size_t count) {
  return static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
}

}  // namespace

JobStreamer::JobStreamer(GrblCom& com, StatusPoller& poll, LineList& machine_log,
                         ProgressSink& progress)
    : com_(com),
      poll_(poll),
      machine_log_(machine_log),
      progress_(progress),
      running_(com, machine_log) {
  running_.SetPhaseHandler([this] { ShowProgress(done_, total_, true); });
  // A reset forgets the G92 zero: only a report from before any reset since the job started
  // tells the zero the job ran with.
  poll_.SetPositionsHandler([this] {
    if (!running_job_ || !StreamActive || com_.BannerCount() != job_banners_) return;
    job_offset_ = poll_.ReportedOffset();
    job_head_ = poll_.WorkPos;
  });
  head_requests_.setInterval(kHeadRequestMs);
  head_requests_.setTimerType(Qt::PreciseTimer);
  // A real-time byte: it takes no room in the controller's receive buffer and gets no "ok".
  QObject::connect(&head_requests_, &QTimer::timeout, &head_requests_, [this] {
    if (show_head_) com_.LinkSend(kStatusQuery);
    // The clock in the text goes on while a long move keeps the next answer back.
    ShowProgress(done_, total_, true);
  });
}

void JobStreamer::JobDisplay(bool on) {
  if (!on) running_.JobEnded();
  if (on && (running_job_ || following_head_)) {
    if (show_head_) poll_.FollowHead(head_display_);
    head_requests_.start();
    return;
  }
  if (!head_requests_.isActive()) return;
  head_requests_.stop();
  poll_.FollowHead(nullptr);
  if (show_head_ && head_display_) head_display_->ShowHead(std::nullopt);
  progress_.ShowText({});
}

void JobStreamer::ShowProgress(std::size_t done, std::size_t total, bool now_anyway) {
  done_ = done;
  total_ = total;
  const std::int64_t now = com_.LinkClock();
  // Shown ten times a second at most: making the text for each of hundreds of answers a second
  // is wasted.
  if (!now_anyway && now - progress_shown_ms_ < kProgressTextMs) return;
  progress_shown_ms_ = now;
  // The text first: the window paces what the bar shows, and a job's first text is shown at once.
  if (running_job_) {
    progress_.ShowText(JobProgressText(done, total, now - job_started_ms_,
                                       now - job_started_ms_ - running_.PausedMs()) +
                       std::string(running_.ProgressNote()));
  }
  progress_.SetPosition(ProgressValue(done));
}

void JobStreamer::NoteLaserLine(std::string_view line) {
  // The last M3, M4 or M5 of the line counts (M30 and M50 are other commands).
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != 'M' && line[i] != 'm') continue;
    std::size_t digits = i + 1;
    while (digits < line.size() && line[digits] == '0') ++digits;
    if (digits >= line.size() ||
        (digits + 1 < line.size() && line[digits + 1] >= '0' && line[digits + 1] <= '9'))
      continue;
    const char code = line[digits];
    if (code != '3' && code != '4' && code != '5') continue;
    laser_on_ = code != '5';
    if (laser_on_) laser_code_ = code;
    laser_connection_ = com_.ConnectionCount();
  }
}

bool JobStreamer::LaserOn() const {
  return laser_on_ && laser_connection_ == com_.ConnectionCount();
}

std::optional<char> JobStreamer::LaserOnCode() const {
  return LaserOn() ? std::optional<char>(laser_code_) : std::nullopt;
}

void JobStreamer::QueueLine(std::string_view line) { CommandQueue.Append(line); }

void JobStreamer::QueueRapidMove(double x, double y) {
  QueueLine("G0 G53 X" + FormatDot2(x) + " Y" + FormatDot2(y));
}

bool JobStreamer::LinkGone() {
  if (com_.LinkOpen && com_.MachineLinked) return false;
  machine_log_.Append(kCancelledLine);
  return true;
}

void JobStreamer::StreamQueue(StreamingMode mode) {
  com_.RunGuarded([&] { StreamQueueGuarded(mode); });
}

void JobStreamer::StreamQueueGuarded(StreamingMode mode) {
  if (CommandQueue.Empty()) return;
  progress_.SetMaximum(ProgressValue(CommandQueue.Count()));
  if (!com_.MachineLinked) {
    poll_.ShowWorkPos();
    poll_.ShowMachinePos();
    CommandQueue.Clear();
    progress_.SetPosition(0);
    StreamActive = false;
    return;
  }
  if (StreamActive) {
    machine_log_.Append(kSendActiveWarning);
    return;
  }
  if (com_.ControllerState == GrblState::kAlarm) {
    machine_log_.Append("ALARM state, command ignored.");
    CommandQueue.Clear();
    return;
  }

  poll_.StopPolling();
  job_banners_ = com_.BannerCount();
  job_offset_.reset();
  job_head_.reset();
  StreamActive = true;
  com_.LinkClearInput();
  // Lines queued while the stream runs are not sent by it: the end discards them.
  const std::size_t n = CommandQueue.Count();
  if (n > 0 && LinkGone()) {
    NoteJobStop(0, false);
    return EndStream();
  }
  if (running_job_) {
    WarnAtJobStart(start_);
    running_.JobStarted(start_.controller_laser_mode);
  }
  job_started_ms_ = com_.LinkClock();
  ShowProgress(0, n, true);
  JobDisplay(true);
  const std::uint64_t generation = com_.WaitGeneration();
  const std::uint64_t banners = com_.BannerCount();
  JobSender::Hooks hooks;
  hooks.line_sent = [this](std::string_view command) { NoteLaserLine(command); };
  hooks.answered = [this](std::size_t done, std::size_t total) {
    ShowProgress(done, total, done >= total);
  };
  hooks.before_next_line = [this](const std::function<bool()>& answer_lines_in_flight) {
    return running_.BeforeNextLine(answer_lines_in_flight, LaserOnCode());
  };
  JobSender sender(com_, machine_log_, CommandQueue, n, mode, std::move(hooks), LastReply);
  // The one wait of the job: the window goes on answering clicks, and the event that ends the
  // job ends the wait.
  QEventLoop until_end;
  sender.Start([&] { until_end.quit(); });
  if (!com_.RunEventLoop(until_end, [&] { return sender.Ended(); })) sender.Wake();
  AfterJob(sender, generation, banners);
}

void JobStreamer::AfterJob(const JobSender& sender, std::uint64_t generation,
                           std::uint64_t banners) {
  using InFlight = JobSender::InFlight;
  const JobSender::End& end = sender.Outcome();
  const InFlightWindow<InFlight>& in_flight = sender.LinesInFlight();
  const bool stopped = end.stopped || com_.WaitGeneration() != generation;
  if (!end.finished || stopped) NoteJobStop(end.not_done, end.stopped || end.alarmed);
  if (stopped) {
    in_flight.ForEach([&](const InFlight& line) { com_.ReleaseLine(line.ticket); });
    JobDisplay(false);
    return;
  }
  if (!in_flight.Empty()) {
    // The answers of the lines still in flight come (or not) before the laser goes off.
    if (end.answering && com_.LinkOpen) {
      com_.AwaitEvent(
          [&] { return com_.StatusOf(in_flight.Newest().ticket) != GrblCom::LineStatus::kWaiting; },
          kInFlightRepliesMs);
    }
    in_flight.ForEach([&](const InFlight& line) {
      if (com_.StatusOf(line.ticket) == GrblCom::LineStatus::kWaiting)
        com_.ForgetLine(line.ticket);
      else
        com_.ReleaseLine(line.ticket);
    });
  }
  // A job cut short never got to its closing lines: the laser must not stay on.
  const bool can_send = com_.LinkOpen && com_.MachineLinked && !com_.WaitsAbandoned();
  if (!end.finished && can_send) {
    NoteLaserLine(kLaserOffLine);
    SendAfterJob(kLaserOffLine, end.answering);
  }
  // The controller keeps the job's units and distance mode until a reset; an alarm locks it.
  if (end.modes_changed && can_send && !end.alarmed && com_.BannerCount() == banners) {
    machine_log_.Append(kProgramModesNote);
    SendAfterJob(kProgramModesLine, end.answering);
  }
  EndStream();
}

void JobStreamer::SendAfterJob(std::string_view text, bool answering) {
  machine_log_.Append(text);
  const std::string line = std::string(text) + "\r";
  std::string reply;
  // Its "ok" may wait until the moves before it have ended; the job ends with it.
  if (answering) {
    SendAndAwaitReply(com_, machine_log_, line, reply);
    return;
  }
  // A controller that stopped answering gets a short while for this one line.
  const GrblCom::LineTicket ticket = com_.SendLine(line);
  if (ticket != 0 && !com_.AwaitAnswer(ticket, kSilentLaserOffMs, reply)) com_.ForgetLine(ticket);
}

void JobStreamer::EndStream() {
  JobDisplay(false);
  poll_.StartPolling();
  CommandQueue.Clear();
  progress_.SetPosition(0);
  StreamActive = false;
}

void JobStreamer::StreamQueueFollowingHead(bool show_head) {
  if (StreamActive) return StreamQueue();
  show_head_ = show_head;
  following_head_ = true;
  StreamQueue();
  following_head_ = show_head_ = false;
}

void JobStreamer::EmergencyStop() {
  const UnderWay::Run stop(stops_);
  // Nothing of a failing stop is reported: it ends where it failed.
  try {
    machine_log_.Append("Stop JOB");
    running_.JobEnded(true);
    progress_.SetPosition(0);
    CommandQueue.Clear();
    // Whatever waits below this handler returns as soon as it is done.
    com_.EndWaits();
    // The poll shows the machine during the two waits, and its reports end the first.
    poll_.StartPolling();
    std::uint64_t reports = com_.ReportCount();
    HoldWatch hold;
    // Only a 1.1 controller got a "$J=": 0.9 would read the byte into its next line.
    if (jog_connection_ != 0 && jog_connection_ == com_.ConnectionCount())
      com_.LinkSend(kJogCancel);
    com_.LinkSend(kFeedHold);
    // A reset while the head still decelerates would abort the cycle and lock the machine.
    com_.AwaitEvent(
        [&] {
          if (com_.ReportCount() == reports) return false;
          reports = com_.ReportCount();
          return hold.Stopped(com_.LastReport());
        },
        kHoldLimitMs);
    const std::uint64_t banners = com_.BannerCount();
    com_.LinkSend(kSoftReset);
    laser_on_ = false;  // the reset switches the laser off
    // The controller discards what comes before its start-up is done.
    com_.AwaitEvent([&] { return com_.BannerCount() != banners; }, kRestartLimitMs);
    poll_.StopPolling();
    CommandQueue.Clear();
    com_.LinkSend(kCycleStart);
    com_.LinkClearInput();
    com_.LinkSend("$X\r");  // lift the alarm lock
    StreamActive = false;
  } catch (...) {
  }
}

Outcome JobStreamer::EmergencyStopClick() {
  return WhenLinkOpen(com_, [&] { EmergencyStop(); });
}

Outcome JobStreamer::RunGcodeClick(const LineList& job, double repeat, const JobStart& start) {
  return WhenLinkOpen(com_, [&] {
    // A job refused as a second stream needs no question.
    if (!StreamActive && !ClearedToRun(job)) return;
    const std::int32_t passes = RoundToInt32(repeat);
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      const std::size_t lines = job.Count();
      for (std::size_t i = 0; i < lines; ++i) QueueLine(job.At(i));
    }
    for (std::string_view line : kClosingLines) QueueLine(line);
    RunQueuedJob(job, start, {0, 0, job.Count(), std::max(passes, 0)});
  });
}

bool JobStreamer::ClearedToRun(const LineList& job) {
  const std::optional<JobExtent> extent = ExtentForCheck(job);
  return extent && ClearedForWorkArea(*extent, bed_, "Run", work_area_question_, machine_log_);
}

void JobStreamer::RunQueuedJob(const LineList& page, const JobStart& start, const JobShape& shape) {
  // A second "Run Gcode" inside a running job is refused and leaves the job's display alone.
  if (StreamActive) return StreamQueue(start.streaming);
  start_ = start;
  shape_ = shape;
  stream_page_ = page;
  job_stop_.reset();
  show_head_ = start.show_head;
  // The page as the job took it: an edit meanwhile makes it another page.
  const NotedStop ran{{}, &page, page.Rewrites(), page.Count()};
  running_job_ = true;
  StreamQueue(start.streaming);
  running_job_ = show_head_ = false;
  stream_page_ = LineList();
  noted_stop_.reset();
  if (job_stop_) {
    noted_stop_ = ran;
    noted_stop_->stop = *job_stop_;
  }
}

std::optional<JobExtent> JobStreamer::ExtentForCheck(const LineList& job) {
  // The click whose check or follow waits goes first.
  if (following_ || (page_extent_ && page_extent_->Waiting())) {
    machine_log_.Append(kSendActiveWarning);
    return std::nullopt;
  }
  if (!page_extent_) return JobWorkExtent(job);
  return page_extent_->Of(job, [this](const std::function<bool()>& ready) {
    // An emergency stop pressed meanwhile ends the click, though the walk may be done by then.
    const std::uint64_t generation = com_.WaitGeneration();
    return com_.AwaitEvent(ready, -1, kWalkLookMs) && com_.WaitGeneration() == generation;
  });
}

void JobStreamer::WarnAtJobStart(const JobStart& start) {
  if (start.form == GcodeForm::kPowerOwnLine && !LaserOn()) machine_log_.Append(kLaserOffWarning);
  if (start.form == GcodeForm::kLaserMode && start.controller_laser_mode == false &&
      laser_mode_warned_connection_ != com_.ConnectionCount()) {
    machine_log_.Append(kNoLaserModeWarning);
    laser_mode_warned_connection_ = com_.ConnectionCount();
  }
}

Outcome JobStreamer::RunFromLineClick(const LineList& job, std::size_t first,
                                      const JobStart& start) {
  return WhenLinkOpen(com_, [&] {
    if (first >= job.Count()) return;
    std::optional<JobFromLine> followed;
    if (!StreamActive) {
      if (!ClearedToRun(job)) return;
      followed = FollowToLine(job, first);
      if (!followed) return;
      if (followed->refusal.empty() && !ClearedForWorkZero(job, first)) return;
    }
    // Refused as a second stream is, also when one started while the page was walked or followed.
    if (StreamActive) {
      machine_log_.Append(kSendActiveWarning);
      return;
    }
    const JobFromLine& run = *followed;
    if (!run.refusal.empty()) {
      machine_log_.Append(run.refusal);
      return;
    }
    machine_log_.Append("Running from line " + std::to_string(first + 1) + " of " +
                        std::to_string(job.Count()));
    for (std::size_t i = 0; i < run.lines.Count(); ++i) QueueLine(run.lines.At(i));
    for (std::string_view line : kClosingLines) QueueLine(line);
    RunQueuedJob(job, start, {run.preamble, first, job.Count(), 1});
  });
}

std::optional<JobFromLine> JobStreamer::FollowToLine(const LineList& job, std::size_t first) {
  // The laser as it stands now is what the job's first line would have found.
  const std::optional<char> laser = LaserOnCode();
  if (first < PageExtent::kWalkOnTheSpotLines) return StartFromLine(job, first, laser);
  const UnderWay::Run following(following_);
  JobFromLine run;
  std::atomic<bool> done = false;
  std::atomic<bool> cancel = false;
  // The copy shares the page's lines; the page may change meanwhile, the copy does not.
  std::thread worker([&, lines = job] {
    run = StartFromLine(lines, first, laser, &cancel);
    done.store(true, std::memory_order_release);
  });
  const std::uint64_t generation = com_.WaitGeneration();
  const bool waited =
      com_.AwaitEvent([&] { return done.load(std::memory_order_acquire); }, -1, kWalkLookMs) &&
      com_.WaitGeneration() == generation;
  cancel = true;
  worker.join();
  if (!waited) return std::nullopt;
  return run;
}

bool JobStreamer::ClearedForWorkZero(const LineList& page, std::size_t first) {
  // A start with no stop of this page noted (the program started afresh, the page changed, or
  // its last job ran to its end) has nothing to be checked against: it goes as it always did.
  if (!noted_stop_ || noted_stop_->page != &page || noted_stop_->rewrites != page.Rewrites() ||
      noted_stop_->count != page.Count())
    return true;
  const JobStop& stop = noted_stop_->stop;
  if (!stop.work_offset) return true;
  // The positions as they are now: a controller that stays silent leaves the last ones known,
  // and the stream finds out soon enough that it does not answer.
  const std::uint64_t generation = com_.WaitGeneration();
  com_.AskForReport(RunningJob::kFirstReportMs);
  if (com_.WaitGeneration() != generation) return false;
  const std::optional<AxisPosition> shift = WorkZeroShift(stop, poll_.ReportedOffset());
  if (!shift) return true;
  // No is the answer when nobody is there to ask: the rest of the job would burn elsewhere.
  if (work_area_question_ && work_area_question_(WorkZeroMovedQuestion(*shift, first))) return true;
  machine_log_.Append(kWorkZeroMovedWarning);
  return false;
}

std::optional<AxisPosition> JobStreamer::WorkZeroShift(const std::optional<JobStop>& stop,
                                                       const AxisPosition& now) {
  if (!stop || !stop->work_offset) return std::nullopt;
  const AxisPosition shift{now.x - stop->work_offset->x, now.y - stop->work_offset->y, 0};
  // The slack keeps a difference of exactly the tolerance, as decimals give it, within it.
  constexpr double kSlack = 1e-9;
  if (std::fabs(shift.x) <= kWorkZeroToleranceMm + kSlack &&
      std::fabs(shift.y) <= kWorkZeroToleranceMm + kSlack)
    return std::nullopt;
  return shift;
}

std::string JobStreamer::WorkZeroMovedQuestion(const AxisPosition& shift, std::size_t first) {
  return "The work zero has moved by X " + FormatDot(shift.x, 3) + " Y " + FormatDot(shift.y, 3) +
         " mm since the job stopped (a reset of the controller, such as \"Emergency Stop\", "
         "forgets the zero set with \"Zero XY\"). Move the head to the job's zero and press "
         "\"Zero XY\" before you carry on. Run from line " +
         std::to_string(first + 1) + " anyway?";
}

void JobStreamer::NoteJobStop(std::size_t first_not_done, bool motion_cut) {
  if (!running_job_ || shape_.page_lines <= shape_.first_line) return;
  const std::size_t pass_lines = shape_.page_lines - shape_.first_line;
  const std::size_t done = first_not_done > shape_.preamble ? first_not_done - shape_.preamble : 0;
  const std::size_t pass = done / pass_lines;
  // Stopped in the closing lines: the job itself was done.
  if (pass >= static_cast<std::size_t>(shape_.passes)) return;
  // Without a report while the job ran there is no offset to compare with later: a run from
  // this stop then goes unchecked, as before.
  std::size_t line = shape_.first_line + done % pass_lines;
  // Lines answered but still planned were thrown away unburnt: where the head stood once stopped
  // tells which of them it had reached.
  if (motion_cut && job_head_)
    line = std::max(shape_.first_line, FirstLineNotBurnt(stream_page_, line, *job_head_));
  job_stop_ = JobStop{line, shape_.page_lines, static_cast<std::int32_t>(pass) + 1, shape_.passes,
                      job_offset_};
}

std::string JobStreamer::JobStopText(const JobStop& stop) {
  std::string text =
      "Stopped at line " + std::to_string(stop.line + 1) + " of " + std::to_string(stop.lines);
  if (stop.passes > 1)
    text += " in pass " + std::to_string(stop.pass) + " of " + std::to_string(stop.passes);
  return text + " (the first line not done)";
}

}  // namespace lumacut
