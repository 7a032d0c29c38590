#pragma once
// The road by which G-code reaches the controller as a job: the command queue, the streamer that
// sends the queued lines one at a time and waits for each reply, "Run Gcode" that loads the job
// page into the queue, and the emergency stop that interrupts whatever is running.
//
// Everything runs on the GUI thread. The streamer's wait for a reply lets the window process its
// events, so the emergency stop, the manual controls and the settings operations run nested
// inside it; StreamActive only refuses a second stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "control/status_poll.h"
#include "link/grbl_com.h"
#include "link/outcome.h"

namespace lumacut {

class JobStreamer {
 public:
  // `machine_log` is the "Machine Log" page, `progress` the window's ProgressBar1.
  JobStreamer(GrblCom& com, StatusPoller& poll, LineList& machine_log, ProgressSink& progress);

  // The lines waiting to be streamed. Only QueueLine adds to it; StreamQueue and EmergencyStop
  // empty it.
  LineList CommandQueue;
  // True while a stream sends its lines.
  bool StreamActive = false;
  // The reply to the last streamed line, in upper case.
  std::string LastReply;

  void QueueLine(std::string_view line);
  // "G0 G53 X<x> Y<y>", two decimals each: a rapid move in machine coordinates.
  void QueueRapidMove(double x, double y);
  // Sends the queued lines, each after the reply to the one before: only "ok", "error" and
  // "ALARM" answer a line. An "ALARM" or "ERROR" reply, a controller that stopped answering or
  // was reset, the link closing or the program's exit ends the job and discards the rest of the
  // queue; with the link still open, "M5" then switches the laser off.
  void StreamQueue();
  // Feed hold, soft reset, resume and unlock; empties the queue and ends every running wait.
  // The reset waits until a report says the hold has stopped the head (at most kHoldLimitMs),
  // resume and unlock wait for the start-up banner (at most kRestartLimitMs).
  void EmergencyStop();

  // "Run Gcode": the lines of `job` (the G-code page) `repeat` times (rounded half to even),
  // then the closing lines, streamed.
  Outcome RunGcodeClick(const LineList& job, double repeat);
  // "Emergency Stop".
  Outcome EmergencyStopClick();

  // Switch the laser on at power 0, set it off, go back to the work zero, and again.
  static constexpr std::string_view kClosingLines[] = {"M3", "S0", "M5", "G0 X0 Y0",
                                                       "M3", "S0", "M5"};
  static constexpr std::int64_t kHoldLimitMs = 3000;
  static constexpr std::int64_t kRestartLimitMs = 2000;
  // Sent when a job ends early with the link open.
  static constexpr std::string_view kLaserOffLine = "M5";
  // How long a controller that stopped answering gets for that line.
  static constexpr std::uint32_t kSilentLaserOffMs = 500;

 private:
  // Logs the cancellation when the link has gone: then nothing more can reach the controller.
  bool LinkGone();
  void EndStream();
  // "M5" after a job that ended early; `answering`: the controller still answers lines.
  void SwitchLaserOff(bool answering);

  GrblCom& com_;
  StatusPoller& poll_;
  LineList& machine_log_;
  ProgressSink& progress_;
};

}  // namespace lumacut
