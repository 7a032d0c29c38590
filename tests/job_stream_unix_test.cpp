// "Run Gcode", the streamer and the emergency stop end to end: the real serial port on a
// pseudo-terminal, the emulator on its other end.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/machine_surface.h"
#include "base/number_text.h"
#include "emulator_rig_unix.h"
#include "import/gcode_import.h"
#include "link/controller_state.h"

namespace lumacut {
namespace {

using test::CountOf;
using test::EmulatorRig;
using test::LogHolds;
using test::WhenLogged;
using Lines = std::vector<std::string>;

const Lines kClosing = {"M3", "S0", "M5", "G0 X0 Y0", "M3", "S0", "M5"};

// A job of `count` short moves, "G1 X1 F3000" onwards.
LineList Moves(int count) {
  LineList job;
  for (int i = 1; i <= count; ++i) job.Append("G1 X" + std::to_string(i) + " F3000");
  return job;
}

// The lines that follow `line` in the machine log.
Lines LoggedAfter(const LineList& log, std::string_view line) {
  Lines after;
  bool seen = false;
  for (std::size_t i = 0; i < log.Count(); ++i) {
    if (seen) after.emplace_back(log.At(i));
    if (log.At(i) == line) seen = true;
  }
  return after;
}

TEST(JobStream, RepeatedJobReachesTheControllerWithItsClosingLines) {
  // Comment, skipped and short lines are queued, counted, and never sent.
  const LineList page = {"(plot)", "G1 X1 Y2 F3000", "", "/G0 X9", "G0 X3", "M"};
  const Lines sent = {"G1 X1 Y2 F3000", "G0 X3"};
  struct Case {
    double repeat;
    int passes;
  } cases[] = {{3, 3}, {2.5, 2}, {0, 0}};
  for (const Case& c : cases) {
    EmulatorRig rig;
    rig.Link();
    EXPECT_EQ(rig.streamer.RunGcodeClick(page, c.repeat), Outcome::kDone);
    Lines expected;
    for (int pass = 0; pass < c.passes; ++pass)
      expected.insert(expected.end(), sent.begin(), sent.end());
    expected.insert(expected.end(), kClosing.begin(), kClosing.end());
    EXPECT_EQ(rig.Lines(), expected) << "repeat " << c.repeat;
    EXPECT_EQ(rig.progress.maximum, c.passes * 6 + 7);
    // The bar follows the lines answered: full once the last closing line is.
    EXPECT_EQ(rig.progress.highest, c.passes * 6 + 7);
    EXPECT_EQ(rig.progress.position, 0);
    expected.insert(expected.begin(), std::string(JobStreamer::kLaserOffWarning));
    EXPECT_EQ(rig.log.ToVector(), expected);
    EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
    EXPECT_FALSE(rig.streamer.StreamActive);
    EXPECT_EQ(rig.streamer.LastReply, "OK");
    EXPECT_TRUE(rig.poller.TimerStatus.isActive());
  }
}

TEST(JobStream, WhatIsSentOfALineWithCommentsIsWhatThePreviewDrew) {
  // Each line after a move to X10 Y10: the preview and the controller must end in one place,
  // and the controller gets the line without its comments (nothing for a line of comments).
  struct Case {
    std::string line;
    std::string sent;  // empty: not sent
    double x, y;       // where both end
  } cases[] = {
      {"G1 X120 Y150", "G1 X120 Y150", 120, 150},
      {"(outline) G1 X120 Y150", "G1 X120 Y150", 120, 150},
      {"G1 X120 Y150 (outline)", "G1 X120 Y150", 120, 150},
      {"G1 X120 Y150 ;outline", "G1 X120 Y150", 120, 150},
      {"G1 X120 Y150;outline (X5)", "G1 X120 Y150", 120, 150},
      {"(a)(b)G1 X120 Y150", "G1 X120 Y150", 120, 150},
      {"G1 (a)(b) X120 Y150", "G1  X120 Y150", 120, 150},
      {"G1 X120 (between) Y150", "G1 X120  Y150", 120, 150},
      {"g1x120(a)y150", "g1x120y150", 120, 150},
      // Tabs and other control bytes: thrown away by the firmware, wherever they stand.
      {"G1\tX120\x01Y150 (a)", "G1\tX120\x01Y150", 120, 150},
      // A real-time byte is not sent in a line: the preview reads the line without it too.
      {"G1 X120~ Y150", "G1 X120 Y150", 120, 150},
      {"(a;b) G1 X120 Y150", "G1 X120 Y150", 120, 150},
      {"((a) G1 X120 Y150", "G1 X120 Y150", 120, 150},
      // An unclosed "(" runs to the end of the line, as in the firmware.
      {"G1 X120 (unclosed Y150", "G1 X120", 120, 10},
      {"(unclosed G1 X120 Y150", "", 10, 10},
      {"(a)", "", 10, 10},
      {";G1 X120 Y150", "", 10, 10},
      {"  (a) (b)  ", "", 10, 10},
      {"(a) ;b", "", 10, 10},
      // Passed over by both whatever stands before them: block delete, the program delimiter.
      {"(a) /G1 X120 Y150", "", 10, 10},
      {"% (start)", "", 10, 10},
  };
  EmulatorRig rig;
  rig.Link();
  const std::string start = "G0 X10 Y10 F3000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    NullSurface nothing;
    GcodePreview preview(nothing);
    EXPECT_TRUE(preview.Interpret(start));
    EXPECT_TRUE(preview.Interpret(c.line));
    EXPECT_NEAR(preview.WorkX(), c.x, 1e-9);
    EXPECT_NEAR(preview.WorkY(), c.y, 1e-9);

    const std::size_t before = rig.Lines().size();
    rig.streamer.QueueLine(start);
    rig.streamer.QueueLine(c.line);
    rig.streamer.StreamQueue();
    const Lines all = rig.Lines();
    Lines expected = {start};
    if (!c.sent.empty()) expected.push_back(c.sent);
    EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
    const sim::AxisValues head =
        rig.server.WithEmulator([](const sim::GrblEmulator& e) { return e.WorkPosition(); });
    EXPECT_NEAR(head.x, preview.WorkX(), 1e-3);
    EXPECT_NEAR(head.y, preview.WorkY(), 1e-3);
  }
  EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled"));
}

TEST(JobStream, RefusedReplyEndsTheJob) {
  // An "error:" reply from the controller itself, and an alarm that comes instead of an "ok".
  struct Case {
    std::string inject;  // empty: the controller's own refusal of the second line
    Lines reply;         // as logged, with what its number means
    std::string meaning;
  } cases[] = {
      {"",
       {"ERROR:20", "error:20 means: Unsupported or invalid g-code command found in block."},
       "ERROR state, communication fault"},
      {"ALARM:1\r\n",
       {"ALARM:1",
        "ALARM:1 means: Hard limit triggered. Machine position is likely lost due to sudden and "
        "immediate halt. Re-homing is highly recommended."},
       "ALARM state, reset machine and perform home cycle"},
      // Both words: an alarm. It has no number: its words say what it is.
      {"error: Alarm lock\r\n",
       {"ERROR: ALARM LOCK"},
       "ALARM state, reset machine and perform home cycle"},
  };
  for (const Case& c : cases) {
    EmulatorRig rig;
    rig.Link();
    LineList job = {"G1 X1 F3000", "G5 X2", "G1 X3"};
    if (!c.inject.empty()) {
      job = {"G1 X1 F3000", "G1 X2", "G1 X3"};
      // The controller falls silent and the alarm stands as the reply to the second line.
      // It speaks again for the laser-off that follows the cancelled job.
      rig.log.SetObserver([&] {
        if (rig.log.Last() == "M5") rig.server.SetSilent(false);
        if (rig.log.Last() != "G1 X2") return;
        rig.server.SetSilent(true);
        rig.server.InjectOutput(c.inject);
      });
    }
    rig.streamer.RunGcodeClick(job, 1);
    const std::string second(job.At(1));
    // The injected reply can overtake the emulator's reading of the second line on a busy
    // machine: wait until it has taken that line and the laser-off after it before counting.
    rig.server.WaitFor([](const sim::GrblEmulator& e) { return e.LineCount() >= 3; },
                       std::chrono::seconds(5));
    // The job never got to its closing lines: the laser is switched off.
    EXPECT_EQ(rig.Lines(), (Lines{"G1 X1 F3000", second, "M5"}));
    Lines logged = {second};
    logged.insert(logged.end(), c.reply.begin(), c.reply.end());
    logged.insert(logged.end(), {c.meaning, "Processing cancelled", "M5"});
    EXPECT_EQ(LoggedAfter(rig.log, "G1 X1 F3000"), logged);
    EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
    EXPECT_FALSE(rig.streamer.StreamActive);
    EXPECT_EQ(rig.progress.position, 0);
    EXPECT_TRUE(rig.poller.TimerStatus.isActive());
  }
}

TEST(JobStream, LaserIsOffAtEveryEndOfAJobWithTheLinkOpen) {
  struct Case {
    const char* name;
    std::string second;  // the job's second line
    // Strikes when the second line is logged, from inside the streamer (may be empty).
    std::function<void(EmulatorRig&)> fault;
    bool laser_off_line;  // "M5" logged after the job's end
  } cases[] = {
      {"whole job", "G1 X2 F3000", {}, false},
      {"error reply", "G5 X2", {}, true},
      {"alarm", "G1 X2",
       [](EmulatorRig& rig) {
         rig.server.SetSilent(true);
         rig.server.InjectOutput("ALARM:1\r\n");
       },
       true},
      {"no reply", "G1 X2", [](EmulatorRig& rig) { rig.server.SetSilent(true); }, true},
      {"reset", "G1 X2",
       [](EmulatorRig& rig) {
         rig.server.SetSilent(true);
         rig.server.InjectOutput("\r\nGrbl 1.1h ['$' for help]\r\n");
       },
       true},
      {"emergency stop", "G1 X2", [](EmulatorRig& rig) { rig.streamer.EmergencyStopClick(); },
       false},
  };
  for (const StreamingMode mode : {StreamingMode::kLineByLine, StreamingMode::kBuffered})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(mode == StreamingMode::kBuffered ? "buffered" : "line by line");
      EmulatorRig rig;
      rig.Link();
      rig.log.SetObserver([&] {
        // The controller speaks again for the laser-off.
        if (rig.log.Last() == "M5") rig.server.SetSilent(false);
        if (rig.log.Last() == c.second && c.fault) QTimer::singleShot(0, [&] { c.fault(rig); });
      });
      JobStart start;
      start.streaming = mode;
      rig.streamer.RunGcodeClick({"S50 M3", c.second, "G1 X3"}, 1, start);
      EXPECT_TRUE(rig.server.WaitFor([](const sim::GrblEmulator& e) { return !e.SpindleOn(); },
                                     std::chrono::seconds(5)));
      EXPECT_EQ(LoggedAfter(rig.log, "Processing cancelled") == Lines{"M5"}, c.laser_off_line)
          << rig.log.JoinedText();
      EXPECT_FALSE(rig.streamer.StreamActive);
    }
}

