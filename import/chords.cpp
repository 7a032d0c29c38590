#include "import/chords.h"

#include <algorithm>
#include <cmath>

namespace lumacut {

namespace {

// Pieces of `sweep` radians that keep chords of a circle of `radius` within `tolerance`: the
// sagitta r (1 - cos(a / 2)) of a piece of a radians is at most the tolerance.
int ArcPieces(double radius, double sweep, double tolerance) {
  const double ratio = radius > 0 ? tolerance / radius : 2.0;
  const double piece = ratio >= 2.0 ? M_PI : 2.0 * std::acos(1.0 - ratio);
  const double pieces = std::ceil(std::fabs(sweep) / piece);
  if (!(pieces >= 1.0)) return 1;
  return pieces > kMaxChordsPerCurve ? kMaxChordsPerCurve : static_cast<int>(pieces);
}

}  // namespace

void AppendArcChords(DrawingPoint centre, double radius, double start, double sweep,
                     double tolerance, std::vector<DrawingPoint>& out) {
  const int pieces = ArcPieces(radius, sweep, tolerance);
  for (int i = 1; i <= pieces; ++i) {
    const double angle = start + sweep * i / pieces;
    out.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
}

void AppendBulgeChords(DrawingPoint from, DrawingPoint to, double bulge, double tolerance,
                       std::vector<DrawingPoint>& out) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double chord = std::hypot(dx, dy);
  if (bulge == 0.0 || !(chord > 0.0)) {
    out.push_back(to);
    return;
  }
  // The centre lies off the chord's middle, to its left for an anticlockwise arc.
  const double offset = (1.0 - bulge * bulge) / (4.0 * bulge);
  const DrawingPoint centre{(from.x + to.x) / 2 - dy * offset, (from.y + to.y) / 2 + dx * offset};
  const double radius = chord * (1.0 + bulge * bulge) / (4.0 * std::fabs(bulge));
  const double start = std::atan2(from.y - centre.y, from.x - centre.x);
  AppendArcChords(centre, radius, start, 4.0 * std::atan(bulge), tolerance, out);
  out.back() = to;  // exactly where the next piece starts
}

void AppendBezierChords(DrawingPoint p0, DrawingPoint p1, DrawingPoint p2, DrawingPoint p3,
                        double tolerance, std::vector<DrawingPoint>& out) {
  // With n equal steps of the parameter a chord strays at most 1/8 of the largest second
  // difference of the curve per step: |B''| <= 6 max(|p0 - 2 p1 + p2|, |p1 - 2 p2 + p3|).
  const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  const double bend = 6.0 * std::max(std::hypot(ax, ay), std::hypot(bx, by));
  const double steps = std::ceil(std::sqrt(bend / (8.0 * tolerance)));
  const int pieces =
      !(steps >= 1.0) ? 1 : (steps > kMaxChordsPerCurve ? kMaxChordsPerCurve : int(steps));
  for (int i = 1; i < pieces; ++i) {
    const double t = static_cast<double>(i) / pieces, s = 1.0 - t;
    const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    out.push_back(
        {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
  out.push_back(p3);
}

}  // namespace lumacut
