// The GRBL emulator against what stock 0.9j and 1.1h firmware put on the wire. Time is simulated:
// each test moves its own clock, so nothing here waits for real time.
#include "model/grbl_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace lumacut::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One emulator with its own clock.
class Board {
 public:
  explicit Board(Dialect dialect, EmulatorOptions options = {})
      : emulator_(With(dialect, options)) {
    emulator_.Advance(now_);
  }
  // Sends bytes and returns what came back at once.
  std::string Send(std::string_view bytes) {
    emulator_.Receive(bytes, now_);
    return emulator_.TakeOutput();
  }
  std::string Line(const std::string& line) { return Send(line + "\r"); }
  // Lets simulated time pass and returns what came back meanwhile.
  std::string Wait(Clock::duration d) {
    now_ += d;
    emulator_.Advance(now_);
    return emulator_.TakeOutput();
  }
  GrblEmulator& operator*() { return emulator_; }
  GrblEmulator* operator->() { return &emulator_; }
  Clock::time_point now() const { return now_; }

 private:
  static EmulatorOptions With(Dialect dialect, EmulatorOptions options) {
    options.dialect = dialect;
    return options;
  }
  Clock::time_point now_{std::chrono::hours(1)};
  GrblEmulator emulator_;
};

EmulatorOptions Quiet() {
  EmulatorOptions options;
  options.start_banner = false;
  return options;
}

// For tests about something else than acceleration: moves reach their speed within microseconds.
void Stiff(Board& board) {
  for (const char* axis : {"$120", "$121", "$122"}) board.Line(std::string(axis) + "=1000000");
}

// Within a millisecond, as moves with a short ramp end a few microseconds late.
void ExpectNear(std::optional<Clock::time_point> actual, Clock::time_point expected) {
  ASSERT_TRUE(actual.has_value());
  EXPECT_LT(std::chrono::abs(*actual - expected), milliseconds(1));
}

TEST(GrblEmulatorTest, BannerAtStartAndAfterEveryResetWithoutOk) {
  for (auto [dialect, banner] : {std::pair{Dialect::kGrbl11, "\r\nGrbl 1.1h ['$' for help]\r\n"},
                                 std::pair{Dialect::kGrbl09, "\r\nGrbl 0.9j ['$' for help]\r\n"}}) {
    Board board(dialect);
    EXPECT_EQ(board->TakeOutput(), banner);
    EXPECT_EQ(board.Send("\x18"), banner);
    EXPECT_EQ(board->State(), MachineState::kIdle);
    EXPECT_EQ(board.Send("\x18\x18"), std::string(banner) + banner);
  }
  Board quiet(Dialect::kGrbl11, Quiet());
  EXPECT_EQ(quiet->TakeOutput(), "");
}

struct ReplyCase {
  std::string line;
  std::string reply_11;
  std::string reply_09;
};

TEST(GrblEmulatorTest, OneReplyPerLineInEachDialect) {
  const std::string too_long = "G0 X1 Y1" + std::string(80, '0');
  const std::vector<ReplyCase> cases = {
      {"", "ok", "ok"},
      {"G21", "ok", "ok"},
      {"g90", "ok", "ok"},
      {"G91", "ok", "ok"},
      {"F800", "ok", "ok"},
      {"S50 M3", "ok", "ok"},
      {"M4", "ok", "ok"},
      {"M5", "ok", "ok"},
      {"G0 X1 Y2", "ok", "ok"},
      {"G0 G53 X12.50 Y0.00", "ok", "ok"},
      {"G1 X1 F100", "ok", "ok"},
      {"G92 X0 Y0", "ok", "ok"},
      {"(a comment)", "ok", "ok"},
      {"G0 X1 (half way) Y2 ; and a note", "ok", "ok"},
      {"T1", "ok", "ok"},
      {"T300", "error:38", "ok"},
      {"M6", "error:20", "error: Unsupported command"},
      {"M8", "ok", "ok"},
      {"M9", "ok", "ok"},
      {"M7", "error:20", "error: Unsupported command"},  // not in the stock builds
      {"G17", "ok", "ok"},
      {"G18 G19", "error:21", "error: Modal group violation"},
      {"G40 G49 G61 G80 G91.1 G54 M1", "ok", "ok"},
      {"G93", "ok", "ok"},
      {"G93 G0 X2", "ok", "error: Undefined feed rate"},  // 0.9 asks a rapid move for its F
      {"G93 G1 X2 F100", "ok", "ok"},
      {"G93 G1 X2", "error:22", "error: Undefined feed rate"},
      {"G1", "error:22", "error: Undefined feed rate"},
      {"G1 X1 I5 F100", "error:36", "error: Invalid gcode ID:36"},
      {"G0 X1 P5", "error:36", "error: Invalid gcode ID:36"},
      {"G80 X5", "error:31", "error: Invalid gcode ID:31"},
      {"G53 G2 X1 I1 F100", "error:30", "error: Invalid gcode ID:30"},
      // Arcs: an undefined feed, no end, no end in the plane, no centre in the plane, an end off
      // the circle, a radius too short for the chord, a radius arc back to its start.
      {"G2 X1 Y1 I1", "error:22", "error: Undefined feed rate"},
      {"G2 F100", "error:26", "error: Invalid gcode ID:26"},
      {"G2 Z5 I1 F100", "error:32", "error: Invalid gcode ID:32"},
      {"G2 X5 F100", "error:35", "error: Invalid gcode ID:35"},
      {"G2 X10 Y10 I5 F100", "error:33", "error: Invalid gcode ID:33"},
      {"G2 X10 R4 F100", "error:34", "error: Invalid gcode ID:34"},
      {"G2 X0 Y0 R5 F100", "error:33", "error: Invalid gcode ID:33"},
      {"G2 X10 R5 I5 F100", "error:36", "error: Invalid gcode ID:36"},
      {"G0 G1 X1", "error:24", "error: Invalid gcode ID:24"},  // two motions: the axes' conflict
      {"G0 X1 G80", "error:21", "error: Modal group violation"},
      {"G1 X5", "error:22", "error: Undefined feed rate"},
      {"G92", "error:26", "error: Invalid gcode ID:26"},
      {"G0 X1 X2", "error:25", "error: Invalid gcode ID:25"},
      {"X", "error:2", "error: Bad number format"},
      {"1X", "error:1", "error: Expected command letter"},
      {"F-5", "error:4", "error: Value < 0"},
      {too_long, "error:11", "error: Line overflow"},
      {"$100=300", "ok", "ok"},
      {"$7=1", "error:3", "error: Invalid statement"},
      {"$100=abc", "error:2", "error: Bad number format"},
      {"$100", "error:3", "error: Invalid statement"},
      {"$100=-1", "error:4", "error: Value < 0"},
      {"$0=2", "error:6", "error: Value < 3 usec"},
      {"$X", "ok", "ok"},
      {"$H", "error:5", "error: Setting disabled"},
      {"$$$", "error:3", "error: Invalid statement"},
      // Numbers far outside what a word can mean are refused, never converted blindly.
      {"G100000000000000000000", "error:20", "error: Unsupported command"},
      {"M100000000000000000000", "error:20", "error: Unsupported command"},
      {"G-1 X1", "error:20", "error: Unsupported command"},
      {"N99999999 G21", "error:27", "error: Invalid gcode ID:27"},
      {"N9999999 G21", "ok", "ok"},
      {"$10=100000000000000000000", "ok", "ok"},
      {"$1=1000000000000000000000000000000", "ok", "ok"},
      {"G0 X" + std::string(70, '9'), "ok", "ok"},
  };
  for (const ReplyCase& c : cases) {
    Board v11(Dialect::kGrbl11, Quiet());
    Board v09(Dialect::kGrbl09, Quiet());
    EXPECT_EQ(v11.Line(c.line), c.reply_11 + "\r\n") << c.line;
    EXPECT_EQ(v09.Line(c.line), c.reply_09 + "\r\n") << c.line;
  }
}

