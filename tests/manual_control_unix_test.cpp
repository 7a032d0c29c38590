// The manual controls end to end: what each sends to the emulator on the pseudo-terminal, in
// which order, and where the jog target goes.
#include <gtest/gtest.h>

#include <cmath>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "control/running_job.h"
#include "control/status_report.h"
#include "emulator_rig_unix.h"
#include "link/controller_state.h"

namespace lumacut {
namespace {

using test::EmulatorRig;
using test::LogHolds;
using Lines = std::vector<std::string>;

class Manual : public ::testing::Test {
 protected:
  void SetUp() override { rig.Link(); }
  // What the controller received since the last call.
  Lines Sent() {
    rig.Fence();
    Lines lines = rig.Lines();
    Lines fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return fresh;
  }

  EmulatorRig rig;
  std::size_t seen_ = 0;
};

TEST_F(Manual, JogStepsFromTheTargetWithTheLaserAtZero) {
  EXPECT_EQ(rig.manual.JogClick(0), Outcome::kDone);
  EXPECT_EQ(Sent(), (Lines{"S0 M3", "F800", "G0 G53 X0.00 Y1.00", "M5"}));
  struct Step {
    int arrow;
    const char* move;
  } steps[] = {{3, "G0 G53 X1.00 Y1.00"}, {1, "G0 G53 X1.00 Y0.00"}, {2, "G0 G53 X0.00 Y0.00"}};
  rig.controls.travel = 1200.5;  // rounded half to even
  for (const Step& s : steps) {
    rig.manual.JogClick(s.arrow);
    EXPECT_EQ(Sent(), (Lines{"S0 M3", "F1200", s.move, "M5"})) << s.arrow;
  }
  // The step is read when it is used.
  rig.controls.step = 0.3;
  rig.manual.JogClick(3);
  EXPECT_EQ(Sent()[2], "G0 G53 X0.30 Y0.00");
  EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.MachinePosition(); }),
            (sim::AxisValues{0.3, 0, 0}));
}

TEST_F(Manual, GotoHomeAndTheWorkZeros) {
  rig.controls.px = -5;
  rig.controls.py = 2.25;
  rig.manual.GotoClick();
  EXPECT_EQ(Sent(), (Lines{"F800", "S0 M3", "G0 G53 X-5.00 Y2.25", "M5"}));
  EXPECT_EQ(rig.manual.JogTarget.X, -5);
  EXPECT_EQ(rig.manual.JogTarget.Y, 2.25);

  // The zeros take the position of the last status report.
  rig.poller.MachinePos = {37.5, 4, 0};
  rig.log.Clear();
  rig.manual.ZeroXClick();
  EXPECT_EQ(rig.log.ToVector(), (Lines{"", "Manual Work/part X zero", "G92 X0"}));
  EXPECT_EQ(Sent(), Lines{"G92 X0"});
  EXPECT_EQ(rig.manual.JogTarget.X, 37.5);
  EXPECT_EQ(rig.manual.JogTarget.Y, 2.25);
  rig.manual.JogClick(3);
  EXPECT_EQ(Sent()[2], "G0 G53 X38.50 Y2.25");

  rig.poller.MachinePos = {10, 20, 0};
  rig.log.Clear();
  rig.manual.ZeroXYClick();
  EXPECT_EQ(rig.log.ToVector(), (Lines{"", "Manual Work/part X zero", "G92 X0", "",
                                       "Manual Work/part Y zero", "G92 Y0"}));
  EXPECT_EQ(Sent(), (Lines{"G92 X0", "G92 Y0"}));

  // Home goes to the machine zero and leaves the target where it was.
  rig.manual.HomeClick();
  EXPECT_EQ(Sent(), (Lines{"F800", "S0 M3", "G0 G53 X0.00 Y0.00", "M5"}));
  rig.manual.JogClick(3);
  EXPECT_EQ(Sent()[2], "G0 G53 X11.00 Y20.00");
}

