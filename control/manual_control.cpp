/*
 * Turns each manual control into a few GRBL lines, sent only while the link is open. Jog, goto and
 * home run alike: a feed rate and an M3 at power 0 go out one by one, each waiting for its reply,
 * then the rapid move runs through the streamer's queue and M5 follows once the stream has
 * returned. Jogs step from JogTarget, an absolute machine position that goto and the zero
 * operations set too.
 */
#include "control/manual_control.h"

#include <string>

#include "base/job_environment.h"
#include "base/rounding.h"
#include "control/reply_wait.h"

namespace lumacut {

ManualControl::ManualControl(GrblCom& com, GrblExchange& exchange, JobStreamer& streamer,
                             const StatusPoller& status, LineList& machine_log,
                             const ManualControlReader& controls)
    : com_(com),
      exchange_(exchange),
      streamer_(streamer),
      status_(status),
      machine_log_(machine_log),
      controls_(controls) {}

// The result of the wait is dropped, so the caller goes on with its next line whatever the reply
// was.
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

void ManualControl::ZeroWorkX() {
  machine_log_.Append("");
  machine_log_.Append("Manual Work/part X zero");
  exchange_.SendManual("G92 X0");
  // G92 shifts only the work coordinates and the head stays put, so the target takes the reported
  // machine position: at X 42, a 10 mm jog right then goes to 52.
  JogTarget.X = status_.MachinePos.x;
}

void ManualControl::ZeroWorkY() {
  machine_log_.Append("");
  machine_log_.Append("Manual Work/part Y zero");
  exchange_.SendManual("G92 Y0");
  JogTarget.Y = status_.MachinePos.y;
}

void ManualControl::StreamMoveTo(double x, double y) {
  streamer_.QueueRapidMove(x, y);
  streamer_.StreamQueue();
  LaserOff();
}

Outcome ManualControl::JogClick(int arrow) {
  return WhenLinkOpen(com_, [&] {
    // Lives until the lambda returns, so MoveUnderway is true for handlers that run inside the
    // waits below.
    const UnderWay::Run move(moves_);
    LaserOnAt(0);
    const double step = controls_.StepValue();
    switch (static_cast<JogArrow>(arrow)) {
      case JogArrow::kUp:
        JogTarget.Y += step;
        break;
      case JogArrow::kDown:
        JogTarget.Y -= step;
        break;
      case JogArrow::kLeft:
        JogTarget.X -= step;
        break;
      case JogArrow::kRight:
        JogTarget.X += step;
        break;
    }
    SendFeedRate();
    StreamMoveTo(JogTarget.X, JogTarget.Y);
  });
}

Outcome ManualControl::GotoClick() {
  return WhenLinkOpen(com_, [&] {
    const UnderWay::Run move(moves_);
    SendFeedRate();
    // Set after the feed rate's wait, so coordinates typed during it still count.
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
