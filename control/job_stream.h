#pragma once
// The road by which G-code reaches the controller as a job: the command queue, the streamer that
// hands the queued lines to a sender (control/job_sender.h) and does what comes before and after
// them, "Run Gcode" that loads the job page into the queue, and the emergency stop that
// interrupts whatever is running.
//
// Everything runs on the GUI thread. While the sender works the stream waits once, for its end,
// and the window processes its events meanwhile: the emergency stop, the manual controls and the
// settings operations run then; StreamActive only refuses a second stream.

#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "base/under_way.h"
#include "control/job_sender.h"
#include "control/running_job.h"
#include "control/start_from_line.h"
#include "control/status_poll.h"
#include "control/streamed_line.h"
#include "control/work_area.h"
#include "link/grbl_com.h"
#include "link/outcome.h"
#include "prefs/program_settings.h"

namespace lumacut {

// What "Run Gcode" reads from the "Program Setings" page and the settings table when it starts.
struct JobStart {
  StreamingMode streaming = StreamingMode::kLineByLine;
  bool show_head = false;
  GcodeForm form = GcodeForm::kPowerOwnLine;
  // $32 as the settings table shows it; nullopt when the table does not hold it.
  std::optional<bool> controller_laser_mode;
};

class JobStreamer {
 public:
  // `machine_log` is the "Machine Log" page, `progress` the window's ProgressBar1.
  JobStreamer(GrblCom& com, StatusPoller& poll, LineList& machine_log, ProgressSink& progress);
  // The poll outlives the streamer in the window: its reports must not reach a streamer gone.
  ~JobStreamer() { poll_.SetPositionsHandler(nullptr); }
  JobStreamer(const JobStreamer&) = delete;
  JobStreamer& operator=(const JobStreamer&) = delete;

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
  // Sends the queued lines, each after the reply to the one before (kBuffered: as many as the
  // controller's receive buffer holds, kReceiveBufferBytes in flight), and returns once the job
  // has ended: only "ok", "error" and
  // "ALARM" answer a line, each the oldest one unanswered. An "ALARM" or "ERROR" reply, a
  // controller that stopped answering or was reset, the link closing or the program's exit ends the
  // job and discards the rest of the queue; with the link still open, "M5" then switches the laser
  // off.
  void StreamQueue(StreamingMode mode = StreamingMode::kLineByLine);
  // StreamQueue with the head followed on the machine view as during a job (when `show_head`),
  // without the job's warnings and progress text: the frame's trip round the job.
  void StreamQueueFollowingHead(bool show_head);
  // Feed hold, soft reset, resume and unlock; empties the queue and ends every running wait.
  // The reset waits until a report says the hold has stopped the head (at most kHoldLimitMs),
  // resume and unlock wait for the start-up banner (at most kRestartLimitMs).
  void EmergencyStop();
  // True while EmergencyStop runs (its waits let other handlers run inside it).
  bool Stopping() const { return static_cast<bool>(stops_); }

  // "Run Gcode": the lines of `job` (the G-code page) `repeat` times (rounded half to even),
  // then the closing lines, streamed. A job that leaves the work area is asked about first.
  Outcome RunGcodeClick(const LineList& job, double repeat, const JobStart& start = {});
  // "Run from this line": the lines of `job` from its line `first` (0-based) on, once, after a
  // preamble that puts the controller into the state the lines before had left it in
  // (control/start_from_line.h), then the closing lines; asked about and shown as "Run Gcode".
  // A start the preamble cannot find is refused with its reason in the machine log.
  Outcome RunFromLineClick(const LineList& job, std::size_t first, const JobStart& start = {});