TEST_F(Manual, LaserLinesFollowThePowerBox) {
  struct Case {
    double power;
    const char* line;
  } cases[] = {{0, "S0 M3"}, {5, "S50 M3"}, {100, "S1000 M3"}, {0.25, "S2 M3"}};
  for (const Case& c : cases) {
    rig.controls.power = c.power;
    EXPECT_EQ(rig.manual.LaserOnClick(), Outcome::kDone);
    EXPECT_EQ(Sent(), Lines{c.line}) << c.power;
  }
  rig.manual.LaserOffClick();
  EXPECT_EQ(Sent(), Lines{"M5"});
  EXPECT_FALSE(rig.poller.TimerStatus.isActive());  // the laser lines leave the poll alone
}

TEST_F(Manual, AlarmStateDropsTheMoveButNotTheLaserLines) {
  rig.com.ControllerState = GrblState::kAlarm;
  rig.manual.JogClick(0);
  EXPECT_EQ(Sent(), (Lines{"S0 M3", "F800", "M5"}));
  EXPECT_EQ(rig.log.ToVector(), (Lines{"Jog to X 0.00 Y 1.00 (machine coordinates, from the last "
                                       "target)",
                                       "ALARM state, command ignored."}));
  EXPECT_EQ(rig.manual.JogTarget.Y, 1);
}

TEST_F(Manual, ClosedPortRefusesEveryControl) {
  rig.com.PortClose();
  rig.com.MachineLinked = false;
  rig.controls.px = 3;
  ManualControl& m = rig.manual;
  const std::function<Outcome()> controls[] = {
      [&] { return m.JogClick(0); },    [&] { return m.GotoClick(); },
      [&] { return m.HomeClick(); },    [&] { return m.ZeroXClick(); },
      [&] { return m.ZeroYClick(); },   [&] { return m.ZeroXYClick(); },
      [&] { return m.LaserOnClick(); }, [&] { return m.LaserOffClick(); },
  };
  for (const auto& control : controls) EXPECT_EQ(control(), Outcome::kConnectFirst);
  EXPECT_EQ(m.JogTarget.X, 0);
  EXPECT_EQ(m.JogTarget.Y, 0);
  EXPECT_TRUE(rig.log.Empty());
  EXPECT_TRUE(rig.Lines().empty());
}

// Timed motion: every control returns once its last reply has come, the labels follow the head
// during the move and show where it stopped, and the poll ends on Idle. Rapid moves run at the
// emulator's 500 mm/min, times `speed`.
TEST(ManualTimed, EveryControlReturnsWithTheHeadShownWhereItStopped) {
  using Clock = std::chrono::steady_clock;
  constexpr double kRapidMmPerS = 500.0 / 60.0;
  struct Case {
    const char* name;
    double speed;
    double seconds;  // of the move
    // Runs the control for a move of `mm`; returns the machine position it ends at.
    std::function<sim::AxisValues(EmulatorRig&, double mm)> control;
  };
  const auto jog = [](EmulatorRig& rig, double mm) {
    rig.controls.step = mm;
    rig.manual.JogClick(3);
    return sim::AxisValues{mm, 0, 0};
  };
  const auto go_to = [](EmulatorRig& rig, double mm) {
    rig.controls.px = mm;
    rig.controls.py = mm / 2;
    rig.manual.GotoClick();
    return sim::AxisValues{mm, mm / 2, 0};
  };
  const auto home = [](EmulatorRig& rig, double mm) {
    rig.controls.step = mm;
    rig.manual.JogClick(0);
    rig.manual.HomeClick();
    return sim::AxisValues{0, 0, 0};
  };
  const Case cases[] = {
      {"jog", 1, 0.2, jog},   {"jog", 20, 0.2, jog},    {"goto", 1, 0.2, go_to},
      {"goto", 1, 3, go_to},  {"goto", 20, 0.2, go_to}, {"goto", 20, 3, go_to},
      {"home", 1, 0.2, home}, {"home", 20, 0.2, home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at speed " + std::to_string(c.speed) + ", " +
                 std::to_string(c.seconds) + " s");
    sim::PtyServerOptions options;
    options.emulator.speed_factor = c.speed;
    options.emulator.start_banner = false;
    EmulatorRig rig(options);
    rig.Link();
    // A control that hangs is cut off by closing the port.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      hung = true;
      rig.com.PortClose();
    });
    watchdog.start(static_cast<int>(c.seconds * 2000) + 5000);
    const double mm = c.seconds * kRapidMmPerS * c.speed;
    const Clock::time_point start = Clock::now();
    const sim::AxisValues end = c.control(rig, mm);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    watchdog.stop();
    ASSERT_FALSE(hung);
    // The laser-off waits for the move's end, so the control returns after it (home moves twice).
    EXPECT_GE(took, c.seconds * 0.9);
    EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.StateWord(); }), "Idle");
    ASSERT_TRUE(test::TurnUntil([&] { return !rig.poller.TimerStatus.isActive(); }));
    EXPECT_EQ(rig.com.ControllerState, GrblState::kIdle);
    const std::pair<std::string, std::string> final_captions = {
        PositionCaption(end.x).toStdString(), PositionCaption(end.y).toStdString()};
    ASSERT_FALSE(rig.display.machine.empty());
    EXPECT_EQ(rig.display.machine.back(), final_captions);
    // Somewhere on the way: none of the places where the head rested.
    auto captions = [](double x, double y) {
      return std::pair{PositionCaption(x).toStdString(), PositionCaption(y).toStdString()};
    };
    const std::pair<std::string, std::string> rests[] = {captions(0, 0), final_captions,
                                                         captions(0, mm)};
    const bool followed =
        std::any_of(rig.display.machine.begin(), rig.display.machine.end(), [&](const auto& shown) {
          return std::find(std::begin(rests), std::end(rests), shown) == std::end(rests);
        });
    EXPECT_TRUE(followed);
    EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.SpindleOn(); }), false);
  }
}

