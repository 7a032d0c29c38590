/*
 * Scales, mirrors, turns and shifts a job's paths in place. Place measures the paths with BoundsOf
 * and turns them about the centre of that box. It then measures again, because turning changes the
 * box, and takes the shift for the chosen origin from the second box. Paths without points give an
 * all-zero box and come out unchanged.
 */
#include "plan/placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumacut {

namespace {

// The limits are checked on the size alone, so -2 passes with its sign and flips the axis, while
// 0, 0.0001 and NaN give 1.
double UsableScale(double scale) {
  const double size = std::abs(scale);
  return std::isfinite(scale) && size >= kMinPlacementScale && size <= kMaxPlacementScale ? scale
                                                                                          : 1.0;
}

template <typename Change>
void EachPoint(std::vector<DrawingPath>& paths, Change change) {
  for (DrawingPath& path : paths) {
    for (DrawingPoint& point : path.points) change(point);
  }
}

}  // namespace

DrawingBounds BoundsOf(const std::vector<DrawingPath>& paths) {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const DrawingPath& path : paths) {
    for (const DrawingPoint& p : path.points) {
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
  }
  if (min_x > max_x) return {};
  return {min_x, min_y, max_x, max_y};
}

void Place(std::vector<DrawingPath>& paths, const Placement& placement, DrawingPoint head) {
  const DrawingBounds before = BoundsOf(paths);
  const double centre_x = (before.min_x + before.max_x) / 2.0;
  const double centre_y = (before.min_y + before.max_y) / 2.0;
  const double scale_x = UsableScale(placement.scale_x) * (placement.mirror_x ? -1.0 : 1.0);
  const double scale_y = UsableScale(placement.scale_y) * (placement.mirror_y ? -1.0 : 1.0);
  const double angle = (std::isfinite(placement.rotation_deg) ? placement.rotation_deg : 0.0) *
                       std::numbers::pi / 180.0;
  // Whole quarter turns are exact, so a square turned by 90 degrees keeps its corners.
  const double quarter_turns = placement.rotation_deg / 90.0;
  double cos_a = std::cos(angle), sin_a = std::sin(angle);
  if (std::isfinite(quarter_turns) && quarter_turns == std::round(quarter_turns)) {
    // The % of a negative number is negative, so 4 is added to stay within the tables: -90 degrees
    // is -1 turn, which becomes 3, with cosine 0 and sine -1.
    const long long turns = ((static_cast<long long>(quarter_turns) % 4) + 4) % 4;
    constexpr double kCos[] = {1, 0, -1, 0}, kSin[] = {0, 1, 0, -1};
    cos_a = kCos[turns];
    sin_a = kSin[turns];
  }
  EachPoint(paths, [&](DrawingPoint& p) {
    // Scale and mirror act before the turn, along the drawing's own axes. Both old coordinates are
    // read before p is overwritten, as each new one needs both.
    const double x = (p.x - centre_x) * scale_x, y = (p.y - centre_y) * scale_y;
    p = {centre_x + x * cos_a - y * sin_a, centre_y + x * sin_a + y * cos_a};
  });
  const DrawingBounds after = BoundsOf(paths);
  DrawingPoint shift{placement.offset_x_mm, placement.offset_y_mm};
  switch (placement.origin) {
    case JobOrigin::kAsDrawn:
      break;
    case JobOrigin::kLowerLeft:
      // With the turned box's left edge at 10 and an offset of 5, the shift is -5 and the edge
      // ends at 5.
      shift.x -= after.min_x;
      shift.y -= after.min_y;
      break;
    case JobOrigin::kCentre:
      shift.x -= (after.min_x + after.max_x) / 2.0;
      shift.y -= (after.min_y + after.max_y) / 2.0;
      break;
    case JobOrigin::kHead:
      shift.x += head.x - after.min_x;
      shift.y += head.y - after.min_y;
      break;
  }
  if (shift.x != 0.0 || shift.y != 0.0) {
    EachPoint(paths, [&](DrawingPoint& p) {
      p.x += shift.x;
      p.y += shift.y;
    });
  }
}

}  // namespace lumacut