TEST(GrblEmulatorTest, CarriageReturnAndLineFeedEachEndALine) {
  Board board(Dialect::kGrbl11, Quiet());
  EXPECT_EQ(board.Send("G21\n"), "ok\r\n");
  EXPECT_EQ(board.Send("G21\r\n"),
            "ok\r\nok\r\n");  // as the firmware does: the LF is an empty line
  EXPECT_EQ(board.Send("G2"), "");
  EXPECT_EQ(board.Send("1\r"), "ok\r\n");
  EXPECT_EQ(board->ReceivedLines(), (std::vector<std::string>{"G21", "G21", "", "G21"}));
}

TEST(GrblEmulatorTest, RealTimeBytesActInsideALineAndGetNoOk) {
  Board board(Dialect::kGrbl11, Quiet());
  EXPECT_EQ(board.Send("G0?X1\r"),
            "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\nok\r\n");
  EXPECT_EQ(board->ReceivedLines(), std::vector<std::string>{"G0X1"});
  EXPECT_EQ(board->ReceivedRealtime(), "?");
  EXPECT_EQ(board.Send("~"), "");
  EXPECT_EQ(board->ReceivedRealtime(), "?~");
}

TEST(GrblEmulatorTest, SettingsListingOfStock11) {
  Board board(Dialect::kGrbl11, Quiet());
  EXPECT_EQ(board.Line("$$"),
            "$0=10\r\n$1=25\r\n$2=0\r\n$3=0\r\n$4=0\r\n$5=0\r\n$6=0\r\n$10=1\r\n$11=0.010\r\n"
            "$12=0.002\r\n$13=0\r\n$20=0\r\n$21=0\r\n$22=0\r\n$23=0\r\n$24=25.000\r\n"
            "$25=500.000\r\n$26=250\r\n$27=1.000\r\n$30=1000\r\n$31=0\r\n$32=0\r\n"
            "$100=250.000\r\n$101=250.000\r\n$102=250.000\r\n$110=500.000\r\n$111=500.000\r\n"
            "$112=500.000\r\n$120=10.000\r\n$121=10.000\r\n$122=10.000\r\n$130=200.000\r\n"
            "$131=200.000\r\n$132=200.000\r\nok\r\n");
}

TEST(GrblEmulatorTest, SettingsListingOfStock09WithDescriptions) {
  Board board(Dialect::kGrbl09, Quiet());
  EXPECT_EQ(board.Line("$$"),
            "$0=10 (step pulse, usec)\r\n"
            "$1=25 (step idle delay, msec)\r\n"
            "$2=0 (step port invert mask:00000000)\r\n"
            "$3=0 (dir port invert mask:00000000)\r\n"
            "$4=0 (step enable invert, bool)\r\n"
            "$5=0 (limit pins invert, bool)\r\n"
            "$6=0 (probe pin invert, bool)\r\n"
            "$10=3 (status report mask:00000011)\r\n"
            "$11=0.010 (junction deviation, mm)\r\n"
            "$12=0.002 (arc tolerance, mm)\r\n"
            "$13=0 (report inches, bool)\r\n"
            "$20=0 (soft limits, bool)\r\n"
            "$21=0 (hard limits, bool)\r\n"
            "$22=0 (homing cycle, bool)\r\n"
            "$23=0 (homing dir invert mask:00000000)\r\n"
            "$24=25.000 (homing feed, mm/min)\r\n"
            "$25=500.000 (homing seek, mm/min)\r\n"
            "$26=250 (homing debounce, msec)\r\n"
            "$27=1.000 (homing pull-off, mm)\r\n"
            "$100=250.000 (x, step/mm)\r\n"
            "$101=250.000 (y, step/mm)\r\n"
            "$102=250.000 (z, step/mm)\r\n"
            "$110=500.000 (x max rate, mm/min)\r\n"
            "$111=500.000 (y max rate, mm/min)\r\n"
            "$112=500.000 (z max rate, mm/min)\r\n"
            "$120=10.000 (x accel, mm/sec^2)\r\n"
            "$121=10.000 (y accel, mm/sec^2)\r\n"
            "$122=10.000 (z accel, mm/sec^2)\r\n"
            "$130=200.000 (x max travel, mm)\r\n"
            "$131=200.000 (y max travel, mm)\r\n"
            "$132=200.000 (z max travel, mm)\r\n"
            "ok\r\n");
}

std::string ListingLine(Board& board, const std::string& prefix) {
  const std::string listing = board.Line("$$");
  const auto at = listing.find("\r\n" + prefix);
  if (at == std::string::npos) return "";
  return listing.substr(at + 2, listing.find("\r\n", at + 2) - at - 2);
}

TEST(GrblEmulatorTest, SettingWritesAreReadBackAndTakeEffect) {
  Board v11(Dialect::kGrbl11, Quiet());
  EXPECT_EQ(v11.Line("$110=1000"), "ok\r\n");
  EXPECT_EQ(v11.Line("$2=5.9"), "ok\r\n");
  EXPECT_EQ(ListingLine(v11, "$110="), "$110=1000.000");
  EXPECT_EQ(ListingLine(v11, "$2="), "$2=5");
  EXPECT_EQ(v11->Setting(110), 1000.0);
  Stiff(v11);
  // A rapid along X now runs at 1000 mm/min: 10 mm take 0.6 s.
  v11.Line("G0 X10");
  v11.Wait(milliseconds(590));
  EXPECT_EQ(v11->State(), MachineState::kRun);
  v11.Wait(milliseconds(20));
  EXPECT_EQ(v11->State(), MachineState::kIdle);

  Board v09(Dialect::kGrbl09, Quiet());
  EXPECT_EQ(v09.Line("$3=6"), "ok\r\n");
  EXPECT_EQ(ListingLine(v09, "$3="), "$3=6 (dir port invert mask:00000110)");
}

