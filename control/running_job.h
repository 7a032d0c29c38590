#pragma once
// What the operator can do to a job while it streams: pause it, resume it and (GRBL 1.1) turn its
// feed and laser power up or down. The laser must never stand still burning.
//
// GRBL 1.1: "Pause" sends the feed hold "!" and the stream sends no new line (a held controller
// reads none either: the lines already sent wait for their answers, with the reports saying
// Hold). Once a report says the hold is complete (Hold:0), the next one tells whether the laser
// still gets power: in laser mode ($32=1) the controller has switched it off by itself, and a
// spindle stop (0x9E) would switch it back on; otherwise the spindle stop switches it off.
// "Resume" sends the cycle start "~", which restores what the spindle stop switched off and
// goes on.
// GRBL 0.9 has no spindle stop, and a held controller takes no line, not even "M5": there the
// pause comes between two lines. The stream stops sending, the lines in flight are answered,
// the head runs through the moves the controller had planned until a report says Idle, "M5"
// switches the laser off, and "Resume" switches the laser back on as it was ("M3" or "M4", the
// power unchanged).
// "Emergency Stop" while paused works as ever: the head stands, so the reset raises no alarm.

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/line_list.h"
#include "control/status_report.h"
#include "link/grbl_com.h"
#include "link/outcome.h"

namespace lumacut {

// Logged when a job ends before its last line went out, whatever ended it.
inline constexpr std::string_view kCancelledLine = "Processing cancelled";

enum class PausePhase {
  kRunning,  // the stream sends (or no job streams)
  kPausing,  // the hold stops the head (1.1), or the stream runs on to its next line (0.9)
  kPaused,   // the head stands, the laser off
};

// The job's controls as the window shows them.
struct JobControls {
  bool pause_enabled = false;      // the pause button can be pressed
  bool resume = false;             // it reads "Resume"
  bool overrides_enabled = false;  // a job streams on GRBL 1.1
  friend bool operator==(const JobControls&, const JobControls&) = default;
};

class JobControlsView {
 public:
  virtual ~JobControlsView() = default;
  virtual void ShowJobControls(const JobControls& controls) = 0;
};

enum class OverrideStep { kMinus10, kPlus10, kReset };

// What the stream does after the pause had its say before the next line.
enum class PauseOutcome {
  kGoOn,
  kStopped,    // the emergency stop ended the stream
  kCancelled,  // the job ends (a lost link, a controller that stopped answering)
};

class RunningJob {
 public:
  RunningJob(GrblCom& com, LineList& machine_log);

  void SetView(JobControlsView* view);
  // Told whenever the phase changes (the job's progress text says it).
  void SetPhaseHandler(std::function<void()> handler) { phase_handler_ = std::move(handler); }

  // Between the two a "Run Gcode" job streams. `controller_laser_mode`: $32 as the settings table
  // shows it. A job ended by the controller's reset leaves the overrides to it.
  void JobStarted(std::optional<bool> controller_laser_mode);
  void JobEnded(bool controller_reset = false);
  bool JobStreaming() const { return streaming_; }
  PausePhase Phase() const { return phase_; }
  // How long the job has stood paused or pausing since it started, the pause going on included:
  // the time left is worked out from the time it ran.
  std::int64_t PausedMs() const;

  // The pause button: "Pause" while the job runs, "Resume" once it is paused.
  Outcome PauseClick();
  // Feed and laser power overrides, GRBL 1.1 only, while a job streams.
  Outcome FeedOverrideClick(OverrideStep step);
  Outcome PowerOverrideClick(OverrideStep step);

  // The streamer asks before each line. `answer_lines_in_flight` waits for the answers of the
  // lines sent (false when the job ends with one); `laser_on_code` is '3' or '4' as the laser was
  // last switched on (M3, M4), nullopt when it is off.
  PauseOutcome BeforeNextLine(const std::function<bool()>& answer_lines_in_flight,
                              std::optional<char> laser_on_code);
  // ", pausing" (on 0.9 kFinishingMovesNote while the planned moves run out) or ", paused"
  // after the job's progress text; empty while it runs.
  std::string_view ProgressNote() const;

  static constexpr std::string_view kFinishingMovesNote =
      ", pausing: the head is finishing the planned moves";
  static constexpr std::string_view kPauseLine = "Pause JOB";
  static constexpr std::string_view kResumeLine = "Resume JOB";
  static constexpr std::string_view kNoHoldWarning =
      "WARNING: the controller does not report the hold as complete";
  static constexpr std::string_view kLaserStillOnWarning =
      "WARNING: the controller still reports laser power while paused";
  static constexpr std::string_view kNoDialectWarning =
      "WARNING: no status report from the controller, job not paused";
  static constexpr std::string_view kOverridesResetLine = "Feed and power back to 100 %";
  // Status requests while the hold stops the head (the laser must go off soon after it stands),
  // and while the job is paused.
  static constexpr int kPausingTickMs = 20;
  static constexpr int kTickMs = 100;
  static constexpr std::int64_t kHoldLimitMs = 5000;
  static constexpr std::int64_t kLaserOffLimitMs = 1000;
  // How long a controller that has not reported yet gets to say which firmware it runs.
  static constexpr std::int64_t kFirstReportMs = 500;

 private:
  enum class HoldStep { kAwaitHold, kJudgeLaser, kAwaitLaserOff };
  // 1.1 reports have "|" fields; nullopt while no report has come (`may_ask`: after a status
  // request and a short wait).
  std::optional<bool> SpeaksGrbl11(bool may_ask);
  void Tick();
  void OnReport(const StatusReport& report);
  void EnterPaused();
  void Resume();
  void Show();
  // The progress text and the controls follow the new phase.
  void PhaseChanged();
  Outcome SendOverride(std::string_view byte, const std::string& log_line);
  // 0.9: waits until a report says Idle (the planner has run empty).
  PauseOutcome AwaitHeadStanding();
  // Waits while the job is paused or pausing; kGoOn once it runs again.
  PauseOutcome AwaitRunning();
  // 0.9's laser lines around a pause, logged and answered as the job's own.
  PauseOutcome SendLaserLine(const std::string& line);
  // Logs the end of the job as the stream does.
  PauseOutcome Cancelled();

  GrblCom& com_;
  LineList& machine_log_;
  JobControlsView* view_ = nullptr;
  std::function<void()> phase_handler_;
  QTimer ticks_;
  bool streaming_ = false;
  bool grbl11_ = false;  // as the last report said
  std::optional<bool> laser_mode_;
  PausePhase phase_ = PausePhase::kRunning;
  HoldStep step_ = HoldStep::kAwaitHold;
  HoldWatch hold_watch_;
  std::uint64_t reports_seen_ = 0;
  std::int64_t step_started_ms_ = 0;
  bool step_warned_ = false;
  bool in_tick_ = false;  // a tick waits for a report: the ticks nested in it only ask
  bool overrides_changed_ = false;
  bool finishing_moves_ = false;  // 0.9: the lines are answered, the head still runs
  std::uint64_t job_banners_ = 0;
  std::int64_t paused_ms_ = 0;                   // pauses that ended
  std::optional<std::int64_t> paused_since_ms_;  // the pause going on
};

}  // namespace lumacut