TEST(JobStream, EmergencyStopDuringAStreamSendsNoFurtherJobLine) {
  sim::PtyServerOptions options = test::QuickController();
  options.bytes_per_second = 11520;
  EmulatorRig rig(options);
  rig.Link();
  WhenLogged(rig.log, "G1 X10 F3000", [&] { rig.streamer.EmergencyStopClick(); });
  rig.streamer.RunGcodeClick(Moves(200), 1);
  ASSERT_TRUE(rig.server.WaitFor(
      [](const sim::GrblEmulator& e) {
        return !e.ReceivedLines().empty() && e.ReceivedLines().back() == "$X";
      },
      std::chrono::seconds(5)));

  const Lines lines = rig.Lines();
  // The line in flight when the stop came, and at most the one after it, went out.
  const auto job_lines = std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("G1 ", 0) == 0; });
  EXPECT_GE(job_lines, 10);
  EXPECT_LE(job_lines, 11);
  EXPECT_EQ(lines.back(), "$X");
  EXPECT_EQ(CountOf(lines, "M5"), 0u);
  EXPECT_EQ(rig.RealtimeWithoutRequests(), "!\x18~");
  EXPECT_TRUE(LogHolds(rig.log, "Stop JOB"));
  EXPECT_FALSE(LogHolds(rig.log, "G1 X12 F3000"));
  EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
  EXPECT_FALSE(rig.streamer.StreamActive);
}