TEST(GrblEmulatorTest, FullPlannerHoldsBackOkUntilABlockFinishes) {
  Board board(Dialect::kGrbl11, Quiet());
  Stiff(board);
  std::string replies;
  for (int i = 1; i <= 17; ++i) replies += board.Line("G1 X" + std::to_string(i) + " F300");
  // Each block is 1 mm at 5 mm/s: 0.2 s. Fifteen fit; the sixteenth and the line behind it wait.
  std::string fifteen_oks;
  for (int i = 0; i < 15; ++i) fifteen_oks += "ok\r\n";
  EXPECT_EQ(replies, fifteen_oks);
  EXPECT_EQ(board->PlannedBlocks(), 15u);
  EXPECT_EQ(board->UnansweredLines(), 2u);
  ExpectNear(board->NextEvent(), board.now() + milliseconds(200));
  EXPECT_EQ(board.Wait(milliseconds(199)), "");
  EXPECT_EQ(board.Wait(milliseconds(2)), "ok\r\n");
  EXPECT_EQ(board.Wait(milliseconds(200)), "ok\r\n");
  EXPECT_EQ(board->UnansweredLines(), 0u);
  EXPECT_EQ(board.Wait(seconds(4)), "");
  EXPECT_EQ(board->State(), MachineState::kIdle);
  EXPECT_EQ(board->MachinePosition(), (AxisValues{17, 0, 0}));
  EXPECT_EQ(board->NextEvent(), std::nullopt);
}

TEST(GrblEmulatorTest, PlannerSizeIsAnOption) {
  EmulatorOptions options = Quiet();
  options.planner_blocks = 3;
  Board board(Dialect::kGrbl11, options);
  std::string replies;
  for (int i = 1; i <= 4; ++i) replies += board.Line("G1 X" + std::to_string(i) + " F600");
  EXPECT_EQ(replies, "ok\r\nok\r\nok\r\n");
}

TEST(GrblEmulatorTest, SpindleChangesWaitForTheMotionBeforeThem) {
  Board board(Dialect::kGrbl11, Quiet());
  Stiff(board);
  EXPECT_EQ(board.Line("G1 X10 F300"), "ok\r\n");
  EXPECT_EQ(board.Line("M3 S100"), "");
  EXPECT_EQ(board.Line("M5"), "");  // queued behind the waiting line
  EXPECT_EQ(board.Wait(milliseconds(1990)), "");
  EXPECT_EQ(board.Wait(milliseconds(20)), "ok\r\nok\r\n");
  EXPECT_FALSE(board->SpindleOn());
}

TEST(GrblEmulatorTest, StatusReportsFollowTheHeadInBothDialects) {
  EmulatorOptions options = Quiet();
  options.speed_factor = 10;  // 1 s of machine time is 0.1 s here
  Board v11(Dialect::kGrbl11, options);
  Board v09(Dialect::kGrbl09, options);
  for (Board* board : {&v11, &v09}) {
    Stiff(*board);
    board->Line("G1 X10 Y0 F300");
    board->Wait(milliseconds(100));
  }
  EXPECT_EQ(v11.Send("?"), "<Run|MPos:5.000,0.000,0.000|FS:300,0|WCO:0.000,0.000,0.000>\r\n");
  EXPECT_EQ(v09.Send("?"), "<Run,MPos:5.000,0.000,0.000,WPos:5.000,0.000,0.000>\r\n");
  for (Board* board : {&v11, &v09}) board->Wait(milliseconds(110));
  EXPECT_EQ(v11.Send("?"), "<Idle|MPos:10.000,0.000,0.000|FS:0,0|Ov:100,100,100>\r\n");
  EXPECT_EQ(v09.Send("?"), "<Idle,MPos:10.000,0.000,0.000,WPos:10.000,0.000,0.000>\r\n");
  // Now without WCO and Ov until the refresh comes round (every tenth report while idle).
  EXPECT_EQ(v11.Send("?"), "<Idle|MPos:10.000,0.000,0.000|FS:0,0>\r\n");
}

TEST(GrblEmulatorTest, WorkOffsetMachineCoordinatesAndIncrementalMoves) {
  Board board(Dialect::kGrbl11, Quiet());
  board.Line("G0 X10 Y20");
  // 1.1 changes the offset only once the motion before it has ended.
  EXPECT_EQ(board.Line("G92 X0 Y0"), "");
  EXPECT_NE(board.Wait(seconds(10)).find("ok"), std::string::npos);
  EXPECT_EQ(board->WorkOffset(), (AxisValues{10, 20, 0}));
  EXPECT_EQ(board.Send("?"), "<Idle|MPos:10.000,20.000,0.000|FS:0,0|WCO:10.000,20.000,0.000>\r\n");
  board.Line("G0 X5");
  board.Wait(seconds(10));
  EXPECT_EQ(board->MachinePosition(), (AxisValues{15, 20, 0}));
  EXPECT_EQ(board->WorkPosition(), (AxisValues{5, 0, 0}));
  board.Line("G0 G53 X1.5 Y2");
  board.Wait(seconds(10));
  EXPECT_EQ(board->MachinePosition(), (AxisValues{1.5, 2, 0}));
  board.Line("G91 G0 X1");
  board.Line("X1");
  board.Wait(seconds(10));
  EXPECT_EQ(board->MachinePosition(), (AxisValues{3.5, 2, 0}));

  // 0.9 sets the offset at once.
  Board v09(Dialect::kGrbl09, Quiet());
  v09.Line("G0 X10");
  EXPECT_EQ(v09.Line("G92 X0"), "ok\r\n");
  v09.Wait(seconds(10));
  EXPECT_EQ(v09.Send("?"), "<Idle,MPos:10.000,0.000,0.000,WPos:0.000,0.000,0.000>\r\n");
}

// Units and distance mode are modal, as in the firmware: they last from line to line, also for
// the feed, until another word or a reset sets them back to G21 G90.
TEST(GrblEmulatorTest, InchesAndRelativeDistancesLastUntilAReset) {
  for (const Dialect dialect : {Dialect::kGrbl11, Dialect::kGrbl09}) {
    const bool is11 = dialect == Dialect::kGrbl11;
    SCOPED_TRACE(is11 ? "1.1" : "0.9");
    Board board(dialect, Quiet());
    Stiff(board);
    board.Line("G20");
    board.Line("G0 X1 Y0.5");
    board.Wait(seconds(10));
    EXPECT_EQ(board->MachinePosition(), (AxisValues{25.4, 12.7, 0}));
    board.Line("G91");
    board.Line("G1 X1 F10");
    EXPECT_DOUBLE_EQ(board->ModalFeed(), 254);
    board.Wait(seconds(30));
    EXPECT_EQ(board->MachinePosition(), (AxisValues{50.8, 12.7, 0}));
    EXPECT_TRUE(board->Inches());
    EXPECT_FALSE(board->Absolute());
    EXPECT_NE(board.Line("$G").find("G20 G91"), std::string::npos);
    board.Send("\x18");
    EXPECT_FALSE(board->Inches());
    EXPECT_TRUE(board->Absolute());
    EXPECT_NE(board.Line("$G").find("G21 G90"), std::string::npos);
    board.Line("G0 X1");
    board.Wait(seconds(10));
    EXPECT_EQ(board->MachinePosition(), (AxisValues{1, 12.7, 0}));
  }
}

