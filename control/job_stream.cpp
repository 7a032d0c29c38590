#include "control/job_stream.h"

#include <QEventLoop>
#include <algorithm>
#include <limits>

#include "base/number_text.h"
#include "control/in_flight_window.h"
#include "control/job_progress.h"
#include "control/job_sender.h"
#include "control/program_modes.h"
#include "control/reply_wait.h"
#include "gcode/gcode_block.h"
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

}  // namespace lumacut
