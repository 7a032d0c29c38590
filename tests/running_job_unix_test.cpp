// Pause, resume and overrides of a running job, against the emulator with timed motion on a
// pseudo-terminal: the laser is off while the head stands, every line goes out once, the
// emergency stop still works while paused, and the overrides reach the controller and come back
// in its reports.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/reply_wait.h"
#include "control/running_job.h"
#include "emulator_rig_unix.h"
#include "model/grbl_emulator.h"

namespace lumacut {
namespace {

using test::EmulatorRig;
using test::LogHolds;
using test::TurnUntil;
using test::WhenLogged;
using Lines = std::vector<std::string>;

struct RecordingControls final : JobControlsView {
  void ShowJobControls(const JobControls& c) override { shown.push_back(c); }
  std::vector<JobControls> shown;
};

// Short moves with the laser on, each line different.
LineList BurningJob(const char* laser_line = "M3 S500") {
  LineList job;
  job.Append("G1 F1200");
  job.Append(laser_line);
  for (int i = 1; i <= 24; ++i)
    job.Append("G1 X" + std::to_string(i % 2) + " Y" + std::to_string(i) + ".5");
  return job;
}
constexpr const char* kPauseAt = "G1 X0 Y8.5";

Lines Expected(const LineList& job) {
  Lines lines = job.ToVector();
  for (std::string_view line : JobStreamer::kClosingLines) lines.emplace_back(line);
  return lines;
}

struct Machine {
  const char* name;
  sim::Dialect dialect;
  const char* laser_mode;  // the $32 line sent first, none on 0.9
  StreamingMode streaming;
};

sim::PtyServerOptions Timed(sim::Dialect dialect) {
  sim::PtyServerOptions options;
  options.emulator.dialect = dialect;
  options.emulator.start_banner = false;
  options.emulator.speed_factor = 20;
  // A short planner: a buffered stream keeps lines waiting in the receive buffer.
  options.emulator.planner_blocks = 4;
  return options;
}

// The rig linked, with $32 set and a first report read, as after connecting.
void Prepare(EmulatorRig& rig, const Machine& m) {
  rig.Link();
  std::string reply;
  if (*m.laser_mode) SendAndAwaitReply(rig.com, rig.log, std::string(m.laser_mode) + "\r", reply);
  rig.Fence();
  rig.log.Clear();
}

// Asks for reports until `condition` holds; false when it never did.
bool ReportsUntil(EmulatorRig& rig, const std::function<bool()>& condition) {
  for (int i = 0; i < 30 && !condition(); ++i) {
    const std::uint64_t reports = rig.com.ReportCount();
    rig.com.LinkSend("?");
    TurnUntil([&] { return rig.com.ReportCount() != reports; }, std::chrono::seconds(1));
  }
  return condition();
}

double LaserOutput(EmulatorRig& rig) {
  return rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.SpindleOutput(); });
}

const Machine kMachines[] = {
    {"1.1 spindle mode, line by line", sim::Dialect::kGrbl11, "$32=0", StreamingMode::kLineByLine},
    {"1.1 laser mode, buffered", sim::Dialect::kGrbl11, "$32=1", StreamingMode::kBuffered},
    {"0.9, line by line", sim::Dialect::kGrbl09, "", StreamingMode::kLineByLine},
    {"0.9, buffered", sim::Dialect::kGrbl09, "", StreamingMode::kBuffered},
};