TEST(GrblEmulatorTest, ReportsCarryWorkPositionWhenAskedTo) {
  EmulatorOptions options = Quiet();
  options.report_wpos = true;
  Board board(Dialect::kGrbl11, options);
  board.Line("G0 X10");
  board.Wait(seconds(10));
  board.Line("G92 X4");
  EXPECT_EQ(board.Send("?"), "<Idle|WPos:4.000,0.000,0.000|FS:0,0|WCO:6.000,0.000,0.000>\r\n");
  EXPECT_EQ(board->Setting(10), 0.0);
}

// G1 X100 F300 moves at 5 mm/s, reached after 0.5 s and 1.25 mm at 10 mm/s^2: at 1 s the head
// is at 3.75 mm. A hold stops within 0.5 s and 1.25 mm.
TEST(GrblEmulatorTest, FeedHoldDeceleratesStopsAndResumes) {
  Board board(Dialect::kGrbl11, Quiet());
  board.Line("G1 X100 F300");
  board.Wait(seconds(1));
  EXPECT_EQ(board.Send("!"), "");
  board.Wait(milliseconds(200));
  EXPECT_EQ(board.Send("?"), "<Hold:1|MPos:4.550,0.000,0.000|FS:180,0|WCO:0.000,0.000,0.000>\r\n");
  EXPECT_EQ(board.Send("~"), "");  // no resume while still stopping
  board.Wait(milliseconds(301));
  EXPECT_EQ(board->StateWord(), "Hold:0");
  EXPECT_NEAR(board->MachinePosition().x, 5.0, 1e-9);
  board.Wait(seconds(5));
  EXPECT_NEAR(board->MachinePosition().x, 5.0, 1e-9);
  board.Send("~");
  EXPECT_EQ(board->State(), MachineState::kRun);
  board.Wait(milliseconds(19499));  // 95 mm from rest to rest: 0.5 s up, 18.5 s on, 0.5 s down
  EXPECT_EQ(board->State(), MachineState::kRun);
  board.Wait(milliseconds(2));
  EXPECT_EQ(board->State(), MachineState::kIdle);
  EXPECT_EQ(board->MachinePosition(), (AxisValues{100, 0, 0}));

  Board v09(Dialect::kGrbl09, Quiet());
  v09.Line("G1 X100 F300");
  v09.Wait(seconds(1));
  v09.Send("!");
  EXPECT_EQ(v09.Send("?"), "<Hold,MPos:3.750,0.000,0.000,WPos:3.750,0.000,0.000>\r\n");
  v09.Wait(seconds(2));
  EXPECT_EQ(v09.Send("?"), "<Hold,MPos:5.000,0.000,0.000,WPos:5.000,0.000,0.000>\r\n");
}