TEST(JobStream, EmergencyStopDuringAMoveLeavesTheMachineIdleUnlockedAndWhereItStopped) {
  // Real motion at speed 1: 400 ms of speeding up at 10 mm/s², then the hold's slowing down.
  for (const sim::Dialect dialect : {sim::Dialect::kGrbl11, sim::Dialect::kGrbl09}) {
    const bool is11 = dialect == sim::Dialect::kGrbl11;
    SCOPED_TRACE(is11 ? "1.1" : "0.9");
    sim::PtyServerOptions options;
    options.emulator.dialect = dialect;
    options.emulator.start_banner = false;
    EmulatorRig rig(options);
    rig.Link();
    auto emulator = [&](auto read) { return rig.server.WithEmulator(read); };
    QTimer::singleShot(400, [&] { rig.streamer.EmergencyStopClick(); });
    rig.streamer.RunGcodeClick({"G1 X30 F600"}, 1);
    ASSERT_TRUE(rig.server.WaitFor(
        [](const sim::GrblEmulator& e) {
          return !e.ReceivedLines().empty() && e.ReceivedLines().back() == "$X";
        },
        std::chrono::seconds(5)));
    rig.Fence();
    EXPECT_EQ(rig.RealtimeWithoutRequests(), "!\x18~");
    EXPECT_EQ(emulator([](sim::GrblEmulator& e) { return e.StateWord(); }), "Idle");
    const double stopped_at = emulator([](sim::GrblEmulator& e) { return e.MachinePosition().x; });
    EXPECT_GT(stopped_at, 0.5);  // it had moved, and the stop kept where it got to
    EXPECT_LT(stopped_at, 30.0);
    // The reset comes once the head has stopped, so it aborts no cycle: 1.1 says when the hold
    // is complete, 0.9 shows it by a position that no longer changes.
    EXPECT_FALSE(LogHolds(rig.log, is11 ? "ALARM:3" : "ALARM: Abort during cycle"))
        << rig.log.JoinedText();
    // A jog right after works: it starts from the jog target and ends there.
    rig.log.Clear();
    rig.controls.step = 2;
    rig.manual.JogClick(3);
    EXPECT_EQ(emulator([](sim::GrblEmulator& e) { return e.MachinePosition(); }),
              (sim::AxisValues{2, 0, 0}));
    EXPECT_EQ(emulator([](sim::GrblEmulator& e) { return e.StateWord(); }), "Idle");
    EXPECT_EQ(rig.log.ToVector(),
              (Lines{"Jog to X 2.00 Y 0.00 (machine coordinates, from the last target)",
                     "G0 G53 X2.00 Y0.00"}));  // and no refusal
  }
}