  // Where a "Run Gcode" or "Run from this line" job stopped when it ended before the page's lines
  // were all done: the first line of the page not answered "ok" (0-based), and its pass. After an
  // emergency stop or an alarm, which throw away the moves the controller had planned, the first
  // line the head had not finished instead (FirstLineNotBurnt).
  struct JobStop {
    std::size_t line = 0;
    std::size_t lines = 0;  // on the page
    std::int32_t pass = 1;
    std::int32_t passes = 1;
    // The work offset (MPos - WPos) of the last status report while the job ran, before any
    // reset; nothing when no report came meanwhile.
    std::optional<AxisPosition> work_offset;
    friend bool operator==(const JobStop&, const JobStop&) = default;
  };
  // A "Run from this line" follows a long page beside the window, which answers meanwhile; a
  // second click is refused like a second stream until it has done.
  bool FollowingToLine() const { return static_cast<bool>(following_); }
  // The last job's stop, taken once: each click takes its own job's.
  std::optional<JobStop> TakeJobStop() { return std::exchange(job_stop_, std::nullopt); }
  // "Stopped at line 1234 of 5000 (the first line not done)", 1-based, with "in pass 2 of 3"
  // before the bracket for a repeated job.
  static std::string JobStopText(const JobStop& stop);
  // How far the work zero has moved on X and Y since `stop`, from the work offset `now`: nothing
  // when it moved by no more than kWorkZeroToleranceMm on either, or when there is nothing to
  // compare (no stop, or no report while the stopped job ran).
  static std::optional<AxisPosition> WorkZeroShift(const std::optional<JobStop>& stop,
                                                   const AxisPosition& now);
  // The question "Run from this line" asks when the work zero moved since the page's job stopped;
  // `first` is the 0-based start line.
  static std::string WorkZeroMovedQuestion(const AxisPosition& shift, std::size_t first);
  // Asked before a job or a frame that leaves the work area goes; without it every job goes.
  // "Run from this line" asks it too when the work zero moved since the job stopped; without it
  // that start does not go.
  void SetWorkAreaQuestion(YesNoQuestion ask) { work_area_question_ = std::move(ask); }
  const YesNoQuestion& WorkAreaQuestion() const { return work_area_question_; }
  // The bed that check goes by; 150 x 210 mm until told otherwise.
  void SetBed(const WorkArea& bed) { bed_ = bed; }
  const WorkArea& Bed() const { return bed_; }
  // The G-code page's extent, kept beside the window: the work-area check of the page takes it
  // from there. Without it every check walks its job on the spot.
  void SetPageExtent(PageExtent* extent) { page_extent_ = extent; }
  // What the work-area check of `job` goes by. Nothing when the check is not to go on: another
  // check waits for the page's walk (a second click, refused like a second stream), or the wait
  // was ended (the emergency stop, the link closing).
  std::optional<JobExtent> ExtentForCheck(const LineList& job);
  // The machine view's cross during a job with the head shown; none by default.
  void SetHeadDisplay(HeadDisplay* display) { head_display_ = display; }
  // Notes a line that reached the controller: its M3/M4 switch the laser on, M5 off, read as
  // the controller reads them ("M 3" too; not in a comment).
  void NoteLaserLine(std::string_view line);
  // True when the last laser line since connecting switched the laser on.
  bool LaserOn() const;
  // A "$J=" jog went out: the emergency stop then cancels jogs first (GRBL 1.1's 0x85).
  void NoteJog() { jog_connection_ = com_.ConnectionCount(); }
  // "Emergency Stop".
  Outcome EmergencyStopClick();
  // Pause, resume and overrides of the "Run Gcode" job that streams.
  RunningJob& Running() { return running_; }

  // Switch the laser on at power 0, set it off, go back to the work zero, and again.
  static constexpr std::string_view kClosingLines[] = {"M3", "S0", "M5", "G0 X0 Y0",
                                                       "M3", "S0", "M5"};
  static constexpr std::int64_t kHoldLimitMs = 3000;
  // Sent when a job ends early with the link open.
  static constexpr std::string_view kLaserOffLine = "M5";
  // How long a controller that stopped answering gets for that line.
  static constexpr std::uint32_t kSilentLaserOffMs = 500;
  // The controller's 128-byte receive buffer less one: the most a buffered stream has in flight.
  static constexpr std::size_t kReceiveBufferBytes = kReceiveBufferRoom;
  // How long the answers of the lines in flight get after an error or alarm.
  static constexpr std::int64_t kInFlightRepliesMs = 1000;
  // Status requests while a job streams with the head shown.
  static constexpr int kHeadRequestMs = 100;
  // How often an answer may move the progress bar and make its text anew.
  static constexpr std::int64_t kProgressTextMs = 50;
  static constexpr std::string_view kLaserOffWarning =
      "WARNING: laser is off: press LaserON to burn";
  static constexpr std::string_view kNoLaserModeWarning =
      "WARNING: $32=0: the controller is not in laser mode";
  static constexpr std::string_view kSendActiveWarning = "WARNING: Send is active, ignored";
  // How often a check that waits for the page's walk looks whether it has ended: once a frame.
  static constexpr std::int64_t kWalkLookMs = 16;
  // GRBL reports positions with three decimals.
  static constexpr double kWorkZeroToleranceMm = 0.01;
  static constexpr std::string_view kWorkZeroMovedWarning =
      "WARNING: work zero moved since the job stopped: not run";
  static constexpr std::string_view kRealtimeDroppedWarning = JobSender::kRealtimeDroppedWarning;