TEST(RunningJob, PauseStopsTheHeadWithTheLaserOffAndResumeFinishesTheJob) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.name);
    const bool is11 = m.dialect == sim::Dialect::kGrbl11;
    EmulatorRig rig(Timed(m.dialect));
    Prepare(rig, m);
    RecordingControls controls;
    rig.streamer.Running().SetView(&controls);
    const std::size_t setup_lines = rig.Lines().size();
    std::size_t lines_when_paused = 0;
    std::optional<std::int64_t> paused_at;
    bool resumed = false;
    std::int64_t paused_total = -1;
    // Watches the pause from whatever wait of the stream runs, and resumes once the stream has
    // waited longer than the reply wait's patience with a quiet line (1.1 holds a line
    // unanswered; 0.9 has every line answered before it pauses).
    const std::int64_t pause_ms = is11 ? 3 * ReplyWait::kQuietMs : 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      RunningJob& running = rig.streamer.Running();
      if (!paused_at && running.Phase() == PausePhase::kPaused) {
        paused_at = rig.com.LinkClock();
        lines_when_paused = rig.Lines().size();
        EXPECT_EQ(LaserOutput(rig), 0);
        const std::string state =
            rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.StateWord(); });
        EXPECT_EQ(state, is11 ? "Hold:0" : "Idle");
        // Buffered on 1.1: lines wait unanswered in the held controller's receive buffer.
        if (is11 && m.streaming == StreamingMode::kBuffered) {
          EXPECT_GT(rig.com.UnansweredLines(), 0u);
        }
        ASSERT_FALSE(controls.shown.empty());
        EXPECT_EQ(controls.shown.back(), (JobControls{true, true, is11}));
      }
      if (!paused_at || resumed || rig.com.LinkClock() - *paused_at < pause_ms) return;
      EXPECT_EQ(rig.Lines().size(), lines_when_paused);
      EXPECT_EQ(LaserOutput(rig), 0);
      ASSERT_FALSE(rig.progress.texts.empty());
      EXPECT_TRUE(rig.progress.texts.back().ends_with(", paused")) << rig.progress.texts.back();
      resumed = true;
      // The time left counts the time the job ran: the pause is kept apart, and ends here.
      EXPECT_GE(running.PausedMs(), rig.com.LinkClock() - *paused_at);
      EXPECT_EQ(running.PauseClick(), Outcome::kDone);  // "Resume"
      paused_total = running.PausedMs();
    });
    WhenLogged(rig.log, kPauseAt, [&] {
      EXPECT_EQ(rig.streamer.Running().PauseClick(), Outcome::kDone);
      EXPECT_EQ(controls.shown.back(), (JobControls{false, true, is11}));
      watch.start(10);
    });
    JobStart start;
    start.streaming = m.streaming;
    start.controller_laser_mode =
        *m.laser_mode ? std::optional<bool>(m.laser_mode[4] == '1') : std::nullopt;
    const LineList job = BurningJob();
    rig.streamer.RunGcodeClick(job, 1, start);
    ASSERT_TRUE(resumed) << rig.log.JoinedText();
    EXPECT_EQ(rig.streamer.Running().PausedMs(), paused_total);

    EXPECT_FALSE(LogHolds(rig.log, kNoReplyLine)) << rig.log.JoinedText();
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled"));
    EXPECT_TRUE(LogHolds(rig.log, RunningJob::kPauseLine));
    EXPECT_TRUE(LogHolds(rig.log, RunningJob::kResumeLine));
    Lines sent = rig.Lines();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(setup_lines));
    Lines expected = Expected(job);
    if (!is11) {
      // 0.9 stopped between two lines: the laser went off there and came back on as it was.
      const std::size_t at = lines_when_paused - setup_lines - 1;
      ASSERT_LT(at, expected.size());
      EXPECT_EQ(sent[at], "M5");
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), {"M5", "M3"});
    }
    EXPECT_EQ(sent, expected);
    std::string realtime = rig.RealtimeWithoutRequests();
    if (is11) {
      // The spindle stop only where the laser did not switch itself off.
      EXPECT_EQ(realtime, m.laser_mode == std::string("$32=0") ? "!\x9e~" : "!~");
    } else {
      EXPECT_EQ(realtime, "");
    }
    EXPECT_EQ(controls.shown.back(), JobControls{});
    EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.State(); }),
              sim::MachineState::kIdle);
  }
}

// GRBL drops the blanks of "M 3 S100": the laser is on, and the pause on 0.9 switches it off while
// the head stands and back on before the job goes on.
TEST(RunningJob, PauseOn09AfterASpacedM3SwitchesTheLaserOffAndBackOn) {
  for (const Machine& m : {kMachines[2], kMachines[3]}) {
    SCOPED_TRACE(m.name);
    EmulatorRig rig(Timed(m.dialect));
    Prepare(rig, m);
    const std::size_t setup_lines = rig.Lines().size();
    std::optional<std::size_t> lines_when_paused;
    std::optional<double> laser_when_paused;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (lines_when_paused || rig.streamer.Running().Phase() != PausePhase::kPaused) return;
      lines_when_paused = rig.Lines().size();
      laser_when_paused = LaserOutput(rig);
      EXPECT_EQ(rig.streamer.Running().PauseClick(), Outcome::kDone);  // "Resume"
    });
    WhenLogged(rig.log, kPauseAt, [&] {
      EXPECT_EQ(rig.streamer.Running().PauseClick(), Outcome::kDone);
      watch.start(10);
    });
    JobStart start;
    start.streaming = m.streaming;
    const LineList job = BurningJob("M 3 S100");
    rig.streamer.RunGcodeClick(job, 1, start);
    ASSERT_TRUE(lines_when_paused) << rig.log.JoinedText();
    EXPECT_EQ(laser_when_paused, 0);
    Lines sent = rig.Lines();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(setup_lines));
    Lines expected = Expected(job);
    const std::size_t at = *lines_when_paused - setup_lines - 1;
    ASSERT_LT(at, expected.size());
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), {"M5", "M3"});
    EXPECT_EQ(sent, expected);
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled")) << rig.log.JoinedText();
  }
}