TEST(JobStream, EmergencyStopWhileIdleStillSendsTheStopSequence) {
  EmulatorRig rig;
  rig.Link();
  EXPECT_EQ(rig.streamer.EmergencyStopClick(), Outcome::kDone);
  rig.Fence();
  EXPECT_EQ(rig.Lines(), Lines{"$X"});
  EXPECT_EQ(rig.RealtimeWithoutRequests(), "!\x18~");
  EXPECT_EQ(rig.log.ToVector().front(), "Stop JOB");
  EXPECT_FALSE(rig.poller.TimerStatus.isActive());
}

TEST(JobStream, ClosedPortAndAlarmStateRefuse) {
  EmulatorRig rig;
  EXPECT_EQ(rig.streamer.RunGcodeClick(Moves(2), 1), Outcome::kConnectFirst);
  EXPECT_EQ(rig.streamer.EmergencyStopClick(), Outcome::kConnectFirst);
  EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
  EXPECT_TRUE(rig.log.Empty());

  rig.Link();
  rig.com.ControllerState = GrblState::kAlarm;
  EXPECT_EQ(rig.streamer.RunGcodeClick(Moves(2), 1), Outcome::kDone);
  rig.Fence();
  EXPECT_TRUE(rig.Lines().empty());
  EXPECT_EQ(rig.log.ToVector(), Lines{"ALARM state, command ignored."});
  EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
  EXPECT_EQ(rig.progress.maximum, 9);
  EXPECT_FALSE(rig.poller.TimerStatus.isActive());
}

