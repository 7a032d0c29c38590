#pragma once
// A drawing: what every vector reader (SVG, DXF, a traced bitmap) gives the rest of the program.
// Readers only make paths; the G-code form, speeds and power are applied in one place, so every
// drawing burns alike whatever file it came from.

#include <cstdint>
#include <string>
#include <vector>

namespace lumacut {

// Millimetres on the bed, X to the right and Y up, as the job is placed.
struct DrawingPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const DrawingPoint&, const DrawingPoint&) = default;
};

// Which parts of a closed shape are its inside: even-odd (a shape inside another is a hole) or
// non-zero (it is a hole only when it runs the other way round).
enum class FillRule { kEvenOdd, kNonZero };

struct DrawingPath {
  // Curves are already chords. A closed path does not repeat its first point at its end.
  std::vector<DrawingPoint> points;
  bool closed = false;
  // 0xRRGGBB: an SVG path's stroke (its fill when it has no stroke), a DXF entity's own colour or
  // its layer's; what later groups a design into layers.
  std::uint32_t colour = 0x000000;
  // The DXF layer's name; empty where the file has no layers.
  std::string layer;
  // The rule the drawing fills the shape by (an SVG path's fill-rule).
  FillRule fill_rule = FillRule::kEvenOdd;
};

struct Drawing {
  std::vector<DrawingPath> paths;
  // What a reader passed over, once each ("3 DXF entities of unknown kinds skipped"), for the log.
  std::vector<std::string> warnings;
};

}  // namespace lumacut