 private:
  // Logs the cancellation when the link has gone: then nothing more can reach the controller.
  bool LinkGone();
  // The stream itself, run by StreamQueue inside the link's guarded loop: the checks, then the
  // sender, then what follows its end.
  void StreamQueueGuarded(StreamingMode mode);
  // After the sender's end: where the job stopped, the answers still in flight, the laser off
  // after a job cut short, the program's modes back after one that changed them. `generation`
  // and `banners` as they were when the job started.
  void AfterJob(const JobSender& sender, std::uint64_t generation, std::uint64_t banners);
  void EndStream();
  // A line after the job: "M5" after one that ended early, kProgramModesLine after one that
  // changed the units or distance mode. `answering`: the controller still answers lines.
  void SendAfterJob(std::string_view line, bool answering);
  void WarnAtJobStart(const JobStart& start);
  // The progress bar and, for a job, its text: `done` of `total` queued lines answered.
  void ShowProgress(std::size_t done, std::size_t total, bool now_anyway);
  // The head's cross, its status requests and the progress text, on while a job streams.
  void JobDisplay(bool on);
  // '3' or '4' when the last laser line switched the laser on with M3 or M4.
  std::optional<char> LaserOnCode() const;
  // What the queue of a job holds: `preamble` lines, `passes` times the page's lines from
  // `first_line` on, then the closing lines.
  struct JobShape {
    std::size_t preamble = 0;
    std::size_t first_line = 0;
    std::size_t page_lines = 0;
    std::int32_t passes = 0;
  };
  // The work-area check of "Run Gcode": false when the job is not to go.
  bool ClearedToRun(const LineList& job);
  // Streams the queued job of `page` as "Run Gcode" does.
  void RunQueuedJob(const LineList& page, const JobStart& start, const JobShape& shape);
  // False when the work zero moved since the last job of `page` stopped and the operator did
  // not say Yes; then the log says so. Ends with the wait for a fresh report (the emergency stop
  // returns false).
  bool ClearedForWorkZero(const LineList& page, std::size_t first);
  // StartFromLine of `job`, beside the window for a long page; nothing when the wait was ended
  // (the emergency stop, the link closing).
  std::optional<JobFromLine> FollowToLine(const LineList& job, std::size_t first);
  // Notes where a job that ended early stopped; `first_not_done` is a queue index.
  // `motion_cut`: an emergency stop or an alarm threw away the moves the controller had planned.
  void NoteJobStop(std::size_t first_not_done, bool motion_cut);

  GrblCom& com_;
  StatusPoller& poll_;
  LineList& machine_log_;
  ProgressSink& progress_;
  HeadDisplay* head_display_ = nullptr;
  YesNoQuestion work_area_question_;
  PageExtent* page_extent_ = nullptr;
  WorkArea bed_;
  QTimer head_requests_;
  bool running_job_ = false;     // "Run Gcode", not a jog or a frame
  bool following_head_ = false;  // a frame
  bool show_head_ = false;
  JobStart start_;
  JobShape shape_;
  std::optional<JobStop> job_stop_;
  // The last job's stop, kept (not taken) for the page it ran: which list, and its content then
  // (only appends keep the rewrites, and they change the count).
  struct NotedStop {
    JobStop stop;
    const LineList* page = nullptr;
    std::uint64_t rewrites = 0;
    std::size_t count = 0;
  };
  std::optional<NotedStop> noted_stop_;
  // The banners when the job started, and the offset of its reports since.
  std::uint64_t job_banners_ = 0;
  std::optional<AxisPosition> job_offset_;
  // The head's work position in the same report.
  std::optional<AxisPosition> job_head_;
  // The page the job streams, for where it stopped.
  LineList stream_page_;
  std::int64_t job_started_ms_ = 0;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  std::int64_t progress_shown_ms_ = 0;
  // The connection of the last laser line, and what it did.
  std::uint64_t laser_connection_ = 0;
  bool laser_on_ = false;
  char laser_code_ = '3';
  RunningJob running_;
  std::uint64_t laser_mode_warned_connection_ = 0;
  std::uint64_t jog_connection_ = 0;  // of the last "$J=" jog
  UnderWay stops_;
  UnderWay following_;
};

}  // namespace lumacut