TEST(JobStream, EmptyQueueAndUnlinkedMachineSendNothing) {
  EmulatorRig rig;
  rig.Link();
  rig.streamer.StreamQueue();
  EXPECT_TRUE(rig.log.Empty());
  EXPECT_EQ(rig.progress.maximum, -1);
  EXPECT_EQ(rig.progress.position, -1);

  // The port open but the machine not linked: the queue is dropped, nothing logged or sent.
  rig.com.MachineLinked = false;
  rig.streamer.QueueRapidMove(12.5, 0);
  EXPECT_EQ(rig.streamer.CommandQueue.At(0), "G0 G53 X12.50 Y0.00");
  rig.streamer.StreamQueue();
  EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
  EXPECT_EQ(rig.progress.maximum, 1);
  EXPECT_EQ(rig.progress.position, 0);
  EXPECT_TRUE(rig.log.Empty());
  rig.com.MachineLinked = true;
  rig.Fence();
  EXPECT_TRUE(rig.Lines().empty());
  EXPECT_FALSE(rig.poller.TimerStatus.isActive());
}

TEST(JobStream, JogDuringAStreamSendsItsLaserLinesButNotItsMove) {
  EmulatorRig rig;
  rig.Link();
  WhenLogged(rig.log, "G1 X3 F3000", [&] { rig.manual.JogClick(0); });
  rig.streamer.RunGcodeClick(Moves(5), 1);
  const Lines lines = rig.Lines();
  EXPECT_TRUE(LogHolds(rig.log, "WARNING: Send is active, ignored"));
  EXPECT_EQ(CountOf(lines, "S0 M3"), 1u);
  EXPECT_EQ(CountOf(lines, "F800"), 1u);
  EXPECT_EQ(CountOf(lines, "G0 G53 X0.00 Y1.00"), 0u);
  // The whole job and its closing lines still went out, the jog's lines among them.
  EXPECT_EQ(lines.back(), "M5");
  EXPECT_EQ(CountOf(lines, "G1 X5 F3000"), 1u);
  EXPECT_EQ(lines.size(), 5u + 7u + 3u);
  EXPECT_EQ(rig.manual.JogTarget.Y, 1.0);
}

TEST(JobStream, LinkGoneMidJobCancelsTheRest) {
  // The adapter pulled out, and the operator disconnecting: the connection is lost, the
  // controller was not reset.
  for (const StreamingMode mode : {StreamingMode::kLineByLine, StreamingMode::kBuffered})
    for (const bool vanish : {true, false}) {
      SCOPED_TRACE(mode == StreamingMode::kBuffered ? "buffered" : "line by line");
      // Buffered, the lines in flight were logged after it too.
      const std::size_t in_flight =
          mode == StreamingMode::kBuffered ? JobStreamer::kReceiveBufferBytes / 13 : 0;
      sim::PtyServerOptions options = test::QuickController();
      options.bytes_per_second = 11520;
      EmulatorRig rig(options);
      rig.Link();
      WhenLogged(rig.log, "G1 X10 F3000", [&] {
        if (vanish) {
          rig.server.Vanish();
        } else {
          rig.com.PortClose();
          rig.com.MachineLinked = false;
        }
      });
      JobStart start;
      start.streaming = mode;
      rig.streamer.RunGcodeClick(Moves(1000), 1, start);
      const Lines logged = LoggedAfter(rig.log, "G1 X10 F3000");
      ASSERT_FALSE(logged.empty()) << "vanish " << vanish;
      EXPECT_EQ(logged.back(), "Processing cancelled");
      // The next line, the loss, the end.
      EXPECT_LE(logged.size(), 3u + in_flight) << "vanish " << vanish;
      if (vanish) {
        EXPECT_EQ(logged.front().rfind("ERROR: Connection lost: ", 0), 0u) << logged.front();
      }
      // Only the loss is told, once: no reset happened.
      Lines told;
      for (const std::string& line : logged)
        if (!line.starts_with("G1 ")) told.push_back(line);
      EXPECT_EQ(told.size(), vanish ? 2u : 1u) << (told.empty() ? "" : told.front());
      EXPECT_TRUE(rig.streamer.CommandQueue.Empty());
      EXPECT_FALSE(rig.streamer.StreamActive);
      EXPECT_EQ(rig.progress.position, 0);
      EXPECT_FALSE(rig.com.LinkOpen);
      EXPECT_EQ(rig.toggle.Caption(), ConnectionToggle::OpenCaption());
    }
}

