#include "control/job_stream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <thread>

#include "base/number_text.h"
#include "base/rounding.h"
#include "control/job_progress.h"
#include "control/program_modes.h"
#include "control/reply_wait.h"
#include "gcode/gcode_block.h"
#include "link/controller_codes.h"
#include "link/controller_state.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

constexpr std::string_view kResetLine = "ERROR: Controller was reset, job stopped";

int ProgressValue(std::size_t count) {
  return static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
}

bool Holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Replies are ASCII; other bytes stay as they are.
void ToUpperAscii(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
}

}  // namespace

JobStreamer::JobStreamer(GrblCom& com, StatusPoller& poll, LineList& machine_log,
                         ProgressSink& progress)
    : com_(com),
      poll_(poll),
      machine_log_(machine_log),
      progress_(progress),
      running_(com, machine_log) {
  running_.SetPhaseHandler([this] { ShowJobProgress(done_, total_); });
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
    ShowJobProgress(done_, total_);
  });
}

void JobStreamer::JobDisplay(bool on) {
  if (!on) running_.JobEnded();
  if (on && (running_job_ || following_head_)) {
    if (show_head_) poll_.FollowHead(head_display_);
    ShowJobProgress(0, CommandQueue.Count());
    head_requests_.start();
    return;
  }
  if (!head_requests_.isActive()) return;
  head_requests_.stop();
  poll_.FollowHead(nullptr);
  if (show_head_ && head_display_) head_display_->ShowHead(std::nullopt);
  progress_.ShowText({});
}

void JobStreamer::ShowJobProgress(std::size_t done, std::size_t total) {
  if (!running_job_) return;
  done_ = done;
  total_ = total;
  const std::int64_t now = com_.LinkClock();
  progress_shown_ms_ = now;
  progress_.ShowText(JobProgressText(done, total, now - job_started_ms_,
                                     now - job_started_ms_ - running_.PausedMs()) +
                     std::string(running_.ProgressNote()));
}

void JobStreamer::NoteLaserLine(std::string_view line) {
  // Read as the controller reads it: "M 3" and "m03" switch the laser on, a comment does not,
  // and a line it refuses changes nothing. A program's end (M2, M30) switches the laser off
  // there too, yet is left out: counted on, the laser gets an "M5" of ours, never too few.
  GcodeWordsBuffer words;
  GcodeBlock block;
  if (ReadGcodeLine(line, words, block) != GcodeLineKind::kBlock || block.unknown_code) return;
  const int spindle = block.Code(GcodeGroup::kSpindle);
  if (spindle == -1) return;
  laser_on_ = spindle != 50;
  if (laser_on_) laser_code_ = static_cast<char>('0' + spindle / 10);
  laser_connection_ = com_.ConnectionCount();
}

bool JobStreamer::LaserOn() const {
  return laser_on_ && laser_connection_ == com_.ConnectionCount();
}

std::optional<char> JobStreamer::LaserOnCode() const {
  return LaserOn() ? std::optional<char>(laser_code_) : std::nullopt;
}

