// The one G-code reader: how it reads a line's words by GRBL's rules.
#include <gtest/gtest.h>

#include <string>

#include "gcode/gcode_block.h"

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

}  // namespace
}  // namespace lumacut