TEST(JobStream, BufferedStreamKeepsWithinTheControllersReceiveBuffer) {
  // Real motion, short moves: the ring loses what does not fit, so every line arriving shows that
  // no more than 127 bytes were ever unanswered.
  LineList job;
  for (int i = 1; i <= 60; ++i) job.Append("G1 X" + FormatDot2(i * 0.01) + " F6000");
  for (const double speed : {1.0, 20.0}) {
    SCOPED_TRACE(speed);
    sim::PtyServerOptions options;
    options.emulator.start_banner = false;
    options.emulator.speed_factor = speed;
    EmulatorRig rig(options);
    rig.Link();
    JobStart start;
    start.streaming = StreamingMode::kBuffered;
    EXPECT_EQ(rig.streamer.RunGcodeClick(job, 1, start), Outcome::kDone);
    Lines expected = job.ToVector();
    expected.insert(expected.end(), kClosing.begin(), kClosing.end());
    EXPECT_EQ(rig.Lines(), expected);
    EXPECT_EQ(rig.server.WithEmulator([](const sim::GrblEmulator& e) { return e.LostBytes(); }),
              0u);
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled"));
    EXPECT_EQ(rig.com.UnansweredLines(), 0u);
  }
}

TEST(JobStream, RunFromALineTravelsToItsStartWithTheBeamOffAndBurnsOnlyFromThere) {
  // A job of the default form, its laser switched on by "LaserON" before: the controller is not
  // in laser mode ($32=0), so a rapid move with the beam on would burn its way across the work.
  const LineList job = {"G21", "S300", "G1 X60 Y80 F3000", "G1 X70 Y80", "G1 X70 Y90"};
  const Lines preamble = {"M5", "G21", "G90", "F3000", "S300", "G0 X70.000 Y80.000", "M3 S300"};
  for (const StreamingMode mode : {StreamingMode::kLineByLine, StreamingMode::kBuffered}) {
    SCOPED_TRACE(mode == StreamingMode::kBuffered ? "buffered" : "line by line");
    sim::PtyServerOptions options;
    options.emulator.start_banner = false;
    options.emulator.speed_factor = 20;  // the travel takes about half a second
    EmulatorRig rig(options);
    rig.Link();
    EXPECT_EQ(rig.manual.LaserOnClick(), Outcome::kDone);
    struct Sample {
      double x, y, power;
    };
    std::vector<Sample> samples;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      samples.push_back(rig.server.WithEmulator([](const sim::GrblEmulator& e) {
        const sim::AxisValues at = e.WorkPosition();
        return Sample{at.x, at.y, e.SpindleOutput()};
      }));
    });
    watch.start(2);
    JobStart start;
    start.streaming = mode;
    EXPECT_EQ(rig.streamer.RunFromLineClick(job, 4, start), Outcome::kDone);
    watch.stop();
    Lines expected = {"S50 M3"};
    expected.insert(expected.end(), preamble.begin(), preamble.end());
    expected.push_back("G1 X70 Y90");
    expected.insert(expected.end(), kClosing.begin(), kClosing.end());
    EXPECT_EQ(rig.Lines(), expected);
    EXPECT_TRUE(LogHolds(rig.log, "Running from line 5 of 5"));
    EXPECT_EQ(rig.progress.maximum, static_cast<int>(expected.size()) - 1);
    EXPECT_EQ(rig.streamer.TakeJobStop(), std::nullopt);
    // The beam burnt only where LaserON had left it, at the work zero, and on the rest of the
    // job from the start point on: never on the way there.
    constexpr double kNear = 1e-3;
    std::size_t on_the_way = 0, burnt_elsewhere = 0, burning = 0;
    for (const Sample& s : samples) {
      const bool at_zero = std::abs(s.x) < kNear && std::abs(s.y) < kNear;
      const bool on_the_rest = std::abs(s.x - 70) < kNear && s.y > 80 - kNear;
      if (s.power > 0 && on_the_rest) ++burning;
      if (s.power > 0 && !at_zero && !on_the_rest) ++burnt_elsewhere;
      if (s.power == 0 && !at_zero && s.x < 70 - kNear && s.y < 80 - kNear && burning == 0)
        ++on_the_way;
    }
    EXPECT_EQ(burnt_elsewhere, 0u);
    EXPECT_GE(on_the_way, 3u);
    EXPECT_GE(burning, 1u);
  }
}