// As seen on 1.1h: the spindle stop acts only in a hold, once the hold is complete; laser mode
// switches the laser off there by itself (a stop then switches it back on); the resume restores
// what the stop switched off.
TEST(GrblEmulatorTest, SpindleStopInAHoldAndTheLaserModesOwnStop) {
  struct Case {
    const char* name;
    bool laser_mode;
    bool stop;          // 0x9E once the hold is complete
    double held_power;  // what the laser gets while the head stands
    bool restored;      // the resume says it switches the spindle back on
  } cases[] = {
      {"spindle mode, no stop", false, false, 500, false},
      {"spindle mode, stop", false, true, 0, true},
      {"laser mode, no stop", true, false, 0, true},
      {"laser mode, stop", true, true, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(Dialect::kGrbl11, Quiet());
    board.Line(c.laser_mode ? "$32=1" : "$32=0");
    board.Line("G1 X100 F300 M3 S500");
    board.Wait(seconds(1));
    board.Send("\x9e");  // in motion: ignored
    EXPECT_EQ(board->SpindleOutput(), 500);
    board.Send("!");
    board.Wait(milliseconds(100));
    EXPECT_EQ(board->SpindleOutput(), 500);  // still slowing down
    board.Wait(seconds(1));
    ASSERT_EQ(board->StateWord(), "Hold:0");
    const std::string toggled = c.stop ? board.Send("\x9e") : "";
    EXPECT_EQ(board->SpindleOutput(), c.held_power);
    EXPECT_EQ(board.Send("?").find("|A:S") != std::string::npos ||
                  board.Send("?").find("|A:S") != std::string::npos,
              c.held_power > 0);
    const std::string resumed = board.Send("~");
    EXPECT_EQ(resumed == "[MSG:Restoring spindle]\r\n", c.restored) << resumed;
    EXPECT_EQ(toggled == "[MSG:Restoring spindle]\r\n", c.laser_mode && c.stop) << toggled;
    EXPECT_EQ(board->State(), MachineState::kRun);
    EXPECT_EQ(board->SpindleOutput(), 500);
  }
}

TEST(GrblEmulatorTest, OverridesChangeFeedRapidAndPowerAndShowInTheNextReport) {
  Board board(Dialect::kGrbl11, Quiet());
  board.Line("G1 X100 F300 M3 S500");
  board.Wait(seconds(1));
  EXPECT_DOUBLE_EQ(board->CurrentRate(), 300);
  // Feed -10 %: the head slows down at its acceleration to 270 mm/min.
  board.Send("\x92\x9a");
  board.Wait(milliseconds(100));
  EXPECT_LT(board->CurrentRate(), 300);
  board.Wait(seconds(1));
  EXPECT_NEAR(board->CurrentRate(), 270, 1e-6);
  EXPECT_EQ(board->SpindleOutput(), 550);
  const std::string reports = board.Send("?") + board.Send("?");
  EXPECT_NE(reports.find("|FS:270,550|"), std::string::npos) << reports;
  EXPECT_NE(reports.find("|Ov:90,100,110"), std::string::npos) << reports;
  // Within 10..200 %, and the power within $30; each reset back to 100 %.
  for (int i = 0; i < 30; ++i) board.Send("\x92\x9a");
  EXPECT_EQ(board->FeedOverride(), 10);
  EXPECT_EQ(board->SpindleOverride(), 200);
  EXPECT_EQ(board->SpindleOutput(), 1000);
  board.Send("\x90\x99\x93\x9d");
  EXPECT_EQ(board->FeedOverride(), 101);
  EXPECT_EQ(board->SpindleOverride(), 99);
  // The rapid override touches rapid moves only; a reset forgets every override.
  board.Send("\x96");
  EXPECT_EQ(board->RapidOverride(), 50);
  board.Send("\x18");
  EXPECT_EQ(board->FeedOverride(), 100);
  EXPECT_EQ(board->RapidOverride(), 100);
  board.Wait(seconds(1));
  board.Line("$X");
  board.Line("G0 X80");
  board.Send("\x97");
  board.Wait(seconds(10));
  EXPECT_NEAR(board->CurrentRate(), 125, 1e-6);
}

// Sends the lines at once and runs the board until it rests; returns the seconds that took.
double SecondsToIdle(Board& board, const std::vector<std::string>& lines) {
  const Clock::time_point start = board.now();
  for (const std::string& line : lines) board.Line(line);
  for (int events = 0; events < 100000; ++events) {
    const auto next = board->NextEvent();
    if (!next) break;
    board.Wait(*next - board.now());
  }
  EXPECT_EQ(board->State(), MachineState::kIdle);
  return std::chrono::duration<double>(board.now() - start).count();
}

// Stock settings: 10 mm/s^2 on each axis, 500 mm/min at most, junction deviation 0.01 mm.
TEST(GrblEmulatorTest, MovesTakeTheTimeOfTheirAccelerationProfile) {
  struct Case {
    Dialect dialect;
    std::vector<std::string> lines;
    double seconds;
    const char* what;
  };
  const std::vector<Case> cases = {
      {Dialect::kGrbl11, {"G1 X10 F300"}, 2.5, "trapezoid: 0.5 s up, 7.5 mm at 5 mm/s, 0.5 s down"},
      {Dialect::kGrbl11, {"G1 X1 F300"}, 0.63246, "triangle: 5 mm/s is never reached"},
      {Dialect::kGrbl11, {"G1 X5 F300", "G1 X10"}, 2.5, "collinear blocks: no slow-down"},
      {Dialect::kGrbl11, {"G1 X10 F300", "G1 X0"}, 5.0, "straight back: a stop between"},
      {Dialect::kGrbl11, {"G1 X10 F300", "G1 Y10"}, 4.88998, "90 degrees at 0.584 mm/s"},
      {Dialect::kGrbl09, {"G1 X10 F300", "G1 Y10"}, 4.90655, "90 degrees, 0.9: 0.491 mm/s"},
      {Dialect::kGrbl11, {"G0 X10"}, 2.03333, "rapid: at the 500 mm/min limit"},
      {Dialect::kGrbl11, {"G1 X10 Y10 F600"}, 2.12132, "diagonal: both axes' limits add up"},
      {Dialect::kGrbl11, {"$120=40", "G1 X10 F300"}, 2.125, "a stiffer axis: 0.125 s ramps"},
  };
  for (const Case& c : cases) {
    Board board(c.dialect, Quiet());
    EXPECT_NEAR(SecondsToIdle(board, c.lines), c.seconds, 0.001) << c.what;
  }
}

// Arcs from the origin, with the ramps made short (Stiff): each runs its chords at the feed, so
// it takes its length over the feed, and ends where it was told to. The chords are those the
// firmware cuts: the arc tolerance ($12, 0.002 mm) sets how many.
TEST(GrblEmulatorTest, ArcsEndWhereToldInTheTimeOfTheirLength) {
  constexpr double kPi = 3.14159265358979323846;
  struct Case {
    Dialect dialect;
    std::vector<std::string> lines;
    AxisValues end;
    double seconds;
    const char* what;
  };
  const std::vector<Case> cases = {
      {Dialect::kGrbl11, {"G2 X10 Y10 I10 F300"}, {10, 10, 0}, kPi, "quarter, CW"},
      {Dialect::kGrbl11, {"G3 X10 Y10 I10 F300"}, {10, 10, 0}, 3 * kPi, "3/4, CCW"},
      {Dialect::kGrbl11, {"G2 X10 Y10 R10 F300"}, {10, 10, 0}, kPi, "radius: the short way"},
      {Dialect::kGrbl11, {"G2 X10 Y10 R-10 F300"}, {10, 10, 0}, 3 * kPi, "radius < 0: long way"},
      {Dialect::kGrbl11, {"G2 X0 Y0 I10 F300"}, {0, 0, 0}, 4 * kPi, "full circle, 62.8 mm"},
      {Dialect::kGrbl09, {"G3 X0 Y0 I-10 F300"}, {0, 0, 0}, 4 * kPi, "full circle in 0.9"},
      {Dialect::kGrbl11,
       {"G3 X0 Y0 Z5 I10 F300"},
       {0, 0, 5},
       std::hypot(20 * kPi, 5.0) / 5,
       "helix: the feed along the 3-D path"},
      {Dialect::kGrbl11, {"G18 G2 X10 I5 F300"}, {10, 0, 0}, kPi, "half circle in ZX"},
      {Dialect::kGrbl11, {"G19 G2 Y10 J5 F300"}, {0, 10, 0}, kPi, "half circle in YZ"},
      {Dialect::kGrbl11,
       {"G20 G2 X0 Y0 I1 F10"},
       {0, 0, 0},
       2 * kPi * 25.4 / (254.0 / 60),
       "inches: centre and feed"},
      {Dialect::kGrbl11,
       {"G2 X10.004 I5 F300"},
       {10.004, 0, 0},
       kPi,
       "an end 0.004 mm off the circle is taken"},
      // 7 chords of 2 r sin(pi/7) make the circle's path 3 % shorter.
      {Dialect::kGrbl11,
       {"$12=1", "G2 X0 Y0 I10 F300"},
       {0, 0, 0},
       7 * 20 * std::sin(kPi / 7) / 5,
       "a coarse tolerance cuts 7 chords"},
      {Dialect::kGrbl11, {"G93 G1 X10 F30"}, {10, 0, 0}, 2.0, "inverse time: 1/30 min"},
      {Dialect::kGrbl09, {"G93 G2 X0 Y0 I10 F6"}, {0, 0, 0}, 10.0, "0.9: 1/6 min over the arc"},
      // 1.1 runs each of the 157 chords at F x 157 = 942 mm/min (the axes allowing it).
      {Dialect::kGrbl11,
       {"$110=100000", "$111=100000", "G93 G2 X0 Y0 I10 F6"},
       {0, 0, 0},
       157 * 20 * std::sin(kPi / 157) / (942.0 / 60),
       "1.1: the inverse feed times the chords, as a feed"},
  };
  for (const Case& c : cases) {
    Board board(c.dialect, Quiet());
    Stiff(board);
    EXPECT_NEAR(SecondsToIdle(board, c.lines), c.seconds, 0.005) << c.what;
    const AxisValues end = board->MachinePosition();
    EXPECT_NEAR(end.x, c.end.x, 1e-6) << c.what;
    EXPECT_NEAR(end.y, c.end.y, 1e-6) << c.what;
    EXPECT_NEAR(end.z, c.end.z, 1e-6) << c.what;
  }
}

// The firmware plans an arc's chords one by one and answers its line once the last is in the
// planner; a G18 arc turns through the ZX plane the way the firmware turns it.
TEST(GrblEmulatorTest, AnArcIsAnsweredWhenItsLastChordIsPlanned) {
  Board board(Dialect::kGrbl11, Quiet());
  Stiff(board);
  EXPECT_EQ(board.Line("G18 G2 X10 I5 F300"), "");  // 55 chords, 15 planned at a time
  EXPECT_EQ(board->PlannedBlocks(), 15u);
  board.Wait(std::chrono::milliseconds(1571));
  EXPECT_NEAR(board->MachinePosition().z, -5.0, 0.01);  // half-way round
  EXPECT_NEAR(board->MachinePosition().x, 5.0, 0.01);
  // Chord 55 goes in when chord 40 ends, at 40 x 57.1 ms.
  EXPECT_EQ(board.Wait(std::chrono::milliseconds(600)), "");
  EXPECT_EQ(board.Wait(std::chrono::milliseconds(200)), "ok\r\n");
  EXPECT_EQ(board.Line("$G"), "[GC:G2 G54 G18 G21 G90 G94 M5 M9 T0 F300 S0]\r\nok\r\n");
}

// The planner looks ahead over its blocks: a chain of short collinear blocks runs like one move
// when it all fits, and has to slow down for the end of what it holds when it does not.
TEST(GrblEmulatorTest, LookAheadReachesOnlyAsFarAsThePlannerHolds) {
  std::vector<std::string> chain = {"G1 X1 F300"};  // short lines: all of them fit in the ring
  for (int i = 2; i <= 20; ++i) chain.push_back("X" + std::to_string(i));
  Board big(Dialect::kGrbl11, Quiet());
  EXPECT_NEAR(SecondsToIdle(big, {"G1 X20 F300"}), 4.5, 0.001);
  EmulatorOptions small = Quiet();
  small.planner_blocks = 20;
  Board twenty(Dialect::kGrbl11, small);
  EXPECT_NEAR(SecondsToIdle(twenty, chain), 4.5, 0.001);
  // With one block planned at a time, every millimetre starts and ends at rest: 20 triangles.
  small.planner_blocks = 1;
  Board one(Dialect::kGrbl11, small);
  EXPECT_NEAR(SecondsToIdle(one, chain), 20 * 0.63246, 0.005);
}

TEST(GrblEmulatorTest, HoldStopsAtTheAccelerationAlongTheDirection) {
  struct Case {
    std::string setting;
    std::string move;
    double stop_seconds;  // from 5 mm/s
  };
  for (const Case& c : {Case{"$121=10", "G1 Y100 F300", 0.5}, Case{"$121=20", "G1 Y100 F300", 0.25},
                        Case{"$120=40", "G1 X100 Y100 F300", 0.35355}}) {
    Board board(Dialect::kGrbl11, Quiet());
    board.Line(c.setting);
    board.Line(c.move);
    board.Wait(seconds(2));
    ASSERT_NEAR(board->CurrentRate(), 300, 1e-6) << c.move;
    board.Send("!");
    ExpectNear(board->NextEvent(),
               board.now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(c.stop_seconds)));
    board.Wait(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(c.stop_seconds - 0.002)));
    EXPECT_EQ(board->StateWord(), "Hold:1") << c.move;
    board.Wait(milliseconds(3));
    EXPECT_EQ(board->StateWord(), "Hold:0") << c.move;
  }
}

