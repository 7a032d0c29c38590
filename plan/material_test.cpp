#include "plan/material_test.h"

#include <algorithm>
#include <string>

#include "base/rounding.h"
#include "plan/stroke_text.h"

namespace lumacut {

namespace {

// The power as the square burns it: the tenths of its S value, so the label never tells a power
// the line rounds away.
std::string PercentText(double percent) {
  const std::int32_t tenths = LaserPowerValue(percent);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + "%";
}

// The value of step `i` of `steps` from `low` to `high`, both ends included.
double Step(double low, double high, int i, int steps) {
  return steps < 2 ? low : low + (high - low) * i / (steps - 1);
}

}  // namespace

std::vector<Layer> MaterialTestLayers(const MaterialTestOptions& options) {
  const int speeds = std::clamp(options.speed_steps, 1, kMaxMaterialTestSteps);
  const int powers = std::clamp(options.power_steps, 1, kMaxMaterialTestSteps);
  const auto feed = [&](int i) {
    return RoundToInt32(Step(options.min_feed_rate, options.max_feed_rate, i, speeds));
  };
  const auto power = [&](int i) {
    return std::clamp(Step(options.min_power_percent, options.max_power_percent, i, powers), 0.0,
                      100.0);
  };
  const double square =
      std::clamp(options.square_mm, kMinMaterialTestSquareMm, kMaxMaterialTestSquareMm);
  const double gap = std::clamp(options.gap_mm, 0.0, 100.0);
  // One height for every label, small enough that a speed stays beside its own row and a power
  // above its own column, with half a gap between neighbours: small squares get small labels.
  double widest_power = 0.0;
  for (int column = 0; column < powers; ++column)
    widest_power = std::max(widest_power, StrokeTextWidth(PercentText(power(column)), 1.0));
  const double text = std::min({std::clamp(options.label_height_mm, 1.0, 20.0), square,
                                (square + gap / 2.0) / widest_power});
  double label_width = 0.0;
  for (int row = 0; row < speeds; ++row) {
    label_width = std::max(label_width, StrokeTextWidth("F" + std::to_string(feed(row)), text));
  }
  const double grid_left = label_width + gap;

  Layer labels;
  labels.name = "Labels";
  labels.colour = 0x0000FF;
  labels.settings.speeds = options.speeds;
  auto add_text = [&](const std::string& line, DrawingPoint at) {
    for (DrawingPath& stroke : StrokeText(line, at, text))
      labels.paths.push_back(std::move(stroke));
  };
  std::vector<Layer> layers;
  for (int row = 0; row < speeds; ++row) {
    const double y = row * (square + gap);
    add_text("F" + std::to_string(feed(row)), {0.0, y + (square - text) / 2.0});
    for (int column = 0; column < powers; ++column) {
      const double x = grid_left + column * (square + gap);
      Layer cell;
      cell.name = "F" + std::to_string(feed(row)) + " S" + PercentText(power(column));
      cell.colour = 0xFF0000;
      cell.settings.mode = options.square_mode;
      cell.settings.speeds = {options.speeds.travel_rate, feed(row),
                              LaserPowerValue(power(column))};
      DrawingPath outline;
      outline.closed = true;
      outline.points = {{x, y}, {x + square, y}, {x + square, y + square}, {x, y + square}};
      cell.paths.push_back(std::move(outline));
      layers.push_back(std::move(cell));
    }
  }
  const double top = speeds * (square + gap);
  for (int column = 0; column < powers; ++column) {
    const std::string line = PercentText(power(column));
    const double x =
        grid_left + column * (square + gap) + (square - StrokeTextWidth(line, text)) / 2.0;
    add_text(line, {x, top});
  }
  layers.insert(layers.begin(), std::move(labels));
  return layers;
}

}  // namespace lumacut
