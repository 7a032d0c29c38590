#pragma once
// A power and speed test for a new material: a grid of squares, each burnt at one speed (its row)
// and one power (its column), with the speeds written to the left of the rows and the powers above
// the columns, so one burn shows which settings mark, engrave or cut the material.

#include <vector>

#include "plan/layers.h"

namespace lumacut {

struct MaterialTestOptions {
  int speed_steps = 5, power_steps = 5;
  int min_feed_rate = 300, max_feed_rate = 1500;               // mm/min, bottom row to top
  double min_power_percent = 20.0, max_power_percent = 100.0;  // left column to right
  double square_mm = 10.0, gap_mm = 3.0;
  LayerMode square_mode = LayerMode::kFill;
  // The labels: thin single strokes, burnt first at their own speed and power.
  double label_height_mm = 3.0;
  int label_feed_rate = 1000;
  double label_power_percent = 20.0;
  int travel_rate = 800;
};

// The layers of the test: the labels, then one layer a square with its speed and power in its
// name ("F300 S20%"). Counts are kept to 1 to 20, the rest brought within the controls' ranges.
std::vector<Layer> MaterialTestLayers(const MaterialTestOptions& options);

}  // namespace lumacut