// A power change on its own waits for the motion before it while the spindle is on; in 1.1's
// laser mode a power that rides on a move does not.
TEST(GrblEmulatorTest, PowerChangesWithoutMotionWaitForThePlanner) {
  struct Case {
    Dialect dialect;
    bool laser_mode;
    std::string spindle;
    std::string line;
    bool waits;
  };
  const std::vector<Case> cases = {
      {Dialect::kGrbl11, false, "M3 S10", "S50", true},
      {Dialect::kGrbl09, false, "M3 S10", "S50", true},
      {Dialect::kGrbl11, false, "M4 S10", "G1 X20 S50", true},
      {Dialect::kGrbl09, false, "M3 S10", "G1 X20 S50", true},
      {Dialect::kGrbl11, true, "M4 S10", "G1 X20 S50", false},
      {Dialect::kGrbl11, true, "M4 S10", "G0 X20 S0", false},
      {Dialect::kGrbl11, true, "M4 S10", "S50", true},
      {Dialect::kGrbl11, false, "M5 S10", "S50", false},
      {Dialect::kGrbl11, false, "M3 S10", "S10", false},
  };
  for (const Case& c : cases) {
    Board board(c.dialect, Quiet());
    if (c.laser_mode) board.Line("$32=1");
    board.Line(c.spindle);
    board.Line("G1 X10 F300");
    EXPECT_EQ(board.Line(c.line), c.waits ? "" : "ok\r\n") << c.spindle << " then " << c.line;
    if (c.waits) {
      EXPECT_EQ(board.Wait(milliseconds(2490)), "") << c.line;
      EXPECT_EQ(board.Wait(milliseconds(20)), "ok\r\n") << c.line;
    }
  }
}

// The receive ring holds 127 bytes. A line waiting for room in the planner has left it, but the
// bytes behind it stay, and what finds the ring full is lost; real-time bytes always pass.
TEST(GrblEmulatorTest, BytesBeyondTheReceiveRingAreLost) {
  EmulatorOptions options = Quiet();
  options.planner_blocks = 1;
  Board board(Dialect::kGrbl11, options);
  EXPECT_EQ(board.Line("G1 X10 F300"), "ok\r\n");
  EXPECT_EQ(board.Line("G1 X20"), "");  // waits in the parser for the planner
  std::string flood;
  for (int i = 0; i < 20; ++i) flood += "G1 X" + std::to_string(30 + i) + "\r";  // 7 bytes each
  EXPECT_EQ(board.Send(flood), "");
  EXPECT_EQ(board->ReceiveRingBytes(), 127u);
  EXPECT_EQ(board->LostBytes(), 140u - 127u);
  EXPECT_EQ(board.Send("?").substr(0, 4), "<Run");
  // The ring drains a line at a time as the planner takes them. The cut line's head waits for
  // the rest of its line and spoils the next one.
  std::string replies;
  for (int i = 0; i < 40; ++i) replies += board.Wait(seconds(2));
  EXPECT_EQ(board->ReceiveRingBytes(), 0u);
  EXPECT_EQ(replies.size(), 19u * 4);
  EXPECT_EQ(board.Line("G1 X60"), "error:2\r\n");

  // A host that counts characters keeps the unanswered lines within 127 bytes and loses nothing.
  Board counted(Dialect::kGrbl11, options);
  counted.Line("G1 X10 F300");
  std::string lines;
  for (int i = 0; i < 18; ++i) lines += "G1 X" + std::to_string(20 + i) + "\r";  // 126 bytes
  counted.Send(lines);
  EXPECT_EQ(counted->LostBytes(), 0u);
  EXPECT_EQ(counted->UnansweredLines(), 18u);
}

TEST(GrblEmulatorTest, ResetOfAMachineAtRestKeepsThePositionAndRestartsAtOnce) {
  for (Dialect dialect : {Dialect::kGrbl11, Dialect::kGrbl09}) {
    Board board(dialect, Quiet());
    SecondsToIdle(board, {"G1 X10 F600"});
    EXPECT_EQ(board.Send("\x18G0 X1\r").substr(0, 7), "\r\nGrbl ");
    EXPECT_EQ(board->State(), MachineState::kRun);  // the line after the banner was taken
    EXPECT_EQ(board->MachinePosition(), (AxisValues{10, 0, 0}));
  }
}