void JobStreamer::WarnAtJobStart(const JobStart& start) {
  if (start.form == GcodeForm::kPowerOwnLine && !LaserOn()) machine_log_.Append(kLaserOffWarning);
  if (start.form == GcodeForm::kLaserMode && start.controller_laser_mode == false &&
      laser_mode_warned_connection_ != com_.ConnectionCount()) {
    machine_log_.Append(kNoLaserModeWarning);
    laser_mode_warned_connection_ = com_.ConnectionCount();
  }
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
  JobDisplay(true);
  // Line by line: nothing more goes out while a line waits for its answer.
  const std::size_t window = mode == StreamingMode::kBuffered ? kReceiveBufferBytes : 0;
  struct InFlight {
    GrblCom::LineTicket ticket;
    std::size_t index;
    std::size_t bytes;
    std::int64_t sent_at;
  };
  std::deque<InFlight> in_flight;
  std::size_t bytes_in_flight = 0;
  const std::uint64_t generation = com_.WaitGeneration();
  const std::uint64_t banners = com_.BannerCount();
  bool finished = true;
  bool answering = true;
  bool stopped = false;
  bool dropped_logged = false;
  // A line of the job left the controller in inches or relative distances.
  bool modes_changed = false;
  // The queue index of the first line not answered "ok": where the operator can carry on.
  std::size_t not_done = 0;
  // An alarm throws the planned moves away, as the emergency stop's reset does.
  bool alarmed = false;
  std::string command;
  std::string reply;
  // Takes the answer of the oldest line in flight; false when the job ends with it.
  auto await_oldest = [&] {
    const InFlight oldest = in_flight.front();
    in_flight.pop_front();
    bytes_in_flight -= oldest.bytes;
    const ReplyResult result =
        AwaitReply(com_, machine_log_, oldest.ticket, oldest.sent_at, generation, reply);
    answering = result != ReplyResult::kNoResponse;
    if (result == ReplyResult::kStopped) {
      stopped = true;
      return false;
    }
    // A silent controller, a lost link or the program's exit ends the job: the rest of it must
    // not go out unanswered.
    if (result == ReplyResult::kReset) machine_log_.Append(kResetLine);
    if (result != ReplyResult::kReply) {
      machine_log_.Append(kCancelledLine);
      return false;
    }
    LastReply = reply;
    ToUpperAscii(LastReply);
    const bool alarm = Holds(LastReply, "ALARM");
    alarmed = alarmed || alarm;
    if (!alarm && !Holds(LastReply, "ERROR")) {
      const std::size_t answered = in_flight.empty() ? oldest.index + 1 : in_flight.front().index;
      not_done = answered;
      // The text is shown ten times a second at most; making it for each of hundreds of
      // answers a second is wasted. The count is kept for the head timer, the last one shown.
      if (answered >= n || com_.LinkClock() - progress_shown_ms_ >= kProgressTextMs) {
        ShowJobProgress(answered, n);
      } else {
        done_ = answered;
        total_ = n;
      }
      return true;
    }
    AppendWithMeaning(machine_log_, LastReply);
    // Lines went out after the one that failed: the log says which one it was.
    if (window > 0) {
      machine_log_.Append("Line " + std::to_string(oldest.index + 1) + " failed: " +
                          std::string(CommandQueue.Count() > oldest.index
                                          ? CommandQueue.At(oldest.index)
                                          : std::string_view()));
    }
    machine_log_.Append(alarm ? "ALARM state, reset machine and perform home cycle"
                              : "ERROR state, communication fault");
    machine_log_.Append(kCancelledLine);
    return false;
  };
  // The last line sent writes the controller's EEPROM: nothing goes until it is answered.
  bool sent_alone = false;
  for (std::size_t i = 0; i < n && finished; ++i) {
    if (window == 0 || sent_alone) {
      sent_alone = false;
      if (!in_flight.empty() && !await_oldest()) finished = false;
      if (!finished) break;
    }
    // Only the emergency stop empties the queue under a running stream; it has ended it.
    if (CommandQueue.Count() <= i) {
      stopped = true;
      break;
    }
    // A pause holds the stream here, before its next line.
    const PauseOutcome pause = running_.BeforeNextLine(
        [&] {
          while (!in_flight.empty())
            if (!await_oldest()) return false;
          return true;
        },
        LaserOnCode());
    if (pause != PauseOutcome::kGoOn) {
      stopped = stopped || pause == PauseOutcome::kStopped;
      finished = false;
      break;
    }
    // A reset between two lines (no line waiting for its answer) stops the job as well.
    if (com_.BannerCount() != banners) {
      finished = false;
      machine_log_.Append(kResetLine);
      machine_log_.Append(kCancelledLine);
      break;
    }
    const std::string_view line = CommandQueue.At(i);
    progress_.SetPosition(ProgressValue(i));
    if (!Streamed(line)) continue;
    // A copy: a handler nested in the wait may add to the queue and move its text.
    if (!LineForController(line, command) && !dropped_logged) {
      machine_log_.Append(kRealtimeDroppedWarning);
      dropped_logged = true;
    }
    if (command.empty()) continue;
    command.push_back('\r');
    // Bytes that arrive while the controller writes its EEPROM can be lost: such a line goes
    // with nothing in flight, and alone.
    const bool alone = window > 0 && WritesEeprom(command);
    while (!in_flight.empty() && (alone || bytes_in_flight + command.size() > window))
      if (!await_oldest()) {
        finished = false;
        break;
      }
    if (!finished || CommandQueue.Count() <= i) break;
    machine_log_.Append(std::string_view(command).substr(0, command.size() - 1));
    const GrblCom::LineTicket ticket = com_.SendLine(command);
    if (ticket == 0) {
      finished = false;
      machine_log_.Append(kCancelledLine);
      break;
    }
    NoteLaserLine(command);
    modes_changed = modes_changed || SetsInchesOrRelative(command);
    in_flight.push_back({ticket, i, command.size(), com_.LinkClock()});
    bytes_in_flight += command.size();
    sent_alone = alone;
  }
  // The job ends when its last line is answered.
  while (finished && !stopped && !in_flight.empty())
    if (!await_oldest()) finished = false;
  const bool ended_early = !finished || stopped || com_.WaitGeneration() != generation;
  if (ended_early) NoteJobStop(not_done, stopped || alarmed);
  if (stopped || com_.WaitGeneration() != generation) {
    for (const InFlight& line : in_flight) com_.ReleaseLine(line.ticket);
    JobDisplay(false);
    return;
  }
  if (!in_flight.empty()) {
    // The answers of the lines still in flight come (or not) before the laser goes off.
    if (answering && com_.LinkOpen) {
      com_.AwaitEvent(
          [&] { return com_.StatusOf(in_flight.back().ticket) != GrblCom::LineStatus::kWaiting; },
          kInFlightRepliesMs);
    }
    for (const InFlight& line : in_flight) {
      if (com_.StatusOf(line.ticket) == GrblCom::LineStatus::kWaiting)
        com_.ForgetLine(line.ticket);
      else
        com_.ReleaseLine(line.ticket);
    }
  }
  // A job cut short never got to its closing lines: the laser must not stay on.
  const bool can_send = com_.LinkOpen && com_.MachineLinked && !com_.WaitsAbandoned();
  if (!finished && can_send) {
    NoteLaserLine(kLaserOffLine);
    SendAfterJob(kLaserOffLine, answering);
  }
  // The controller keeps the job's units and distance mode until a reset; an alarm locks it.
  if (modes_changed && can_send && !alarmed && com_.BannerCount() == banners) {
    machine_log_.Append(kProgramModesNote);
    SendAfterJob(kProgramModesLine, answering);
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
  const std::uint64_t reports = com_.ReportCount();
  com_.LinkSend(kStatusQuery);
  com_.AwaitEvent([&] { return com_.ReportCount() != reports; }, RunningJob::kFirstReportMs);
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

void JobStreamer::StreamQueueFollowingHead(bool show_head) {
  if (StreamActive) return StreamQueue();
  show_head_ = show_head;
  following_head_ = true;
  StreamQueue();
  following_head_ = show_head_ = false;
}

Outcome JobStreamer::EmergencyStopClick() {
  return WhenLinkOpen(com_, [&] { EmergencyStop(); });
}

}  // namespace lumacut
