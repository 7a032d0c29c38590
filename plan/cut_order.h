#pragma once
// The order a layer's paths are cut in. A part must not drop out of the sheet before its holes are
// cut, so a path that lies inside a closed path burns before it; within that rule the head should
// travel as little as it can between paths: nearest neighbour first, then 2-opt, a closed path
// entered at whichever of its points is nearest, an open path from either end.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "import/drawing.h"

namespace lumacut {

struct CutOrderOptions {
  // How many of its nearest paths each path tries to be joined with in the improvement pass; more
  // finds a little shorter travel in a little more time.
  std::size_t neighbours = 10;
  // An improvement pass that still finds shorter travel after this many rounds over the paths is
  // stopped: the first rounds find nearly all there is.
  int max_rounds = 50;
};

struct CutOrder {
  // The paths in burning order, each turned to start where it is entered: an open path may be
  // reversed, a closed path rotated to its entry point. Paths without points are left out.
  std::vector<DrawingPath> paths;
  // Travel with the laser off from `start` through the paths, in the order given and as ordered.
  double travel_before_mm = 0.0;
  double travel_after_mm = 0.0;
};

CutOrder OrderCuts(std::vector<DrawingPath> paths, DrawingPoint start = {},
                   const CutOrderOptions& options = {});

// Where burning a path leaves the head: a closed path back at its first point, an open one at its
// last. The path has points.
DrawingPoint ExitOf(const DrawingPath& path);

// The travel from `start` through the paths in their order, each entered at its first point.
double TravelMm(std::span<const DrawingPath> paths, DrawingPoint start = {});

// For the machine log: "Travel 1,234 mm (was 4,567 mm)".
std::string TravelLogLine(const CutOrder& order);

// Whether `point` lies inside the closed path `shape` (by the even-odd rule).
bool PointInShape(const DrawingPoint& point, const DrawingPath& shape);

}  // namespace lumacut