// Seen on 1.1h: a completed hold reads no line (the firmware waits in its suspend loop), so even a
// line the planner has room for gets its "ok" only after the resume.
TEST(GrblEmulatorTest, CompletedHoldAnswersNoLineUntilTheResume) {
  EmulatorOptions options = Quiet();
  options.planner_blocks = 2;
  Board board(Dialect::kGrbl11, options);
  board.Line("G1 X100 F300");
  board.Send("!");
  board.Wait(seconds(2));
  EXPECT_EQ(board.Line("G1 X200"), "");
  EXPECT_EQ(board.Line("G1 X300"), "");
  EXPECT_EQ(board.Wait(seconds(60)), "");
  EXPECT_EQ(board.Send("~"), "ok\r\n");
  // The first block from rest, on into the second at full speed: 0.5 s up, 98.75 mm at 5 mm/s.
  EXPECT_EQ(board.Wait(milliseconds(20240)), "");
  EXPECT_EQ(board.Wait(milliseconds(20)), "ok\r\n");
}

// 1.1 holds a dwell too: it stands still between two of its steps and ends as much later as the
// hold lasted (and an emulator waiting out the hold has no event left behind).
TEST(GrblEmulatorTest, AHoldDuringADwellLengthensIt) {
  Board board(Dialect::kGrbl11, Quiet());
  board.Send("G4 P1\r");
  board.Wait(milliseconds(400));
  board.Send("!");
  EXPECT_EQ(board.Wait(seconds(30)), "");
  EXPECT_EQ(board.Send("~"), "");
  EXPECT_EQ(board.Wait(milliseconds(590)), "");
  EXPECT_EQ(board.Wait(milliseconds(20)), "ok\r\n");
}

// "$J=" as 1.1h checks it: only the words a jog takes, a feed of its own, the state Idle or Jog.
TEST(GrblEmulatorTest, JogLinesAreCheckedAsTheFirmwareChecksThem) {
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"$J=G91 G21 X1 F600", "ok"},  {"$J=X1", "error:22"},
      {"$J=X1 F0", "error:22"},      {"$J=F-5 X1", "error:4"},
      {"$J=G1 X1 F100", "error:16"}, {"$J=M3 X1 F100", "error:16"},
      {"$J=G5 X1 F100", "error:20"}, {"$J=G20 G21 X1 F100", "error:21"},
      {"$J=X1 X2 F100", "error:25"}, {"$J=G53 X1 Y2 F100", "ok"},
      {"$JX1 F100", "error:3"},
  };
  for (const Case& c : cases) {
    Board board(Dialect::kGrbl11, Quiet());
    EXPECT_EQ(board.Line(c.line), std::string(c.reply) + "\r\n") << c.line;
  }
  // 0.9 has no jogging: the line reads as a setting write without a number.
  Board v09(Dialect::kGrbl09, Quiet());
  EXPECT_EQ(v09.Line("$J=G91 X1 F100"), "error: Bad number format\r\n");
  // An alarm refuses it as not idle, soft limits as beyond the travel.
  Board alarmed(Dialect::kGrbl11, Quiet());
  alarmed.Line("G1 X100 F300");
  alarmed.Wait(seconds(1));
  alarmed.Send("\x18");
  alarmed.Wait(seconds(1));
  EXPECT_EQ(alarmed.Line("$J=G91 X1 F100"), "error:8\r\n");
  Board limited(Dialect::kGrbl11, Quiet());
  limited.Line("$20=1");
  EXPECT_EQ(limited.Line("$J=G91 X1 F100"), "error:15\r\n");
  EXPECT_EQ(limited.Line("$J=G91 X-1 F100"), "ok\r\n");
}

// A jog runs in the Jog state at its own feed, in its own units and distances, and leaves the
// parser's modes alone; G-code waits until it has ended.
TEST(GrblEmulatorTest, AJogMovesInTheJogStateAndLeavesTheModesAlone) {
  Board board(Dialect::kGrbl11, Quiet());
  Stiff(board);
  board.Line("G0 X10");
  board.Wait(seconds(10));
  EXPECT_EQ(board.Line("$J=G91 G20 X1 F10"), "ok\r\n");
  EXPECT_EQ(board->StateWord(), "Jog");
  board.Send("\x92\x92");  // the feed override leaves a jog alone
  board.Wait(milliseconds(100));
  EXPECT_EQ(board.Send("?").substr(0, 30), "<Jog|MPos:10.423,0.000,0.000|F");
  EXPECT_DOUBLE_EQ(board->CurrentRate(), 254);
  EXPECT_EQ(board.Line("G0 X0"), "error:9\r\n");
  EXPECT_EQ(board.Line("$J=G91 Y1 F600"), "ok\r\n");  // queued behind it
  EXPECT_EQ(board.Line("$10=1"), "error:8\r\n");
  board.Wait(seconds(10));
  EXPECT_EQ(board->StateWord(), "Idle");
  EXPECT_EQ(board->MachinePosition(), (AxisValues{35.4, 1, 0}));
  EXPECT_FALSE(board->Inches());
  EXPECT_TRUE(board->Absolute());
  EXPECT_EQ(board.Line("G0 X0"), "ok\r\n");
}

// The jog cancel, and a feed hold during a jog, slow the head down at its acceleration, drop the
// jogs planned and go back to Idle where it stopped: the next move counts from there. A reset
// during a jog is a reset during motion.
TEST(GrblEmulatorTest, JogCancelStopsTheJogAndDropsThePlannedOnes) {
  for (const char* stop : {"\x85", "!"}) {
    SCOPED_TRACE(stop[0] == '!' ? "feed hold" : "jog cancel");
    Board board(Dialect::kGrbl11, Quiet());
    board.Line("$J=G91 X100 F300");
    board.Line("$J=G91 Y100 F300");
    // 0.5 s up to 5 mm/s, then on at it: 3.75 mm at 1 s; down again within 0.5 s, 1.25 mm.
    board.Wait(seconds(1));
    EXPECT_EQ(board.Send(stop), "");
    EXPECT_EQ(board->StateWord(), "Jog");
    board.Wait(milliseconds(250));
    EXPECT_EQ(board->StateWord(), "Jog");
    board.Wait(milliseconds(260));
    EXPECT_EQ(board->StateWord(), "Idle");
    EXPECT_EQ(board->PlannedBlocks(), 0u);
    EXPECT_NEAR(board->MachinePosition().x, 5.0, 1e-6);
    EXPECT_EQ(board->MachinePosition().y, 0);
    board.Line("$J=G91 X1 F6000");
    board.Wait(seconds(5));
    EXPECT_NEAR(board->MachinePosition().x, 6.0, 1e-6);
  }
  Board board(Dialect::kGrbl11, Quiet());
  board.Line("$J=G91 X100 F300");
  board.Wait(seconds(1));
  EXPECT_EQ(board.Send("\x18"), "ALARM:3\r\n");
  // Idle, the cancel does nothing.
  Board idle(Dialect::kGrbl11, Quiet());
  idle.Send("\x85");
  EXPECT_EQ(idle->StateWord(), "Idle");
}

struct ResetCase {
  Dialect dialect;
  bool hold_first;
  std::string expected;
};