sim::PtyServerOptions TimedController(sim::Dialect dialect, double speed) {
  sim::PtyServerOptions options;
  options.emulator.dialect = dialect;
  options.emulator.speed_factor = speed;
  options.emulator.start_banner = false;
  return options;
}

sim::AxisValues HeadOf(EmulatorRig& rig) {
  return rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.MachinePosition(); });
}

bool StandsIdle(EmulatorRig& rig) {
  return rig.server.WaitFor(
      [](const sim::GrblEmulator& e) { return e.State() == sim::MachineState::kIdle; },
      std::chrono::seconds(10));
}

// Goto, a job stopped part way by the emergency stop, then each arrow, with timed motion: the
// described jog steps from the last target (the head goes back there), the jog from the head
// steps from where the job left it; the log says where each jog goes.
TEST(ManualTimed, EachArrowAfterAStoppedJobInBothChoices) {
  for (const JogMode mode : {JogMode::kFromTarget, JogMode::kFromHead}) {
    const bool from_head = mode == JogMode::kFromHead;
    SCOPED_TRACE(from_head ? "from the head" : "from the last target");
    EmulatorRig rig(TimedController(sim::Dialect::kGrbl11, 10));
    rig.Link();
    rig.controls.jog = mode;
    rig.controls.px = 10;
    rig.controls.py = 5;
    rig.manual.GotoClick();
    ASSERT_TRUE(StandsIdle(rig));
    EXPECT_EQ(HeadOf(rig), (sim::AxisValues{10, 5, 0}));

    const LineList job = {"G1 X30 Y5 F300", "G1 X40 Y5", "G1 X50 Y5"};
    // The closing lines' "M3" waits for the moves to end: the head is on its way to X 30.
    test::WhenLogged(rig.log, "M3",
                     [&] { QTimer::singleShot(150, [&] { rig.streamer.EmergencyStopClick(); }); });
    rig.streamer.RunGcodeClick(job, 1);
    rig.log.SetObserver(nullptr);
    ASSERT_TRUE(StandsIdle(rig));
    rig.Fence();  // the unlock has arrived
    const sim::AxisValues stopped = HeadOf(rig);
    ASSERT_GT(stopped.x, 10.5);
    ASSERT_LT(stopped.x, 29.5);

    struct Step {
      int arrow;
      double dx, dy;
      const char* line;  // the jog line from the head
    } steps[] = {{0, 0, 1, "$J=G91 G21 Y1.00 F800"},
                 {1, 0, -1, "$J=G91 G21 Y-1.00 F800"},
                 {2, -1, 0, "$J=G91 G21 X-1.00 F800"},
                 {3, 1, 0, "$J=G91 G21 X1.00 F800"}};
    // A jog from the head steps from where the report put it, to the thousandth; the log rounds
    // that reported position again, so 17.5449 reads 17.55 (reported 17.545), not 17.54.
    auto reported = [](double mm) { return std::round(mm * 1000.0) / 1000.0; };
    sim::AxisValues expected =
        from_head ? sim::AxisValues{reported(stopped.x), reported(stopped.y), reported(stopped.z)}
                  : sim::AxisValues{10, 5, 0};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.arrow);
      const sim::AxisValues from = HeadOf(rig);
      const std::size_t before = rig.Lines().size();
      rig.log.Clear();
      EXPECT_EQ(rig.manual.JogClick(step.arrow), Outcome::kDone);
      ASSERT_TRUE(StandsIdle(rig));
      expected.x += step.dx;
      expected.y += step.dy;
      const sim::AxisValues head = HeadOf(rig);
      EXPECT_NEAR(head.x, expected.x, 1e-3);
      EXPECT_NEAR(head.y, expected.y, 1e-3);
      rig.Fence();
      const Lines all = rig.Lines();
      const Lines sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      const std::string to = "X " + FormatDot2(expected.x) + " Y " + FormatDot2(expected.y);
      if (from_head) {
        EXPECT_EQ(sent, Lines{step.line});
        EXPECT_EQ(rig.log.At(0), "Jog to " + to + " (machine coordinates, from the head at X " +
                                     FormatDot2(reported(from.x)) + " Y " +
                                     FormatDot2(reported(from.y)) + ")");
      } else {
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[2], "G0 G53 X" + FormatDot2(expected.x) + " Y" + FormatDot2(expected.y));
        EXPECT_EQ(rig.log.At(0), "Jog to " + to + " (machine coordinates, from the last target)");
      }
      // From the head as its report gave it, in thousandths.
      EXPECT_NEAR(rig.manual.JogTarget.X, expected.x, 1e-3);
      EXPECT_NEAR(rig.manual.JogTarget.Y, expected.y, 1e-3);
    }
    EXPECT_FALSE(LogHolds(rig.log, "Processing cancelled")) << rig.log.JoinedText();
  }
}

