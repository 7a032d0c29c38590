#pragma once
// Filling closed shapes: parallel rows across the inside of a layer's shapes, as a laser engraves
// a filled letter. The rows are cut where the shapes' edges cross them, so a shape inside another
// is a hole under the even-odd rule, and under the non-zero rule when it runs the other way round.

#include <vector>

#include "import/drawing.h"

namespace lumacut {

struct HatchOptions {
  double interval_mm = 0.1;  // between neighbouring rows
  double angle_deg = 0.0;    // of the rows, counter-clockwise from the X axis
  FillRule rule = FillRule::kEvenOdd;
};

// The smallest and largest interval a fill takes: below a hundredth of a millimetre the rows
// would overlap on any beam; one row every 100 mm fills nothing a laser user would call filled.
inline constexpr double kMinHatchIntervalMm = 0.01, kMaxHatchIntervalMm = 100.0;

// The rows that fill the closed paths of `shapes` (open paths are not shapes and are left out),
// each an open path of two points. Rows lie on lines at whole multiples of the interval from the
// origin, so neighbouring shapes' rows line up; they come row after row, each row's pieces in
// order along it and every other row the other way, so the head sweeps back and forth.
std::vector<DrawingPath> HatchShapes(const std::vector<DrawingPath>& shapes,
                                     const HatchOptions& options);

}  // namespace lumacut