// "Run Gcode" of `job`, stopped with "Emergency Stop" once `line` is logged; true once the stop's
// sequence has ended at the controller (its "$X" received).
bool RunAndStopWhenLogged(EmulatorRig& rig, const LineList& job, const std::string& line) {
  WhenLogged(rig.log, line, [&] { rig.streamer.EmergencyStopClick(); });
  rig.streamer.RunGcodeClick(job, 1);
  rig.log.SetObserver(nullptr);
  const bool ended = rig.server.WaitFor(
      [](const sim::GrblEmulator& e) {
        return !e.ReceivedLines().empty() && e.ReceivedLines().back() == "$X";
      },
      std::chrono::seconds(5));
  rig.Fence();
  return ended;
}

TEST(JobStream, RunFromLineAfterAnEmergencyStopAsksWhenTheResetForgotTheWorkZero) {
  // The zero set with "Zero XY" is a G92 offset: the stop's soft reset clears it, as GRBL does.
  for (const sim::Dialect dialect : {sim::Dialect::kGrbl11, sim::Dialect::kGrbl09}) {
    SCOPED_TRACE(dialect == sim::Dialect::kGrbl11 ? "1.1" : "0.9");
    sim::PtyServerOptions options = test::QuickController();
    options.emulator.dialect = dialect;
    options.bytes_per_second = 11520;
    EmulatorRig rig(options);
    rig.Link();
    rig.exchange.SendManual("G0 X10 Y5");
    EXPECT_EQ(rig.manual.ZeroXYClick(), Outcome::kDone);
    const LineList job = Moves(100);  // inside the work area: nothing else to ask
    ASSERT_TRUE(RunAndStopWhenLogged(rig, job, "G1 X10 F3000"));
    const std::optional<JobStreamer::JobStop> stop = rig.streamer.TakeJobStop();
    ASSERT_TRUE(stop && stop->work_offset);
    EXPECT_NEAR(stop->work_offset->x, 10, 1e-6);
    EXPECT_NEAR(stop->work_offset->y, 5, 1e-6);

    const std::string question = JobStreamer::WorkZeroMovedQuestion({-10, -5, 0}, stop->line);
    Lines asked;
    bool yes = false;
    rig.streamer.SetWorkAreaQuestion([&](const std::string& text) {
      asked.push_back(text);
      return yes;
    });
    const std::size_t sent = rig.Lines().size();
    EXPECT_EQ(rig.streamer.RunFromLineClick(job, stop->line), Outcome::kDone);
    rig.Fence();
    EXPECT_EQ(asked, Lines{question});
    EXPECT_EQ(rig.log.Last(), JobStreamer::kWorkZeroMovedWarning);
    EXPECT_EQ(rig.Lines().size(), sent);

    yes = true;
    EXPECT_EQ(rig.streamer.RunFromLineClick(job, stop->line), Outcome::kDone);
    EXPECT_EQ(asked, (Lines{question, question}));
    EXPECT_TRUE(
        LogHolds(rig.log, "Running from line " + std::to_string(stop->line + 1) + " of 100"));
    Lines after = rig.Lines();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(sent));
    EXPECT_EQ(CountOf(after, "G1 X" + std::to_string(stop->line + 1) + " F3000"), 1u);
    EXPECT_EQ(CountOf(after, "G1 X100 F3000"), 1u);
    EXPECT_EQ(after.back(), kClosing.back());
    EXPECT_EQ(rig.streamer.TakeJobStop(), std::nullopt);

    // That run ended with the page done: no stop is noted any more, and nothing is asked.
    asked.clear();
    EXPECT_EQ(rig.streamer.RunFromLineClick(job, 90), Outcome::kDone);
    EXPECT_TRUE(asked.empty());
  }
}

