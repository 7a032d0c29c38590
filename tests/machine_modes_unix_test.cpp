// A G-code file in inches or relative distances leaves GRBL so until a reset; the program's own
// lines are millimetres and absolute. Against the emulator on a pseudo-terminal: the job's end
// puts the controller back, and "Frame" and "Run from this line" say their modes themselves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/frame.h"
#include "control/program_modes.h"
#include "control/reply_wait.h"
#include "emulator_rig_unix.h"
#include "model/grbl_emulator.h"

namespace lumacut {
namespace {

using test::EmulatorRig;
using test::LogHolds;
using Lines = std::vector<std::string>;

TEST(ProgramModes, TheWordsThatLeaveInchesOrRelativeDistances) {
  struct Case {
    const char* line;
    bool sets;
  } cases[] = {
      {"G20", true},           {"g91 G1 X1", true},   {"G0 X1 G020", true},
      {"G 2 0", true},         {"G20.0 G0 X1", true}, {"G91.1", false},
      {"G21 G90", false},      {"G201", false},       {"X20 Y91", false},
      {"(G20) G21", false},    {"G21 ; G91", false},  {"G1 X1 (c)G91", true},
      {"G2 X1 Y1 I20", false}, {"M20", false},        {"$J=G91 G20 X1 F100", false},
      {"G20.5", false},        {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SetsInchesOrRelative(c.line), c.sets) << c.line;
}

struct Fixture {
  Fixture() {
    rig.Link();
    rig.Fence();
  }
  sim::AxisValues Head() {
    rig.Fence();
    return rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.MachinePosition(); });
  }
  bool InMillimetresAbsolute() {
    rig.Fence();
    return rig.server.WithEmulator(
        [](sim::GrblEmulator& e) { return !e.Inches() && e.Absolute(); });
  }
  EmulatorRig rig;
};

// Every way a job ends without a reset: the lines after it put the controller back, logged; a
// job that set neither sends nothing more.
TEST(ProgramModes, AJobInInchesOrRelativeIsFollowedByMillimetresAbsolute) {
  struct Case {
    const char* name;
    Lines job;
    Lines after;  // what follows the job's own lines and its closing lines
  } cases[] = {
      {"an inch file run to its end", {"G20", "G0 X1 Y1", "G1 X2 F10"}, {"G21 G90"}},
      {"relative distances in a line with comments",
       {"g91 (inc) ; rest", "G1 X1 F100"},
       {"G21 G90"}},
      {"ended by an error", {"G20 G91", "G1 X1 F10", "G5"}, {"M5", "G21 G90"}},
      {"millimetres and absolute: nothing more", {"G21 G90", "G1 X5 F100"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    LineList job;
    for (const std::string& line : c.job) job.Append(line);
    const std::size_t before = f.rig.Lines().size();
    EXPECT_EQ(f.rig.streamer.RunGcodeClick(job, 1), Outcome::kDone);
    EXPECT_TRUE(f.InMillimetresAbsolute());
    const Lines sent = f.rig.Lines();
    ASSERT_GE(sent.size(), before + c.after.size());
    EXPECT_EQ(Lines(sent.end() - static_cast<std::ptrdiff_t>(c.after.size()), sent.end()), c.after);
    EXPECT_EQ(LogHolds(f.rig.log, kProgramModesNote),
              !c.after.empty() && c.after.back() == kProgramModesLine);
  }
}

// After an inch file, each control goes where it says in millimetres; so does "Frame" from a
// controller left in inches and relative distances by a line sent past the streamer, and so does
// "Run from this line".
TEST(ProgramModes, ManualControlsAndFrameAfterAnInchFile) {
  const LineList inch_job = {"G20", "G0 X1 Y1", "G1 X2 F10"};
  const LineList page = {"M3 S100", "G1 X10 Y10 F500", "G1 X20 Y15", "M5"};
  struct Case {
    const char* name;
    std::function<void(EmulatorRig&)> control;
    sim::AxisValues head;
  } cases[] = {
      {"Goto XY",
       [](EmulatorRig& rig) {
         rig.controls.px = 10;
         rig.controls.py = 5;
         rig.manual.GotoClick();
       },
       {10, 5, 0}},
      {"a jog",
       [](EmulatorRig& rig) {
         rig.controls.step = 2;
         rig.manual.JogClick(0);
       },
       {0, 2, 0}},
      {"Home",
       [](EmulatorRig& rig) {
         rig.manual.JogClick(3);
         rig.manual.HomeClick();
       },
       {0, 0, 0}},
      {"Frame",
       [&](EmulatorRig& rig) {
         std::string reply;
         SendAndAwaitReply(rig.com, rig.log, "G20 G91\r", reply);
         FrameClick(rig.com, rig.streamer, rig.log, page, 2, 3, 800, GcodeForm::kPowerOwnLine);
       },
       {2, 3, 0}},
      {"Run from this line",
       [&](EmulatorRig& rig) {
         std::string reply;
         SendAndAwaitReply(rig.com, rig.log, "G20 G91\r", reply);
         rig.streamer.RunFromLineClick(page, 2);
       },
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.rig.streamer.RunGcodeClick(inch_job, 1);
    ASSERT_TRUE(f.InMillimetresAbsolute());
    c.control(f.rig);
    EXPECT_EQ(f.Head(), c.head);
    EXPECT_TRUE(f.InMillimetresAbsolute());
    EXPECT_FALSE(LogHolds(f.rig.log, "Processing cancelled")) << f.rig.log.JoinedText();
    EXPECT_FALSE(LogHolds(f.rig.log, kNothingToFrameLine));
  }
}

}  // namespace
}  // namespace lumacut
