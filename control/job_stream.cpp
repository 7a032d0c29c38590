#include "control/job_stream.h"

#include <algorithm>
#include <limits>

#include "base/rounding.h"
#include "control/reply_wait.h"
#include "import/import_files.h"
#include "link/controller_state.h"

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
    : com_(com), poll_(poll), machine_log_(machine_log), progress_(progress) {}

void JobStreamer::QueueLine(std::string_view line) { CommandQueue.Append(line); }

void JobStreamer::QueueRapidMove(double x, double y) {
  QueueLine("G0 G53 X" + FormatDot2(x) + " Y" + FormatDot2(y));
}

bool JobStreamer::LinkGone() {
  if (com_.LinkOpen && com_.MachineLinked) return false;
  machine_log_.Append("Processing cancelled");
  return true;
}

void JobStreamer::StreamQueue() {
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
    machine_log_.Append("WARNING: Send is active, ignored");
    return;
  }
  if (com_.ControllerState == kStateAlarm) {
    machine_log_.Append("ALARM state, command ignored.");
    CommandQueue.Clear();
    return;
  }

  poll_.StopPolling();
  StreamActive = true;
  com_.LinkClearInput();
  // Lines queued while the stream runs are not sent by it: the end discards them.
  const std::size_t n = CommandQueue.Count();
  if (n > 0 && LinkGone()) return EndStream();
  std::string command;
  std::string reply;
  bool finished = true;
  bool answering = true;
  const std::uint64_t banners = com_.BannerCount();
  for (std::size_t i = 0; i < n; ++i) {
    // Only the emergency stop empties the queue under a running stream; it has ended it.
    if (CommandQueue.Count() <= i) return;
    // A reset between two lines (no line waiting for its answer) stops the job as well.
    if (com_.BannerCount() != banners) {
      finished = false;
      machine_log_.Append(kResetLine);
      machine_log_.Append("Processing cancelled");
      break;
    }
    const std::string_view line = CommandQueue.At(i);
    progress_.SetPosition(ProgressValue(i));
    if (line.size() < 2 || line.front() == '/' || line.front() == '(') continue;
    machine_log_.Append(line);
    // A copy: a handler nested in the wait may add to the queue and move its text.
    command.assign(line);
    command.push_back('\r');
    const ReplyResult result = SendAndAwaitReply(com_, machine_log_, command, reply);
    answering = result != ReplyResult::kNoResponse;
    // The emergency stop has ended the job and reset the controller.
    if (result == ReplyResult::kStopped) return;
    finished = false;
    // A silent controller, a lost link or the program's exit ends the job: the rest of it must
    // not go out unanswered.
    if (result == ReplyResult::kReset) machine_log_.Append(kResetLine);
    if (result != ReplyResult::kReply) {
      machine_log_.Append("Processing cancelled");
      break;
    }
    LastReply = reply;
    ToUpperAscii(LastReply);
    if (Holds(LastReply, "ALARM")) {
      machine_log_.Append(LastReply);
      machine_log_.Append("ALARM state, reset machine and perform home cycle");
      machine_log_.Append("Processing cancelled");
      break;
    }
    if (Holds(LastReply, "ERROR")) {
      machine_log_.Append(LastReply);
      machine_log_.Append("ERROR state, communication fault");
      machine_log_.Append("Processing cancelled");
      break;
    }
    finished = true;
  }
  // A job cut short never got to its closing lines: the laser must not stay on.
  if (!finished && com_.LinkOpen && com_.MachineLinked && !com_.WaitsAbandoned())
    SwitchLaserOff(answering);
  EndStream();
}

void JobStreamer::SwitchLaserOff(bool answering) {
  machine_log_.Append(kLaserOffLine);
  const std::string line = std::string(kLaserOffLine) + "\r";
  std::string reply;
  // Its "ok" waits until the moves before it have ended; the job ends with it.
  if (answering) {
    SendAndAwaitReply(com_, machine_log_, line, reply);
    return;
  }
  // A controller that stopped answering gets a short while for this one line.
  const GrblCom::LineTicket ticket = com_.SendLine(line);
  if (ticket != 0 && !com_.AwaitAnswer(ticket, kSilentLaserOffMs, reply)) com_.ForgetLine(ticket);
}

void JobStreamer::EndStream() {
  poll_.StartPolling();
  CommandQueue.Clear();
  progress_.SetPosition(0);
  StreamActive = false;
}

void JobStreamer::EmergencyStop() {
  // Nothing of a failing stop is reported: it ends where it failed.
  try {
    std::string unused;
    machine_log_.Append("Stop JOB");
    progress_.SetPosition(0);
    CommandQueue.Clear();
    // Whatever waits below this handler returns as soon as it is done.
    com_.EndWaits();
    // The poll shows the machine during the two waits, and its reports end the first.
    poll_.StartPolling();
    std::uint64_t reports = com_.ReportCount();
    HoldWatch hold;
    com_.LinkSend("!", false, unused);  // feed hold
    // A reset while the head still decelerates would abort the cycle and lock the machine.
    com_.AwaitEvent(
        [&] {
          if (com_.ReportCount() == reports) return false;
          reports = com_.ReportCount();
          return hold.Stopped(com_.LastReport());
        },
        kHoldLimitMs);
    const std::uint64_t banners = com_.BannerCount();
    com_.LinkSend("\x18", false, unused);  // soft reset
    // The controller discards what comes before its start-up is done.
    com_.AwaitEvent([&] { return com_.BannerCount() != banners; }, kRestartLimitMs);
    poll_.StopPolling();
    CommandQueue.Clear();
    com_.LinkSend("~", false, unused);  // cycle start
    com_.LinkClearInput();
    com_.LinkSend("$X\r", false, unused);  // lift the alarm lock
    StreamActive = false;
  } catch (...) {
  }
}

Outcome JobStreamer::RunGcodeClick(const LineList& job, double repeat) {
  return WhenLinkOpen(com_, [&] {
    const std::int32_t passes = RoundToInt32(repeat);
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      const std::size_t lines = job.Count();
      for (std::size_t i = 0; i < lines; ++i) QueueLine(job.At(i));
    }
    for (std::string_view line : kClosingLines) QueueLine(line);
    StreamQueue();
  });
}

Outcome JobStreamer::EmergencyStopClick() {
  return WhenLinkOpen(com_, [&] { EmergencyStop(); });
}

}  // namespace lumacut
