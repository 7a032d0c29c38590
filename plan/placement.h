#pragma once
// Where a job lies on the bed: moved, scaled, turned and mirrored as the operator asks, and which
// of its points is the work zero. Turning and mirroring are about the job's own centre, so the job
// stays where it was while it turns; then the chosen origin is put on the work zero and the offset
// added.

#include <vector>

#include "import/drawing.h"

namespace lumacut {

enum class JobOrigin {
  kAsDrawn,    // the drawing's own coordinates
  kLowerLeft,  // the job's lower-left corner on the work zero
  kCentre,     // the job's centre on the work zero
  kHead,       // the job's lower-left corner where the head stands now
};

struct Placement {
  double offset_x_mm = 0.0, offset_y_mm = 0.0;
  double scale_x = 1.0, scale_y = 1.0;  // the same two for a scale that keeps the aspect
  double rotation_deg = 0.0;            // counter-clockwise
  bool mirror_x = false;                // left and right swapped
  bool mirror_y = false;                // top and bottom swapped
  JobOrigin origin = JobOrigin::kAsDrawn;

  bool IsIdentity() const {
    return offset_x_mm == 0.0 && offset_y_mm == 0.0 && scale_x == 1.0 && scale_y == 1.0 &&
           rotation_deg == 0.0 && !mirror_x && !mirror_y && origin == JobOrigin::kAsDrawn;
  }
  friend bool operator==(const Placement&, const Placement&) = default;
};

// A scale the operator may give: not zero, not beyond a thousand times either way.
inline constexpr double kMinPlacementScale = 0.001, kMaxPlacementScale = 1000.0;
// An offset the operator may give: as far as a drawing's coordinates may reach.
inline constexpr double kMaxPlacementOffsetMm = 100'000.0;

// The box of every point of the paths (all zero for none).
struct DrawingBounds {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
};
DrawingBounds BoundsOf(const std::vector<DrawingPath>& paths);

// Places the paths; `head` is where the head stands, in work coordinates, for JobOrigin::kHead.
// A scale outside the limits or not a number counts as 1, an angle that is not a number as 0.
void Place(std::vector<DrawingPath>& paths, const Placement& placement, DrawingPoint head = {});

}  // namespace lumacut