// A jog clicked while the one before still runs steps from that one's end, as GRBL plans it; the
// emergency stop cancels a running jog (0x85) before its hold, and the head stops without an alarm.
TEST(ManualTimed, JogsFromTheHeadQueueAndTheEmergencyStopCancelsThem) {
  EmulatorRig rig(TimedController(sim::Dialect::kGrbl11, 1));
  rig.Link();
  rig.controls.jog = JogMode::kFromHead;
  rig.controls.step = 5;
  rig.manual.JogClick(3);
  rig.manual.JogClick(3);
  EXPECT_EQ(rig.log.At(rig.log.Count() - 2),
            "Jog to X 10.00 Y 0.00 (machine coordinates, from the last jog's end)");
  ASSERT_TRUE(StandsIdle(rig));
  EXPECT_NEAR(HeadOf(rig).x, 10, 1e-3);

  rig.controls.step = 10;
  rig.manual.JogClick(0);
  EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.StateWord(); }), "Jog");
  rig.log.Clear();
  EXPECT_EQ(rig.streamer.EmergencyStopClick(), Outcome::kDone);
  EXPECT_EQ(rig.RealtimeWithoutRequests().substr(0, 2), "\x85!");
  ASSERT_TRUE(StandsIdle(rig));
  const sim::AxisValues head = HeadOf(rig);
  EXPECT_GT(head.y, 0.0);
  EXPECT_LT(head.y, 10.0);
  EXPECT_FALSE(LogHolds(rig.log, "ALARM:3")) << rig.log.JoinedText();
}

// GRBL 0.9 knows no "$J=": the jog from the head is refused with a line in the log, nothing sent.
TEST(ManualTimed, JogFromTheHeadIsRefusedOnGrbl09) {
  EmulatorRig rig(TimedController(sim::Dialect::kGrbl09, 20));
  rig.Link();
  rig.controls.jog = JogMode::kFromHead;
  EXPECT_EQ(rig.manual.JogClick(0), Outcome::kDone);
  EXPECT_EQ(rig.log.ToVector(), Lines{std::string(kJogNeedsGrbl11Warning)});
  rig.Fence();
  EXPECT_TRUE(rig.Lines().empty());
  EXPECT_EQ(rig.manual.JogTarget.Y, 0);
}

}  // namespace
}  // namespace lumacut
