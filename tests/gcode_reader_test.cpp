// The one G-code reader: how it reads a line's words by GRBL's rules, and how its three users (the
// preview, "Run from this line" and the laser tracker of the streamer) read the laser from a
// line, each held against the emulator's own parser.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/job_environment.h"
#include "control/job_stream.h"
#include "control/start_from_line.h"
#include "control/status_poll.h"
#include "gcode/gcode_block.h"
#include "import/gcode_import.h"
#include "link/grbl_com.h"
#include "model/grbl_emulator.h"
#include "tests/doubles/displays.h"

namespace lumacut {
namespace {

TEST(GcodeBlock, ReadsALinesWordsByGrblsRules) {
  struct Case {
    const char* line;
    GcodeLineKind kind;
    int motion = -1, spindle = -1;
    bool unknown = false;
  } cases[] = {
      {"M3", GcodeLineKind::kBlock, -1, 30},
      {"m 3", GcodeLineKind::kBlock, -1, 30},
      {"M03", GcodeLineKind::kBlock, -1, 30},
      {"M3.0", GcodeLineKind::kBlock, -1, 30},
      {"g1x1 (M5) m4", GcodeLineKind::kBlock, 10, 40},
      {"G 0 1 X1 ; M5", GcodeLineKind::kBlock, 10},
      {"G64 X1", GcodeLineKind::kBlock, -1, -1, true},
      {"M3.5", GcodeLineKind::kBlock, -1, -1, true},  // GRBL refuses it as no code it knows
      {"M3 M5", GcodeLineKind::kRefused},             // two codes of one modal group
      {"G0 G1 X1", GcodeLineKind::kRefused},
      {"X1 X2", GcodeLineKind::kRefused},  // a word given twice
      {"G1 X1 W2", GcodeLineKind::kRefused},
      {"G1 X1.2.3", GcodeLineKind::kRefused},
      {"$H", GcodeLineKind::kSystem},
      {"(M3)", GcodeLineKind::kPassedOver},
      {"/M3", GcodeLineKind::kPassedOver},
      {"%", GcodeLineKind::kPassedOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    GcodeWordsBuffer buffer;
    GcodeBlock block;
    ASSERT_EQ(ReadGcodeLine(c.line, buffer, block), c.kind);
    if (c.kind != GcodeLineKind::kBlock) continue;
    EXPECT_EQ(block.Code(GcodeGroup::kMotion), c.motion);
    EXPECT_EQ(block.Code(GcodeGroup::kSpindle), c.spindle);
    EXPECT_EQ(block.unknown_code, c.unknown);
  }
  GcodeWordsBuffer buffer;
  GcodeBlock block;
  ASSERT_EQ(ReadGcodeLine("G1 x.5 F 1 200 s0050", buffer, block), GcodeLineKind::kBlock);
  EXPECT_EQ(block.Value('X'), 0.5);
  EXPECT_EQ(block.Written('F'), "1200");
  EXPECT_EQ(block.Written('S'), "0050");
  EXPECT_FALSE(block.Has('Y'));
}

// The laser as a reader sees it after a line: '3' or '4' when on by M3 or M4, '5' when off.
using Laser = char;

Laser ByPreview(const std::string& before, const std::string& line) {
  GcodePreview preview = GcodePreview::Follower();
  preview.Interpret(before);
  preview.Interpret(line);
  // The preview draws burnt lines alike for M3 and M4.
  return preview.LaserEnabled() ? '3' : '5';
}

Laser ByRunFromLine(const std::string& before, const std::string& line) {
  const JobFromLine run = StartFromLine(LineList{before, line, "G1 X1 F100"}, 2);
  EXPECT_EQ(run.refusal, "");
  // The preamble switches the laser back on last, as it was; its first line is always "M5".
  const std::string last(run.lines.At(run.preamble - 1));
  return last.starts_with("M3") || last.starts_with("M4") ? last[1] : '5';
}

// The tracker tells on or off; which of M3 and M4 it keeps shows when a pause on 0.9 resumes.
bool ByTracker(const std::string& before, const std::string& line) {
  LineList log;
  GrblCom com(log);
  test::NullDisplay display;
  StatusPoller poller(com, log, display);
  NullProgress progress;
  JobStreamer streamer(com, poller, log, progress);
  streamer.NoteLaserLine(before);
  streamer.NoteLaserLine(line);
  return streamer.LaserOn();
}

// GRBL knows on or off only (M4 differs from M3 in laser mode's power only).
bool ByEmulator(sim::Dialect dialect, const std::string& before, const std::string& line) {
  sim::EmulatorOptions options;
  options.dialect = dialect;
  options.instant_motion = true;
  sim::GrblEmulator emulator(options);
  emulator.Receive(before + "\r", sim::Clock::now());
  emulator.Receive(line + "\r", sim::Clock::now());
  return emulator.SpindleOn();
}

TEST(GcodeReader, EveryUserReadsTheLaserOfALineAsTheController) {
  struct Case {
    const char* line;
    Laser after_off;  // after "M5"
    Laser after_on;   // after "M3 S100"
  } cases[] = {
      {"M3", '3', '3'},        {"M 3", '3', '3'},  // GRBL drops blanks anywhere
      {"m03", '3', '3'},       {"M03", '3', '3'},    {"M3.0", '3', '3'},
      {"S100 M3", '3', '3'},   {"M4 S50", '4', '4'}, {"M 4", '4', '4'},
      {"M5", '5', '5'},        {"m 5", '5', '5'},    {"(M3)", '5', '3'},  // a comment
      {"G1 X1 ;M3", '5', '3'}, {"M30", '5', '5'},  // a program's end switches the laser off
      {"M50", '5', '3'},                           // no such code: the controller refuses the line
      {"M3 M5", '5', '3'},                         // two codes of one group: refused too
  };
  for (const Case& c : cases) {
    for (const bool on_before : {false, true}) {
      const std::string before = on_before ? "M3 S100" : "M5";
      SCOPED_TRACE(std::string(c.line) + " after " + before);
      const Laser expected = on_before ? c.after_on : c.after_off;
      EXPECT_EQ(ByPreview(before, c.line), expected == '5' ? '5' : '3');
      EXPECT_EQ(ByRunFromLine(before, c.line), expected);
      // The tracker counts a program's end as leaving the laser on: the pause, the close of the
      // window and "Close Comport" then send an "M5" of their own, one too many but never one
      // too few.
      const bool ends_program = std::string(c.line) == "M30";
      EXPECT_EQ(ByTracker(before, c.line), expected != '5' || (ends_program && on_before));
      for (const sim::Dialect dialect : {sim::Dialect::kGrbl11, sim::Dialect::kGrbl09})
        EXPECT_EQ(ByEmulator(dialect, before, c.line), expected != '5');
    }
  }
}

}  // namespace
}  // namespace lumacut