TEST(JobStream, AnEmergencyStopWithMovesPlannedStopsAtTheLineTheHeadStoodOn) {
  // With motion in time the controller answers lines long before it burns them; the stop's reset
  // throws the planned ones away, so the first line not answered is well past the head.
  for (const sim::Dialect dialect : {sim::Dialect::kGrbl11, sim::Dialect::kGrbl09}) {
    SCOPED_TRACE(dialect == sim::Dialect::kGrbl11 ? "1.1" : "0.9");
    sim::PtyServerOptions options = test::QuickController();
    options.emulator.dialect = dialect;
    options.emulator.instant_motion = false;
    options.emulator.speed_factor = 4;
    EmulatorRig rig(options);
    rig.Link();
    ASSERT_TRUE(RunAndStopWhenLogged(rig, Moves(100), "G1 X40 F3000"));
    const double head =
        rig.server.WithEmulator([](const sim::GrblEmulator& e) { return e.WorkPosition().x; });
    const std::optional<JobStreamer::JobStop> stop = rig.streamer.TakeJobStop();
    ASSERT_TRUE(stop);
    // Line i (0-based) moves from X i to X i + 1; the planner had moves in hand.
    EXPECT_LE(static_cast<double>(stop->line) - 0.05, head);
    EXPECT_LE(head, static_cast<double>(stop->line + 1) + 0.05);
    EXPECT_LT(stop->line + 5, 39u) << "the stop should lie behind the lines answered";
  }
}

struct RecordingHead final : HeadDisplay {
  void ShowHead(std::optional<AxisPosition> work) override { marks.push_back(work); }
  std::vector<std::optional<AxisPosition>> marks;
};

TEST(JobStream, HeadIsShownWhileAJobStreamsOnlyWhenAsked) {
  const std::string zero = PositionCaption(0).toStdString();
  long asked_with_head = 0;
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    sim::PtyServerOptions options;
    options.emulator.start_banner = false;
    options.emulator.speed_factor = 5;
    EmulatorRig rig(options);
    rig.Link();
    RecordingHead head;
    rig.streamer.SetHeadDisplay(&head);
    JobStart start;
    start.show_head = show;
    start.streaming = StreamingMode::kBuffered;
    // About a second of machine time at speed 5: several 100 ms requests.
    rig.streamer.RunGcodeClick({"G1 X4 F1200", "G1 X0"}, 1, start);
    const std::string realtime = rig.server.ReceivedRealtime();
    const auto asked = std::count(realtime.begin(), realtime.end(), '?');
    if (show) {
      asked_with_head = asked;
      EXPECT_GE(asked, 3);
      // The cross followed the head away from the zero and went when the job ended.
      ASSERT_GE(head.marks.size(), 3u);
      EXPECT_TRUE(std::any_of(head.marks.begin(), head.marks.end(),
                              [](const auto& m) { return m && m->x > 0.5; }));
      EXPECT_EQ(head.marks.back(), std::nullopt);
      EXPECT_TRUE(std::any_of(rig.display.machine.begin(), rig.display.machine.end(),
                              [&](const auto& xy) { return xy.first != zero; }));
    } else {
      // Only the reply wait's own request after half a second of quiet.
      EXPECT_LT(asked, asked_with_head / 2);
      EXPECT_TRUE(head.marks.empty());
    }
    // Lines answered and the time while the job ran; nothing once it ended.
    ASSERT_FALSE(rig.progress.texts.empty());
    EXPECT_EQ(rig.progress.texts.front(), "0 / 9 lines, 0:00");
    EXPECT_TRUE(
        std::any_of(rig.progress.texts.begin(), rig.progress.texts.end(),
                    [](const std::string& t) { return t.rfind("9 / 9 lines, 0:0", 0) == 0; }));
    EXPECT_EQ(rig.progress.texts.back(), "");
  }
}

}  // namespace
}  // namespace lumacut
