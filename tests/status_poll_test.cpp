// The status poll and its decoder, over an in-memory device that answers "?" with the next
// report of a script.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "base/line_list.h"
#include "control/status_poll.h"
#include "link/controller_state.h"
#include "link/grbl_com.h"
#include "tests/doubles/displays.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not search the unnamed
// namespace below. Moved in there, it would no longer be picked up and failures would print
// positions less readably.
void PrintTo(const AxisPosition& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

namespace {

using test::LatestCaptions;
using test::RecordingOverrides;

// Wires a real GrblCom and StatusPoller to a device in memory. A test fills `reports`, the poller
// writes "?", and the responder feeds back the next report for the poller to read on a later tick.
class Poll : public ::testing::Test {
 protected:
  Poll() {
    EXPECT_TRUE(com.PortOpen("ttyUSB0"));
    com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
    // Only a write of exactly "?" uses up a report. Once the script is empty the device stays
    // silent, so a further request simply goes unanswered.
    device.SetResponder([this](std::string_view bytes) {
      if (bytes == "?" && !reports.empty()) {
        device.Feed(reports.front() + "\r\n");
        reports.pop_front();
      }
    });
  }

  // Other writes are left out, so the result holds one time stamp for each status request, in the
  // order they were sent.
  std::vector<std::chrono::steady_clock::time_point> RequestTimes() const {
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& write : device.Writes())
      if (write.bytes == "?") times.push_back(write.when);
    return times;
  }

  // Drives the cycle by hand, without the timer.
  void Tick() { poller.TimerStatusTimer(); }

  std::unique_ptr<MemorySerialDevice> owned = std::make_unique<MemorySerialDevice>();
  // Bound before `owned` is moved into `com`. Moving a unique_ptr leaves the object where it is,
  // so the reference stays good, whereas `*owned` is a null dereference from then on.
  MemorySerialDevice& device = *owned;
  LineList log;
  // Members are built in the order they are declared, so `log` has to stand before `com`, and
  // `com`, `log` and `display` before `poller`.
  GrblCom com{log, std::move(owned)};
  LatestCaptions display;
  StatusPoller poller{com, log, display};
  std::deque<std::string> reports;
};

TEST_F(Poll, DecoderReadsBothReportForms) {
  // No report in the table carries -9, so finding this value afterwards proves that the decoder
  // did not write the position.
  const AxisPosition untouched{-9, -9, -9};
  // Since each case starts in Run, kRun with both positions nullopt means the line changed
  // nothing. With WCO one position follows from the other: machine X 1.0 less offset 0.5 gives
  // work X 0.5, and work X 0.5 plus 0.5 gives machine X 1.0. A 1.1 report without any offset shows
  // both as equal. State names belong to their form: Jog counts only with bars, Queue only with
  // commas.
  struct Case {
    const char* line;
    GrblState state;  // from Run
    std::optional<AxisPosition> machine;
    std::optional<AxisPosition> work;
    const char* logged = "";
  } cases[] = {
      // GRBL 0.9
      {"<Idle,MPos:10.000,20.000,0.000,WPos:5.000,20.000,0.000>",
       GrblState::kIdle,
       {{10, 20, 0}},
       {{5, 20, 0}}},
      {"<Run,MPos:1.500,-2.250,3.000,WPos:0.500,-2.250,3.000>",
       GrblState::kRun,
       {{1.5, -2.25, 3}},
       {{0.5, -2.25, 3}}},
      {"<Hold,MPos:1,2,3,WPos:4,5,6>", GrblState::kHold, {{1, 2, 3}}, {{4, 5, 6}}},
      {"<Queue,MPos:1,2,3,WPos:4,5,6>", GrblState::kHold, {{1, 2, 3}}, {{4, 5, 6}}},
      {"<Alarm,MPos:1,2,3>", GrblState::kAlarm, {{1, 2, 3}}, std::nullopt},
      {"<Zero,WPos:7,8,9,MPos:1,2,3>", GrblState::kZero, {{1, 2, 3}}, {{7, 8, 9}}},
      {"<Run,mpos:1,abc,3>", GrblState::kRun, {{1, 0, 3}}, std::nullopt},
      {"<Run,MPos:1,2>", GrblState::kRun, {{1, 2, 0}}, std::nullopt},
      {"<Jog,MPos:1,2,3>", GrblState::kRun, std::nullopt, std::nullopt},
      {"<idle,MPos:1,2,3>", GrblState::kRun, std::nullopt, std::nullopt},
      {"<Idle>", GrblState::kRun, std::nullopt, std::nullopt},
      // GRBL 1.1
      {"<Idle|MPos:1.000,2.000,0.000|FS:0,0|WCO:0.500,0.000,0.000>",
       GrblState::kIdle,
       {{1, 2, 0}},
       {{0.5, 2, 0}}},
      {"<Run|WPos:0.500,2.000,0.000|FS:500,0|WCO:0.500,0.000,0.000>",
       GrblState::kRun,
       {{1, 2, 0}},
       {{0.5, 2, 0}}},
      {"<Jog|MPos:1.000,2.000,3.000|FS:0,0>", GrblState::kRun, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Home|MPos:1,2,3|FS:0,0>", GrblState::kRun, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Hold:0|MPos:1,2,3|FS:0,0>", GrblState::kHold, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Hold:1|MPos:1,2,3|FS:0,0>", GrblState::kHold, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Door:2|MPos:1,2,3|FS:0,0>", GrblState::kHold, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Alarm|MPos:1,2,3|FS:0,0>", GrblState::kAlarm, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Check|MPos:1,2,3|FS:0,0>", GrblState::kIdle, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Sleep|MPos:1,2,3|FS:0,0>", GrblState::kIdle, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Run|MPos:1,2,3,4|FS:0,0>", GrblState::kRun, {{1, 2, 3}}, {{1, 2, 3}}},
      {"<Queue|MPos:1,2,3|FS:0,0>", GrblState::kRun, std::nullopt, std::nullopt},
      {"<Idle:1|MPos:1,2,3|FS:0,0>", GrblState::kRun, std::nullopt, std::nullopt},
      // Not reports
      {"#Timeout", GrblState::kRun, std::nullopt, std::nullopt},
      {"ok", GrblState::kRun, std::nullopt, std::nullopt},
      {"", GrblState::kRun, std::nullopt, std::nullopt},
      {"<Idle,MPos:1", GrblState::kRun, std::nullopt, std::nullopt},
      {"Idle,MPos:1,2,3>", GrblState::kRun, std::nullopt, std::nullopt, "Error"},
      {"ok<Idle|MPos:1,2,3|FS:0,0>", GrblState::kRun, std::nullopt, std::nullopt, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts from its own poller: a work offset would carry over.
    StatusPoller fresh{com, log, display};
    com.ControllerState = GrblState::kRun;
    fresh.MachinePos = fresh.WorkPos = untouched;
    display.machine.reset();
    display.work.reset();
    log.Clear();
    // The timer must be running before the report is decoded, or the check below could not show
    // that a resting state stops it.
    fresh.StartPolling();

    fresh.DecodeStatusReport(c.line);

    EXPECT_EQ(com.ControllerState, c.state);
    EXPECT_EQ(fresh.MachinePos, c.machine.value_or(untouched));
    EXPECT_EQ(fresh.WorkPos, c.work.value_or(untouched));
    // The display has to be told exactly when a position was decoded; a line that is ignored must
    // not refresh the captions either.
    EXPECT_EQ(display.machine.has_value(), c.machine.has_value());
    EXPECT_EQ(display.work.has_value(), c.work.has_value());
    if (c.machine) {
      EXPECT_EQ(display.machine->first, PositionCaption(c.machine->x).toStdString());
      EXPECT_EQ(display.machine->second, PositionCaption(c.machine->y).toStdString());
    }
    if (c.work) {
      EXPECT_EQ(display.work->first, PositionCaption(c.work->x).toStdString());
      EXPECT_EQ(display.work->second, PositionCaption(c.work->y).toStdString());
    }
    // JoinedText ends each line with a line feed, so an expected entry gets one too, and no entry
    // means an empty text.
    EXPECT_EQ(log.JoinedText(), *c.logged ? std::string(c.logged) + "\n" : "");
    // Idle and Zero end the polling. Hold and Alarm do not, so the poll can notice when the
    // machine leaves them. Check and Sleep are decoded as Idle and therefore stop the timer as
    // well.
    const bool resting = c.state == GrblState::kIdle || c.state == GrblState::kZero;
    EXPECT_EQ(fresh.TimerStatus.isActive(), !resting);
    fresh.StopPolling();
  }
}

// The offset (1,2,0) from the first report serves the two that lack one: machine (6,6,0) less the
// offset gives work (5,4,0), and work (1,1,1) plus the offset gives machine (2,3,1). Forgetting it
// between reports would make the work position jump.
TEST_F(Poll, WorkOffsetIsKeptForReportsWithoutOne) {
  poller.DecodeStatusReport("<Run|MPos:5.000,5.000,0.000|FS:0,0|WCO:1.000,2.000,0.000>");
  poller.DecodeStatusReport("<Run|MPos:6.000,6.000,0.000|FS:0,0|Ov:100,100,100>");
  EXPECT_EQ(poller.WorkPos, (AxisPosition{5, 4, 0}));
  poller.DecodeStatusReport("<Run|WPos:1.000,1.000,1.000|FS:0,0>");
  EXPECT_EQ(poller.MachinePos, (AxisPosition{2, 3, 1}));
  EXPECT_EQ(poller.WorkOffset(), (AxisPosition{1, 2, 0}));
}

TEST(StatusReport, FieldsOfBothForms) {
  EXPECT_EQ(ParseStatusReport("<Run|WPos:1.000,1.000,1.000|FS:0,0>").fields,
            (std::vector<std::string>{"Run", "WPos:1.000,1.000,1.000", "FS:0,0"}));
  // The comma form is cut at colons as well as commas: the state, then a label and three numbers
  // for each position, 1 + 4 + 4 = 9. In the bar form a label and its numbers stay together as one
  // field.
  EXPECT_EQ(ParseStatusReport("<Run,MPos:1,2,3,WPos:1,2,3>").fields.size(), 9u);
}

// Laser power is the second number of FS, so `FS:300,550` gives 550, and a plain F field gives
// none. One bad value discards all three overrides, yet the power in the same report is still
// read.
TEST(StatusReport, OverridesAndLaserPowerOfA11Report) {
  struct Case {
    const char* line;
    std::optional<Overrides> overrides;
    std::optional<double> power;
  } cases[] = {
      {"<Run|MPos:1.000,0.000,0.000|FS:300,550|Ov:90,100,110|A:S>", Overrides{90, 100, 110}, 550},
      {"<Hold:0|MPos:1.000,0.000,0.000|FS:0,0>", std::nullopt, 0},
      {"<Idle|MPos:1.000,0.000,0.000|F:0|Ov:100,25,200>", Overrides{100, 25, 200}, std::nullopt},
      // Values no override can take are no Ov: field.
      {"<Run|MPos:1.000,0.000,0.000|FS:1,2|Ov:0,100,100>", std::nullopt, 2},
      {"<Run|MPos:1.000,0.000,0.000|FS:1,3|Ov:100,100.5,100>", std::nullopt, 3},
      {"<Run,MPos:1.000,0.000,0.000,WPos:1.000,0.000,0.000>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const StatusReport report = ParseStatusReport(c.line);
    EXPECT_EQ(report.overrides, c.overrides);
    EXPECT_EQ(report.laser_power, c.power);
  }
}

TEST_F(Poll, OverridesAreShownWhenTheyChangeAndGoBackTo100AfterAReset) {
  RecordingOverrides overrides;
  // A second poller on the same link, with a display that records each call, so that repeated
  // calls with unchanged values would show up.
  StatusPoller watching{com, log, overrides};
  watching.DecodeStatusReport("<Run|MPos:0.000,0.000,0.000|FS:0,0|Ov:90,100,110>");
  watching.DecodeStatusReport("<Run|MPos:0.000,0.000,0.000|FS:0,0>");
  watching.DecodeStatusReport("<Run|MPos:0.000,0.000,0.000|FS:0,0|Ov:90,100,110>");
  EXPECT_EQ(watching.LastOverrides(), (Overrides{90, 100, 110}));
  // The start-up banner comes in through the link, not the decoder. The poller acts on it at the
  // next report, even though that report has no Ov field.
  device.Feed("\r\nGrbl 1.1h ['$' for help]\r\n");
  com.ProcessInput();
  watching.DecodeStatusReport("<Idle|MPos:0.000,0.000,0.000|FS:0,0>");
  EXPECT_EQ(watching.LastOverrides(), Overrides{});
  // Four reports lead to just two calls: the one without Ov and the repeat of the same values are
  // not shown again.
  EXPECT_EQ(overrides.shown, (std::vector<Overrides>{{90, 100, 110}, {}}));
}

// One number out of range, or not a number, voids the whole report, whether it stands in MPos,
// WPos or WCO. The state is dropped with it: these lines say Idle, but the controller stays in
// Run.
TEST_F(Poll, ReportsWithImpossiblePositionsAreIgnoredAndLoggedOnce) {
  poller.DecodeStatusReport("<Run|MPos:1.000,2.000,0.000|FS:0,0>");
  // Clears what the good report showed, so that any caption found in the loop must come from a
  // rejected one.
  display.machine.reset();
  const char* impossible[] = {
      "<Idle|MPos:1e308,nan,0.000|FS:0,0>", "<Idle|MPos:-5000,1e20,0|FS:0,0>",
      "<Idle|MPos:100000.001,0,0|FS:0,0>",  "<Idle|MPos:0,0,0|FS:0,0|WCO:0,-1e300,0>",
      "<Idle,MPos:0,0,0,WPos:0,200000,0>",
  };
  for (const char* line : impossible) {
    SCOPED_TRACE(line);
    poller.DecodeStatusReport(line);
    EXPECT_EQ(poller.MachinePos, (AxisPosition{1, 2, 0}));
    EXPECT_EQ(com.ControllerState, GrblState::kRun);
    EXPECT_FALSE(display.machine.has_value());
  }
  // Five bad reports leave a single entry quoting the first. At a poll every 50 ms, an entry for
  // each would flood the log.
  EXPECT_EQ(log.ToVector(),
            (std::vector<std::string>{std::string(StatusPoller::kImplausibleReportLine) +
                                      impossible[0]}));
  // The edge of the range still counts.
  poller.DecodeStatusReport("<Idle|MPos:-100000,100000,0|FS:0,0>");
  // The limit itself is allowed: 100000 passes here, while 100000.001 was rejected above.
  EXPECT_EQ(poller.MachinePos, (AxisPosition{-100000, 100000, 0}));
}

// Before the emergency stop resets the controller it waits for the head to stop: a reset while it
// still slows down aborts the cycle and locks the machine.
TEST(HoldWatch, TheHeadHasStoppedWhenTheControllerSaysSoOrStopsMoving) {
  // Hold:0 and Idle settle it with one report. Hold:1 means not yet, even when the position
  // repeats. The comma form has no such digit, so there two Hold reports in a row must give the
  // same position: 1.0 then 1.3 is still moving, 1.3 twice is stopped.
  struct Case {
    const char* reports[3];
    bool stopped;  // after the last of them
  } cases[] = {
      {{"<Hold:1|MPos:1.000,0.000,0.000|FS:100,0>", "<Hold:0|MPos:1.200,0.000,0.000|FS:0,0>"},
       true},
      {{"<Hold:1|MPos:1.000,0.000,0.000|FS:100,0>", "<Hold:1|MPos:1.000,0.000,0.000|FS:0,0>"},
       false},
      {{"<Hold,MPos:1.000,0.000,0.000,WPos:1.000,0.000,0.000>",
        "<Hold,MPos:1.300,0.000,0.000,WPos:1.300,0.000,0.000>"},
       false},
      {{"<Hold,MPos:1.300,0.000,0.000,WPos:1.300,0.000,0.000>",
        "<Hold,MPos:1.300,0.000,0.000,WPos:1.300,0.000,0.000>"},
       true},
      // A run between two holds at the same place says nothing about the second.
      {{"<Hold,MPos:1.3,0,0,WPos:1.3,0,0>", "<Run,MPos:1.3,0,0,WPos:1.3,0,0>",
        "<Hold,MPos:1.3,0,0,WPos:1.3,0,0>"},
       false},
      {{"<Idle,MPos:1.300,0.000,0.000,WPos:1.300,0.000,0.000>"}, true},
      {{"<Idle|MPos:1.300,0.000,0.000|FS:0,0>"}, true},
      {{"ok", "garbage"}, false},
  };
  for (const Case& c : cases) {
    // The watch remembers the previous report, so each case needs a new one.
    HoldWatch watch;
    bool stopped = false;
    // Cases with fewer than three reports leave the other pointers null, and those are skipped.
    // Only the answer to the last report is kept.
    for (const char* report : c.reports)
      if (report) stopped = watch.Stopped(report);
    EXPECT_EQ(stopped, c.stopped) << c.reports[0];
  }
}

// Three digits is a minimum: 1234.5 keeps all four, without a group separator, and a minus sign
// comes on top, as in -001.50. A value that rounds to zero loses its sign, so -0.001 does not
// flicker between 000.00 and -000.00.
TEST(PositionCaption, ThreeDigitsTwoDecimalsInTheUsersLocale) {
  // Passing the locale keeps the expected texts independent of the settings of the computer that
  // runs the test.
  const QLocale c = QLocale::c();
  EXPECT_EQ(PositionCaption(-1.5, c).toStdString(), "-001.50");
  EXPECT_EQ(PositionCaption(123.456, c).toStdString(), "123.46");
  EXPECT_EQ(PositionCaption(0, c).toStdString(), "000.00");
  EXPECT_EQ(PositionCaption(-0.001, c).toStdString(), "000.00");
  EXPECT_EQ(PositionCaption(1234.5, c).toStdString(), "1234.50");
  EXPECT_EQ(PositionCaption(12.5, QLocale(QLocale::German)).toStdString(), "012,50");
}

TEST_F(Poll, CycleSendsOnEverySecondTickAndReadsOnTheNext) {
  reports = {"<Run,MPos:1,2,3,WPos:1,2,3>", "<Run,MPos:4,5,6,WPos:4,5,6>"};
  poller.StartPolling();
  // Only the timer is stopped, not the polling, so the cycle stays at its start and the ticks
  // below are the only ones.
  poller.TimerStatus.stop();
  Tick();
  EXPECT_TRUE(device.Writes().empty());
  Tick();
  EXPECT_EQ(device.WrittenBytes(), "?");
  EXPECT_EQ(device.ClearCount(), 0) << "the poll leaves the input to the link's reader";
  // The read has a tick to itself: the answer is taken and no new request goes out, so there is
  // never more than one reply outstanding.
  Tick();
  EXPECT_EQ(poller.MachinePos, (AxisPosition{1, 2, 3}));
  EXPECT_EQ(device.WrittenBytes(), "?");
  Tick();
  Tick();
  EXPECT_EQ(device.WrittenBytes(), "??");
  EXPECT_EQ(poller.MachinePos, (AxisPosition{4, 5, 6}));
  // Tick 5 was a read, and the step is back at 1, which makes the next tick a request. The empty
  // tick occurs only once, after the start.
  EXPECT_EQ(poller.PollStep, 1);
}

// Only a change of state is logged. The second Alarm is silent, but the one after Run is logged
// again. Queue and Hold:0 both decode to the hold state already entered, so seven reports give
// three lines.
TEST_F(Poll, StateLinesAreLoggedOnEnteringAlarmOrHold) {
  reports = {"<Alarm,MPos:0,0,0>",        "<Alarm,MPos:0,0,0>", "<Run,MPos:0,0,0>",
             "<Alarm,MPos:0,0,0>",        "<Hold,MPos:0,0,0>",  "<Queue,MPos:0,0,0>",
             "<Hold:0|MPos:0,0,0|FS:0,0>"};
  poller.StartPolling();
  poller.TimerStatus.stop();
  // Uses up the empty first tick; after that each pair in the loop is one request and one read,
  // seven pairs for seven reports.
  Tick();
  for (std::size_t i = 0; i < 7; ++i) {
    Tick();
    Tick();
  }
  EXPECT_EQ(log.ToVector(), (std::vector<std::string>{
                                "ALARM state, reset machine and perform home cycle",
                                "ALARM state, reset machine and perform home cycle",
                                "HOLD state, press CONTINUE or click READY panel",
                            }));
}

TEST_F(Poll, TimerRequestsOnTheSecondTickThenEveryFiftyMillisecondsUntilIdle) {
  for (int i = 0; i < 6; ++i) reports.push_back("<Run,MPos:1,2,3,WPos:1,2,3>");
  reports.push_back("<Idle,MPos:9,9,9,WPos:9,9,9>");
  const auto start = std::chrono::steady_clock::now();
  poller.StartPolling();
  // Requests fall at about 50, 100 and so on up to 350 ms, and the idle report is read around 375.
  // Waiting until 480 leaves time for an eighth request, due at 400, to show itself if the timer
  // had not stopped.
  com.WaitMs(480);
  const auto times = RequestTimes();
  // Has to be an ASSERT, because the lines below index `times` and would read past the end of an
  // empty list.
  ASSERT_EQ(times.size(), 7u) << "no request after the idle report";
  EXPECT_FALSE(poller.TimerStatus.isActive());
  EXPECT_EQ(poller.MachinePos, (AxisPosition{9, 9, 9}));
  auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
  EXPECT_GE(ms(times[0] - start), 49.0);
  EXPECT_LT(ms(times[0] - start), 70.0);
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(ms(times[i] - times[i - 1]));
  std::sort(gaps.begin(), gaps.end());
  // The middle of the six sorted gaps is checked rather than each one, so a single late tick on a
  // busy computer does not fail the test.
  EXPECT_NEAR(gaps[gaps.size() / 2], 50.0, 3.0);
}

TEST_F(Poll, StopPollingDiscardsTheReplyStillOnItsWay) {
  poller.StartPolling();
  // Plays a reply that arrives 10 ms after polling is told to stop, so StopPolling has to keep the
  // event loop running long enough to receive it.
  QTimer::singleShot(10, [this] { device.Feed("<Run,MPos:1,2,3>\r\n"); });
  poller.StopPolling();
  EXPECT_FALSE(poller.TimerStatus.isActive());
  std::string reply;
  // Had StopPolling merely cleared the input and returned, the line would turn up within these 20
  // ms and be taken for the answer to somebody else's command.
  com.LinkReceive(20, reply);
  EXPECT_EQ(reply, "#Timeout");
}

}  // namespace
}  // namespace lumacut
