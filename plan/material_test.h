#pragma once
// A power and speed test for a new material: a grid of squares, each burnt at one speed (its row)
// and one power (its column), with the speeds written to the left of the rows and the powers above
// the columns, so one burn shows which settings mark, engrave or cut the material.

#include <vector>

#include "plan/layers.h"

namespace lumacut {

// The counts and sizes a test may have; MaterialTestLayers brings others within them.
inline constexpr int kMaxMaterialTestSteps = 20;
inline constexpr double kMinMaterialTestSquareMm = 1.0, kMaxMaterialTestSquareMm = 100.0;

struct MaterialTestOptions {
  int speed_steps = 5, power_steps = 5;
  int min_feed_rate = 300, max_feed_rate = 1500;               // mm/min, bottom row to top
  double min_power_percent = 20.0, max_power_percent = 100.0;  // left column to right
  double square_mm = 10.0, gap_mm = 3.0;
  LayerMode square_mode = LayerMode::kFill;
  double label_height_mm = 3.0;
  // The travel of every layer, and the labels' speed and power: thin single strokes, burnt first.
  // As for any new layer, "Travel Speed", "Program Speed" and "Laser Power (%)".
  JobSpeeds speeds;
};

// The layers of the test: the labels, then one layer a square with its speed and power in its
// name ("F300 S20%"). Counts are kept to 1 to kMaxMaterialTestSteps, the rest brought within the
// controls' ranges.
std::vector<Layer> MaterialTestLayers(const MaterialTestOptions& options);

}  // namespace lumacut
