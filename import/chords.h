#pragma once
// Curves as chords: the straight pieces a drawing's arcs, ellipses, splines and Bezier curves
// become, none farther from its curve than a tolerance. Each function appends the points after
// the curve's start to `out` (the start is the previous point), ending on the curve's end.

#include <vector>

#include "import/drawing.h"

namespace lumacut {

// How far a chord may lie from its curve, in millimetres on the work, as the G-code preview
// draws arcs.
inline constexpr double kChordToleranceMm = 0.05;
// The most chords one curve becomes, whatever its size: beyond the bed a curve needs no more.
inline constexpr int kMaxChordsPerCurve = 100'000;

// The arc round `centre` of `radius` from the angle `start` through `sweep` (radians,
// anticlockwise when positive).
void AppendArcChords(DrawingPoint centre, double radius, double start, double sweep,
                     double tolerance, std::vector<DrawingPoint>& out);
// The arc from `from` to `to` whose bulge is the tangent of a quarter of its sweep (DXF
// polylines): positive anticlockwise, 0 a straight line.
void AppendBulgeChords(DrawingPoint from, DrawingPoint to, double bulge, double tolerance,
                       std::vector<DrawingPoint>& out);
// The cubic Bezier curve from `p0` with control points `p1`, `p2` to `p3`.
void AppendBezierChords(DrawingPoint p0, DrawingPoint p1, DrawingPoint p2, DrawingPoint p3,
                        double tolerance, std::vector<DrawingPoint>& out);

}  // namespace lumacut
