#include "plan/hatch_fill.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumacut {

namespace {

// Where one edge crosses one row, and which way the edge runs there (up +1, down -1).
struct Crossing {
  double x;
  int winding;
};

struct Edge {
  double x0, y0, x1, y1;
};

struct Rotation {
  double cos_a, sin_a;
  DrawingPoint Apply(DrawingPoint p) const {
    return {p.x * cos_a - p.y * sin_a, p.x * sin_a + p.y * cos_a};
  }
};

// The row numbers k whose lines y = k * interval an edge from y_a to y_b crosses. The edge holds
// its lower end and not its upper one, so a row through a vertex is crossed once by the two edges
// that meet there when they go on across, and not at all at a peak.
std::pair<long long, long long> RowsCrossed(double y_a, double y_b, double interval) {
  const double low = std::min(y_a, y_b), high = std::max(y_a, y_b);
  // The divisions may round either way; the row lines themselves decide.
  auto at = [interval](long long k) { return static_cast<double>(k) * interval; };
  long long first = static_cast<long long>(std::ceil(low / interval));
  if (at(first) < low) ++first;
  if (at(first - 1) >= low) --first;
  long long last = static_cast<long long>(std::ceil(high / interval)) - 1;
  if (at(last) >= high) --last;
  if (at(last + 1) < high) ++last;
  return {first, last};
}

}  // namespace

std::vector<DrawingPath> HatchShapes(const std::vector<DrawingPath>& shapes,
                                     const HatchOptions& options) {
  std::vector<DrawingPath> rows;
  const double interval =
      std::isfinite(options.interval_mm)
          ? std::clamp(options.interval_mm, kMinHatchIntervalMm, kMaxHatchIntervalMm)
          : HatchOptions{}.interval_mm;
  const double angle =
      (std::isfinite(options.angle_deg) ? options.angle_deg : 0.0) * std::numbers::pi / 180.0;
  // The shapes are turned so that the rows run along X, filled, and the rows turned back.
  const Rotation to_rows{std::cos(-angle), std::sin(-angle)};
  const Rotation back{std::cos(angle), std::sin(angle)};

  std::vector<Edge> edges;
  double min_y = INFINITY, max_y = -INFINITY;
  for (const DrawingPath& shape : shapes) {
    if (!shape.closed || shape.points.size() < 3) continue;
    DrawingPoint previous = to_rows.Apply(shape.points.back());
    for (const DrawingPoint& point : shape.points) {
      const DrawingPoint turned = to_rows.Apply(point);
      if (turned.y != previous.y) {
        edges.push_back({previous.x, previous.y, turned.x, turned.y});
        min_y = std::min(min_y, turned.y);
        max_y = std::max(max_y, turned.y);
      }
      previous = turned;
    }
  }
  if (edges.empty()) return rows;

  // Every crossing goes into its row's bucket: counted first, so the buckets share one array.
  const long long first_row = RowsCrossed(min_y, max_y, interval).first;
  const long long last_row = RowsCrossed(min_y, max_y, interval).second;
  if (last_row < first_row) return rows;
  const auto row_count = static_cast<std::size_t>(last_row - first_row + 1);
  std::vector<std::size_t> bucket_start(row_count + 1, 0);
  for (const Edge& edge : edges) {
    const auto [first, last] = RowsCrossed(edge.y0, edge.y1, interval);
    for (long long k = first; k <= last; ++k) ++bucket_start[k - first_row + 1];
  }
  for (std::size_t row = 0; row < row_count; ++row) bucket_start[row + 1] += bucket_start[row];
  std::vector<Crossing> crossings(bucket_start.back());
  std::vector<std::size_t> filled(bucket_start.begin(), bucket_start.end() - 1);
  for (const Edge& edge : edges) {
    const auto [first, last] = RowsCrossed(edge.y0, edge.y1, interval);
    const int winding = edge.y1 > edge.y0 ? 1 : -1;
    const double slope = (edge.x1 - edge.x0) / (edge.y1 - edge.y0);
    for (long long k = first; k <= last; ++k) {
      const double y = static_cast<double>(k) * interval;
      crossings[filled[k - first_row]++] = {edge.x0 + (y - edge.y0) * slope, winding};
    }
  }

  bool leftwards = false;
  std::vector<std::pair<double, double>> pieces;
  for (std::size_t row = 0; row < row_count; ++row) {
    const auto begin = crossings.begin() + static_cast<std::ptrdiff_t>(bucket_start[row]);
    const auto end = crossings.begin() + static_cast<std::ptrdiff_t>(bucket_start[row + 1]);
    std::sort(begin, end, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    pieces.clear();
    int winding = 0;
    for (auto it = begin; it != end; ++it) {
      const bool inside_before = options.rule == FillRule::kEvenOdd ? (winding & 1) : winding != 0;
      winding += it->winding;
      const bool inside_after = options.rule == FillRule::kEvenOdd ? (winding & 1) : winding != 0;
      if (!inside_before && inside_after) {
        pieces.push_back({it->x, it->x});
      } else if (inside_before && !inside_after && !pieces.empty()) {
        pieces.back().second = it->x;
        if (pieces.back().second - pieces.back().first <= 1e-9) pieces.pop_back();
      }
    }
    if (pieces.empty()) continue;
    const double y = static_cast<double>(first_row + static_cast<long long>(row)) * interval;
    auto emit = [&](double from_x, double to_x) {
      DrawingPath piece;
      piece.points = {back.Apply({from_x, y}), back.Apply({to_x, y})};
      rows.push_back(std::move(piece));
    };
    if (leftwards) {
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) emit(it->second, it->first);
    } else {
      for (const auto& [from_x, to_x] : pieces) emit(from_x, to_x);
    }
    leftwards = !leftwards;
  }
  return rows;
}

}  // namespace lumacut
