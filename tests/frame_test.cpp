// "Frame": the rectangle a job burns, and the trip round it with the laser off.
#include <gtest/gtest.h>

#include "base/line_list.h"
#include "control/frame.h"
#include "import/gcode_import.h"
#include "test_support.h"

namespace lumacut {
namespace {

using test::Lines;

// A burnt line counts from its start point, so the travel to X5 Y5 sets a minimum although it
// burns nothing. The inch case adds relative moves from 0, 0: G0 X1 travels to X 25.4 mm, G1 Y1
// burns up to Y 25.4 and G1 X1 on to X 50.8.
TEST(JobBurnBounds, CoversTheBurntLinesOnly) {
  struct Case {
    const char* name;
    LineList job;
    std::optional<JobBounds> expected;
  } cases[] = {
      // The program's own form: S alone sets the power, travel with S0 burns nothing.
      {"own job",
       Lines({"S0", "G0 X010.000 Y020.000 F800", "S50", "G1 X030.000 Y020.000 F500", "S0",
              "G0 X100.000 Y100.000 F800"}),
       JobBounds{10, 20, 30, 20}},
      {"laser mode", Lines({"M4 S0", "G0 X5 Y5", "G1 X15 Y25 F500 S50", "G0 X0 Y0", "M5"}),
       JobBounds{5, 5, 15, 25}},
      {"incremental and inches", Lines({"M3 S100", "G91 G20", "G0 X1", "G1 Y1 F10", "G1 X1"}),
       JobBounds{25.4, 0, 50.8, 25.4}},
      {"a half circle", Lines({"M3 S100", "G0 X0 Y0", "G2 X20 Y0 I10 J0 F100"}),
       JobBounds{0, 0, 20, 10}},
      {"nothing burnt", Lines({"G0 X10 Y10", "M5", "G1 X50 Y50 F100"}), std::nullopt},
      {"empty", Lines({}), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<JobBounds> got = JobWorkExtent(c.job).burnt;
    // The assertion ends the test when only one side has a box, so past the check below both
    // optionals hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_NEAR(got->min_x, c.expected->min_x, 1e-3) << c.name;
    EXPECT_NEAR(got->min_y, c.expected->min_y, 1e-3) << c.name;
    EXPECT_NEAR(got->max_x, c.expected->max_x, 1e-3) << c.name;
    EXPECT_NEAR(got->max_y, c.expected->max_y, 0.06) << c.name;  // arcs are chords
  }
}

TEST(FrameLines, GoRoundTheBoxWithTheLaserOffAndComeBack) {
  const JobBounds box{10, 20, 30.5, 40.25};
  // The trip starts and ends at the minimum corner, then goes to -1.5, 2, the position passed in
  // as the place to return to. Only the first move states the feed, as F carries over.
  const std::vector<std::string> common = {
      "G21 G90",          "G1 X10.00 Y20.00 F1200", "G1 X30.50 Y20.00", "G1 X30.50 Y40.25",
      "G1 X10.00 Y40.25", "G1 X10.00 Y20.00",       "G1 X-1.50 Y2.00",  "M5",
  };
  struct Case {
    GcodeForm form;
    const char* laser_off;
  } cases[] = {{GcodeForm::kPowerOwnLine, "M5"}, {GcodeForm::kLaserMode, "M4 S0"}};
  for (const Case& c : cases) {
    // Only the first line depends on the form.
    std::vector<std::string> expected = {c.laser_off};
    expected.insert(expected.end(), common.begin(), common.end());
    EXPECT_EQ(FrameLines(box, -1.5, 2, 1200, c.form), expected) << c.laser_off;
  }
}

}  // namespace
}  // namespace lumacut