// A pause clicked once the job's last line is out: the job ends with that line's answer. A held
// 1.1 controller would read no more lines, so the end lets it go on; the head then finishes the
// last travel move (the laser went off with the closing lines) and stands idle.
TEST(RunningJob, APauseAsTheLastLineGoesOutEndsWithTheJob) {
  for (const Machine& m : {kMachines[0], kMachines[2]}) {
    SCOPED_TRACE(m.name);
    const bool is11 = m.dialect == sim::Dialect::kGrbl11;
    EmulatorRig rig(Timed(m.dialect));
    Prepare(rig, m);
    const std::string last_line(std::end(JobStreamer::kClosingLines)[-1]);
    int last_lines_logged = 0;
    bool clicked = false;
    rig.log.SetObserver([&] {
      // The closing lines hold the last line twice; the second is the job's end.
      if (rig.log.Last() != last_line || ++last_lines_logged != 2) return;
      QTimer::singleShot(0,
                         [&] { clicked = rig.streamer.Running().PauseClick() == Outcome::kDone; });
    });
    JobStart start;
    start.streaming = m.streaming;
    rig.streamer.RunGcodeClick(BurningJob(), 1, start);
    rig.log.SetObserver(nullptr);
    ASSERT_TRUE(clicked) << rig.log.JoinedText();
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled")) << rig.log.JoinedText();
    EXPECT_EQ(rig.Lines().back(), last_line);
    EXPECT_EQ(LogHolds(rig.log, RunningJob::kResumeLine), is11) << rig.log.JoinedText();
    EXPECT_FALSE(rig.streamer.Running().JobStreaming());
    EXPECT_EQ(rig.streamer.Running().Phase(), PausePhase::kRunning);
    // The cycle start is on its way when the job returns: the head goes on, then stands.
    EXPECT_TRUE(rig.server.WaitFor(
        [](const sim::GrblEmulator& e) {
          return e.State() == sim::MachineState::kIdle && e.PlannedBlocks() == 0;
        },
        std::chrono::seconds(3)));
    EXPECT_EQ(rig.RealtimeWithoutRequests(), is11 ? "!~" : "");
    EXPECT_EQ(LaserOutput(rig), 0);
  }
}

TEST(RunningJob, EmergencyStopWhilePausedStopsWithoutAlarmAndLeavesTheLaserOff) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.name);
    EmulatorRig rig(Timed(m.dialect));
    Prepare(rig, m);
    std::size_t lines_when_paused = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (rig.streamer.Running().Phase() != PausePhase::kPaused) return;
      watch.stop();
      lines_when_paused = rig.Lines().size();
      EXPECT_EQ(rig.streamer.EmergencyStopClick(), Outcome::kDone);
    });
    WhenLogged(rig.log, kPauseAt, [&] {
      rig.streamer.Running().PauseClick();
      watch.start(10);
    });
    JobStart start;
    start.streaming = m.streaming;
    rig.streamer.RunGcodeClick(BurningJob(), 1, start);
    ASSERT_TRUE(rig.server.WaitFor(
        [](const sim::GrblEmulator& e) {
          return !e.ReceivedLines().empty() && e.ReceivedLines().back() == "$X";
        },
        std::chrono::seconds(5)));
    rig.Fence();
    EXPECT_EQ(rig.Lines().size(), lines_when_paused + 1);  // only the unlock
    EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.StateWord(); }), "Idle");
    EXPECT_FALSE(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.SpindleOn(); }));
    EXPECT_FALSE(LogHolds(rig.log, "ALARM:3"));
    EXPECT_FALSE(LogHolds(rig.log, "ALARM: Abort during cycle"));
    EXPECT_TRUE(LogHolds(rig.log, "Stop JOB"));
    EXPECT_FALSE(rig.streamer.StreamActive);
    EXPECT_EQ(rig.streamer.Running().Phase(), PausePhase::kRunning);
    EXPECT_FALSE(rig.streamer.Running().JobStreaming());
  }
}

