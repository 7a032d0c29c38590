/*
 * Turns manual clicks into controller lines. The click handlers run their work only while the link
 * is open; moves go into the streamer's queue, while laser and feed-rate lines block until their
 * reply or the end of the wait. JogTarget ties the operations together: jogs, the typed position
 * and the zero commands write it, and a jog that does not start from a standing head steps from
 * it. Queued rapid moves keep one order: spindle value 0 first, then the move, then M5.
 */
#include "control/manual_control.h"

#include <string>

#include "base/job_environment.h"
#include "base/number_text.h"
#include "base/rounding.h"
#include "control/reply_wait.h"
#include "control/running_job.h"
#include "control/status_report.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

// Works on its own copy, so the caller decides whether the result becomes the new target. From X
// 10 Y 5, arrow 2 with step 0.5 gives X 9.5 Y 5. An arrow outside 0 to 3 matches no case and
// leaves the position as it was.
ManualControl::Target Stepped(ManualControl::Target from, int arrow, double step) {
  switch (static_cast<JogArrow>(arrow)) {
    case JogArrow::kUp:
      from.Y += step;
      break;
    case JogArrow::kDown:
      from.Y -= step;
      break;
    case JogArrow::kLeft:
      from.X -= step;
      break;
    case JogArrow::kRight:
      from.X += step;
      break;
  }
  return from;
}

std::string Place(const ManualControl::Target& at) {
  return "X " + FormatDot2(at.X) + " Y " + FormatDot2(at.Y);
}

std::string JogLine(const ManualControl::Target& to, std::string_view from) {
  return "Jog to " + Place(to) + " (machine coordinates, from " + std::string(from) + ")";
}

}  // namespace

ManualControl::ManualControl(GrblCom& com, GrblExchange& exchange, JobStreamer& streamer,
                             const StatusPoller& status, LineList& machine_log,
                             const ManualControlReader& controls)
    : com_(com),
      exchange_(exchange),
      streamer_(streamer),
      status_(status),
      machine_log_(machine_log),
      controls_(controls) {}

// The wait's result and the reply are dropped, so the caller goes on to its next line after an
// error reply or a silent controller too.
void ManualControl::SendUnjudged(const std::string& line) {
  // Noted before the wait: the window may close while the line waits for its reply.
  streamer_.NoteLaserLine(line);
  std::string reply;
  SendAndAwaitReply(com_, machine_log_, line + "\r", reply);
}

void ManualControl::LaserOnAt(std::int32_t n) { SendUnjudged("S" + std::to_string(n) + " M3"); }

void ManualControl::LaserOff() { SendUnjudged("M5"); }

void ManualControl::SendFeedRate() {
  SendUnjudged("F" + std::to_string(RoundToInt32(controls_.TravelRate())));
}

// G92 X0 names the present position zero without moving the head. The jog target takes the
// reported machine position, so the next jog steps from there and not from an older target; its Y
// stays.
void ManualControl::ZeroWorkX() {
  machine_log_.Append("");
  machine_log_.Append("Manual Work/part X zero");
  exchange_.SendManual("G92 X0");
  JogTarget.X = status_.MachinePos.x;
}

void ManualControl::ZeroWorkY() {
  machine_log_.Append("");
  machine_log_.Append("Manual Work/part Y zero");
  exchange_.SendManual("G92 Y0");
  JogTarget.Y = status_.MachinePos.y;
}

// Queueing only stores the move; StreamQueue sends it, and M5 has to come after that.
void ManualControl::StreamMoveTo(double x, double y) {
  streamer_.QueueRapidMove(x, y);
  streamer_.StreamQueue();
  LaserOff();
}

