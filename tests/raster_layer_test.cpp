// A bitmap's raster as a layer: its moves placed on the bed as a drawing's paths are, its passes
// and air assist around its lines.
#include <gtest/gtest.h>

#include "plan/raster_layer.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

// Two runs' moves in both forms' shapes: the box of the moves is (10, 0) to (30, 10).
const LineList kRaster{"S0", "G0 X010.000 Y000.000 F800", "S50", "G1 X030.000 Y010.000 F500 S50"};

TEST(RasterLayerTest, TheMovesArePlacedAsADrawingsPathsAre) {
  struct Case {
    const char* what;
    Placement placement;
    Lines lines;
  };
  Placement turned;
  turned.rotation_deg = 90;
  Placement mirrored;
  mirrored.mirror_x = true;
  Placement moved;
  moved.origin = JobOrigin::kLowerLeft;
  moved.offset_x_mm = 5;
  moved.offset_y_mm = 5;
  Placement wider;
  wider.scale_x = 2;
  const Case cases[] = {
      {"as drawn", {}, kRaster.ToVector()},
      // A quarter turn to the left about the centre (20, 5).
      {"turned",
       turned,
       {"S0", "G0 X025.000 Y-005.000 F800", "S50", "G1 X015.000 Y015.000 F500 S50"}},
      {"mirrored",
       mirrored,
       {"S0", "G0 X030.000 Y000.000 F800", "S50", "G1 X010.000 Y010.000 F500 S50"}},
      {"lower-left on the zero, moved",
       moved,
       {"S0", "G0 X005.000 Y005.000 F800", "S50", "G1 X025.000 Y015.000 F500 S50"}},
      {"twice as wide",
       wider,
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X040.000 Y010.000 F500 S50"}},
  };
  for (const Case& c : cases) {
    LineList lines = kRaster;
    PlaceRasterLines(lines, c.placement);
    EXPECT_EQ(lines.ToVector(), c.lines) << c.what;
  }
}

TEST(RasterLayerTest, PassesRepeatTheLinesAndAirAssistGoesAroundThem) {
  const Lines raster = kRaster.ToVector();
  auto burnt = [&](const LayerSettings& settings, GcodeForm form = GcodeForm::kPowerOwnLine) {
    LineList lines = kRaster;
    BurnRasterLayer(lines, settings, form);
    return lines.ToVector();
  };
  EXPECT_EQ(burnt({}), raster) << "a new layer burns the raster as it is";
  LayerSettings twice;
  twice.passes = 2;
  twice.air_assist = true;
  Lines expected{"S0", "M8"};
  expected.insert(expected.end(), raster.begin(), raster.end());
  expected.insert(expected.end(), raster.begin(), raster.end());
  expected.insert(expected.end(), {"S0", "M9"});
  EXPECT_EQ(burnt(twice), expected);
  // In laser mode no line sets the power alone: the coolant lines stand by themselves.
  LayerSettings air;
  air.air_assist = true;
  Lines laser{"M8"};
  laser.insert(laser.end(), raster.begin(), raster.end());
  laser.push_back("M9");
  EXPECT_EQ(burnt(air, GcodeForm::kLaserMode), laser);
  LayerSettings off;
  off.mode = LayerMode::kOff;
  EXPECT_TRUE(burnt(off).empty()) << "an Off layer sends nothing";
}

}  // namespace
}  // namespace lumacut