// 0.9 answers a line once it is planned: with the planner full, the head runs on through
// seventeen moves after the last answer. The pause waits for Idle before the laser goes off and
// "Resume" is offered, whether the laser was on (its "M5" would wait for the planner itself) or
// already off (an "M5" that changes nothing waits for nothing).
TEST(RunningJob, PauseOn09WaitsForThePlannedMovesBeforeTheLaserGoesOff) {
  struct Case {
    const char* name;
    const char* laser_line;  // the job's first line
  } cases[] = {{"laser on", "M3 S500"}, {"laser off", "M5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::PtyServerOptions options = Timed(sim::Dialect::kGrbl09);
    options.emulator.planner_blocks = 0;  // the firmware's 17
    EmulatorRig rig(options);
    Prepare(rig, kMachines[2]);
    RecordingControls controls;
    rig.streamer.Running().SetView(&controls);
    // Back and forth on X: each move starts and ends at rest, some 70 ms at this speed.
    LineList job;
    job.Append("G1 F1200");
    job.Append(c.laser_line);
    for (int i = 1; i <= 60; ++i)
      job.Append("G1 X" + std::to_string(5 * (i % 2)) + " Y" + std::to_string(i) + ".1");
    std::optional<std::size_t> planned_at_pause;
    std::optional<std::string> state_at_laser_off;
    std::optional<std::string> state_when_paused;
    std::optional<JobControls> controls_when_finishing;
    bool resumed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      RunningJob& running = rig.streamer.Running();
      if (!controls_when_finishing && !rig.progress.texts.empty() &&
          rig.progress.texts.back().ends_with(RunningJob::kFinishingMovesNote))
        controls_when_finishing = controls.shown.back();
      if (resumed || running.Phase() != PausePhase::kPaused) return;
      state_when_paused =
          rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.StateWord(); });
      resumed = true;
      EXPECT_EQ(running.PauseClick(), Outcome::kDone);
    });
    WhenLogged(rig.log, "G1 X0 Y20.1", [&] {
      EXPECT_EQ(rig.streamer.Running().PauseClick(), Outcome::kDone);
      planned_at_pause =
          rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.PlannedBlocks(); });
      watch.start(5);
      rig.log.SetObserver([&] {
        if (rig.log.Last() == "M5" && !state_at_laser_off && resumed == false)
          state_at_laser_off =
              rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.StateWord(); });
      });
    });
    rig.streamer.RunGcodeClick(job, 1, JobStart{});
    ASSERT_TRUE(resumed) << rig.log.JoinedText();
    rig.log.SetObserver(nullptr);
    ASSERT_TRUE(planned_at_pause);
    EXPECT_GE(*planned_at_pause, 15u);
    ASSERT_TRUE(controls_when_finishing);
    EXPECT_FALSE(controls_when_finishing->pause_enabled);
    EXPECT_EQ(state_at_laser_off, "Idle");
    EXPECT_EQ(state_when_paused, "Idle");
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled")) << rig.log.JoinedText();
    // Every line of the job went out once; the laser came back on only where it had been on.
    Lines sent = rig.Lines();
    EXPECT_EQ(test::CountOf(sent, "G1 X0 Y20.1"), 1u);
    EXPECT_EQ(test::CountOf(sent, "M3"), std::string(c.laser_line) == "M5" ? 2u : 3u);
    EXPECT_EQ(sent.back(), "M5");
  }
}

TEST(RunningJob, OverridesReachTheControllerShowInItsReportsAndEndWithTheJob) {
  for (const sim::Dialect dialect : {sim::Dialect::kGrbl11, sim::Dialect::kGrbl09}) {
    const bool is11 = dialect == sim::Dialect::kGrbl11;
    SCOPED_TRACE(is11 ? "1.1" : "0.9");
    EmulatorRig rig(Timed(dialect));
    Prepare(rig, {"", dialect, "", StreamingMode::kLineByLine});
    RunningJob& running = rig.streamer.Running();
    bool seen = false;
    WhenLogged(rig.log, "G1 X1 Y3.5", [&] {
      running.FeedOverrideClick(OverrideStep::kMinus10);
      running.FeedOverrideClick(OverrideStep::kMinus10);
      running.PowerOverrideClick(OverrideStep::kPlus10);
      if (!is11) return;
      seen = TurnUntil([&] { return rig.poller.LastOverrides() == Overrides{80, 100, 110}; });
      EXPECT_EQ(LaserOutput(rig), 550);
    });
    JobStart start;
    start.show_head = true;  // reports all along
    rig.streamer.RunGcodeClick(BurningJob(), 1, start);
    rig.Fence();
    const std::string realtime = rig.RealtimeWithoutRequests();
    if (is11) {
      EXPECT_TRUE(seen);
      EXPECT_EQ(realtime, "\x92\x92\x9a\x90\x99");
      EXPECT_TRUE(LogHolds(rig.log, "Feed -10 %"));
      EXPECT_TRUE(LogHolds(rig.log, "Power +10 %"));
      EXPECT_TRUE(LogHolds(rig.log, RunningJob::kOverridesResetLine));
      EXPECT_TRUE(ReportsUntil(rig, [&] { return rig.poller.LastOverrides() == Overrides{}; }));
    } else {
      // 0.9 would read the bytes into its next line.
      EXPECT_EQ(realtime, "");
      EXPECT_FALSE(LogHolds(rig.log, "Feed -10 %"));
    }
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled"));
  }
}

}  // namespace
}  // namespace lumacut