Outcome ManualControl::JogClick(int arrow) {
  return WhenLinkOpen(com_, [&] {
    // Lives until the handler returns, by whichever path, which keeps MoveUnderway true through
    // the nested waits.
    const UnderWay::Run move(moves_);
    if (controls_.JogFrom() == JogMode::kFromHead) return JogFromHead(arrow);
    LaserOnAt(0);
    // Steps add up on the target, not on the head: from X 10 with step 5, two clicks to the right
    // aim at 15 and then 20, however far the head has come.
    JogTarget = Stepped(JogTarget, arrow, controls_.StepValue());
    machine_log_.Append(JogLine(JogTarget, "the last target"));
    SendFeedRate();
    StreamMoveTo(JogTarget.X, JogTarget.Y);
  });
}

void ManualControl::JogFromHead(int arrow) {
  // A fresh report tells where the head stands, and which firmware answers.
  const std::uint64_t reports = com_.ReportCount();
  com_.LinkSend(kStatusQuery);
  // The count must have moved on as well, otherwise the report left from before the query would
  // pass at once.
  const bool reported = com_.AwaitEvent(
      [&] { return com_.ReportCount() != reports && IsStatusReport(com_.LastReport()); },
      RunningJob::kFirstReportMs);
  if (!reported) {
    machine_log_.Append(kJogNoReportWarning);
    return;
  }
  const StatusReport report = ParseStatusReport(com_.LastReport());
  if (report.form != ReportForm::kGrbl11) {
    machine_log_.Append(kJogNeedsGrbl11Warning);
    return;
  }
  // GRBL steps a jog from where the jog before it ends.
  const bool jogging = !report.fields.empty() && report.fields[0] == "Jog";
  const Target head{status_.MachinePos.x, status_.MachinePos.y};
  const Target from = jogging ? JogTarget : head;
  const Target to = Stepped(from, arrow, controls_.StepValue());
  machine_log_.Append(JogLine(to, jogging ? "the last jog's end" : "the head at " + Place(head)));
  JogTarget = to;
  // A jog carries the laser's state along; it must not burn its way.
  if (streamer_.LaserOn()) LaserOff();
  const bool along_y =
      arrow == static_cast<int>(JogArrow::kUp) || arrow == static_cast<int>(JogArrow::kDown);
  // Signed distance on the one axis that moves: left by 0.5 from X 10 gives 9.5 - 10 = -0.5. The
  // jog line is relative, so it carries this and not the target.
  const double by = along_y ? to.Y - from.Y : to.X - from.X;
  streamer_.QueueLine("$J=G91 G21 " + std::string(along_y ? "Y" : "X") + FormatDot2(by) + " F" +
                      std::to_string(RoundToInt32(controls_.TravelRate())));
  streamer_.NoteJog();
  streamer_.StreamQueue();
}

Outcome ManualControl::GotoClick() {
  return WhenLinkOpen(com_, [&] {
    const UnderWay::Run move(moves_);
    SendFeedRate();
    // The next jog from the last target starts at the typed position.
    JogTarget = {controls_.Px(), controls_.Py()};
    LaserOnAt(0);
    StreamMoveTo(controls_.Px(), controls_.Py());
  });
}

Outcome ManualControl::HomeClick() {
  return WhenLinkOpen(com_, [&] {
    const UnderWay::Run move(moves_);
    SendFeedRate();
    LaserOnAt(0);
    StreamMoveTo(0, 0);
  });
}

Outcome ManualControl::ZeroXClick() {
  return WhenLinkOpen(com_, [&] { ZeroWorkX(); });
}

Outcome ManualControl::ZeroYClick() {
  return WhenLinkOpen(com_, [&] { ZeroWorkY(); });
}

Outcome ManualControl::ZeroXYClick() {
  return WhenLinkOpen(com_, [&] {
    ZeroWorkX();
    ZeroWorkY();
  });
}

Outcome ManualControl::LaserOnClick() {
  return WhenLinkOpen(com_, [&] { LaserOnAt(LaserPowerValue(controls_.LaserPower())); });
}

Outcome ManualControl::LaserOffClick() {
  return WhenLinkOpen(com_, [&] { LaserOff(); });
}

}  // namespace lumacut