// The alarm report holds the restart for 0.5 s: the banner comes after it, and what arrives
// meanwhile is discarded.
TEST(GrblEmulatorTest, ResetWhileMovingRaisesTheAlarm) {
  const std::string alarm_11 = "ALARM:3\r\n";
  const std::string alarm_09 = "ALARM: Abort during cycle\r\n";
  const std::string banner_11 = "\r\nGrbl 1.1h ['$' for help]\r\n[MSG:'$H'|'$X' to unlock]\r\n";
  const std::string banner_09 = "\r\nGrbl 0.9j ['$' for help]\r\n['$H'|'$X' to unlock]\r\n";
  const std::vector<ResetCase> cases = {
      {Dialect::kGrbl11, false, alarm_11},
      {Dialect::kGrbl09, false, alarm_09},
      // The emergency stop: a feed hold, 100 ms, then the reset while the head still slows down.
      {Dialect::kGrbl11, true, alarm_11},
      {Dialect::kGrbl09, true, alarm_09},
  };
  for (const ResetCase& c : cases) {
    Board board(c.dialect, Quiet());
    board.Line("G1 X100 F300");
    board.Wait(seconds(1));
    if (c.hold_first) {
      board.Send("!");
      board.Wait(milliseconds(100));
    }
    EXPECT_EQ(board.Send("\x18"), c.expected);
    EXPECT_EQ(board->State(), MachineState::kAlarm);
    EXPECT_NEAR(board->MachinePosition().x, c.hold_first ? 4.2 : 3.75, 1e-9);
    EXPECT_EQ(board->PlannedBlocks(), 0u);
    ExpectNear(board->NextEvent(), board.now() + milliseconds(500));
    EXPECT_EQ(board.Wait(milliseconds(499)), "");
    EXPECT_EQ(board.Send("$X\r?"), "");  // before the banner: discarded, not even a report
    EXPECT_EQ(board.Wait(milliseconds(1)), c.dialect == Dialect::kGrbl11 ? banner_11 : banner_09);
    EXPECT_EQ(board->State(), MachineState::kAlarm);
    EXPECT_EQ(board.Wait(seconds(20)), "");
    EXPECT_NEAR(board->MachinePosition().x, c.hold_first ? 4.2 : 3.75, 1e-9);
  }
}

// As both firmwares do (seen on them): a finished hold is no cycle to abort.
TEST(GrblEmulatorTest, ResetAfterACompletedHoldRaisesNoAlarm) {
  Board v11(Dialect::kGrbl11, Quiet());
  Board v09(Dialect::kGrbl09, Quiet());
  for (Board* board : {&v11, &v09}) {
    board->Line("G1 X100 F300");
    board->Wait(seconds(1));
    board->Send("!");
    board->Wait(seconds(2));
  }
  EXPECT_EQ(v11.Send("\x18"), "\r\nGrbl 1.1h ['$' for help]\r\n");
  EXPECT_EQ(v11->State(), MachineState::kIdle);
  EXPECT_EQ(v09.Send("\x18"), "\r\nGrbl 0.9j ['$' for help]\r\n");
  EXPECT_EQ(v09->State(), MachineState::kIdle);
  // A hold when idle: 1.1 parks in Hold:0, 0.9 stays idle.
  EXPECT_EQ(v11.Send("!?"), "<Hold:0|MPos:5.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
  EXPECT_EQ(v11.Send("~"), "");
  EXPECT_EQ(v11->State(), MachineState::kIdle);
}

TEST(GrblEmulatorTest, AlarmRefusesGcodeUntilUnlocked) {
  struct Case {
    Dialect dialect;
    std::string refusal;
    std::string unlock;
  };
  for (const Case& c :
       {Case{Dialect::kGrbl11, "error:9\r\n", "[MSG:Caution: Unlocked]\r\nok\r\n"},
        Case{Dialect::kGrbl09, "error: Alarm lock\r\n", "[Caution: Unlocked]\r\nok\r\n"}}) {
    Board board(c.dialect, Quiet());
    board.Line("G1 X100 F600");
    board.Wait(seconds(1));
    board.Send("\x18");
    board.Wait(milliseconds(500));
    EXPECT_EQ(board.Line("G0 X0"), c.refusal);
    EXPECT_EQ(board.Line("M5"), c.refusal);
    EXPECT_EQ(board.Line(""), "ok\r\n");
    EXPECT_NE(board.Line("$$").find("$0=10"), std::string::npos);
    EXPECT_EQ(board.Line("$110=600"), "ok\r\n");
    EXPECT_EQ(board.Send("\x18").find("ALARM"), std::string::npos);  // a reset keeps the lock
    EXPECT_EQ(board->State(), MachineState::kAlarm);
    EXPECT_EQ(board.Line("$X"), c.unlock);
    EXPECT_EQ(board->State(), MachineState::kIdle);
    EXPECT_EQ(board.Line("$X"), "ok\r\n");
    EXPECT_EQ(board.Line("G0 X0"), "ok\r\n");
  }
}

TEST(GrblEmulatorTest, SettingsAndUnlockAreRefusedWhileMoving) {
  Board board(Dialect::kGrbl11, Quiet());
  board.Line("G1 X100 F600");
  EXPECT_EQ(board.Line("$$"), "error:8\r\n");
  EXPECT_EQ(board.Line("$100=300"), "error:8\r\n");
  EXPECT_EQ(board.Line("$X"), "ok\r\n");
}

TEST(GrblEmulatorTest, HomingWhenEnabledUnlocksAndSetsThePullOff) {
  Board board(Dialect::kGrbl11, Quiet());
  board.Line("$22=1");
  EXPECT_EQ(board.Line("$H"), "");
  EXPECT_EQ(board->StateWord(), "Home");
  EXPECT_EQ(board.Wait(seconds(3)), "ok\r\n");
  EXPECT_EQ(board->MachinePosition(), (AxisValues{-1, -1, -1}));
}

TEST(GrblEmulatorTest, InstantMotionNeverFillsThePlannerNorRecordsWhenAskedNot) {
  EmulatorOptions options = Quiet();
  options.instant_motion = true;
  options.record_lines = false;  // as a long benchmark runs it
  Board board(Dialect::kGrbl11, options);
  std::string replies;
  for (int i = 1; i <= 100; ++i) replies += board.Line("G1 X" + std::to_string(i) + " F600");
  EXPECT_EQ(replies.size(), 100u * 4);
  EXPECT_EQ(board->State(), MachineState::kIdle);
  EXPECT_EQ(board->MachinePosition(), (AxisValues{100, 0, 0}));
  EXPECT_EQ(board->NextEvent(), std::nullopt);
  EXPECT_EQ(board->LineCount(), 100u);
  EXPECT_TRUE(board->ReceivedLines().empty());
}

TEST(GrblEmulatorTest, SilentBoardRecordsButAnswersNothing) {
  Board board(Dialect::kGrbl11, Quiet());
  board->SetSilent(true);
  EXPECT_EQ(board.Send("?$$\r\x18"), "");
  EXPECT_EQ(board->ReceivedLines(), std::vector<std::string>{"$$"});
  EXPECT_EQ(board->ReceivedRealtime(), "?\x18");
  EXPECT_EQ(board->ResetCount(), 0);
  board->InjectOutput("garbage>\r\n");
  EXPECT_EQ(board->TakeOutput(), "garbage>\r\n");
  board->SetSilent(false);
  EXPECT_EQ(board.Line(""), "ok\r\n");
}

}  // namespace
}  // namespace lumacut::sim
