// Planning a layer:
//  - OrderCuts: 10,000 paths (small squares and strokes scattered over a 400 x 400 mm bed) put in
//    cutting order; the counter travel_vs_careful is their travel over that of a careful
//    reference: the same order with ten times the neighbours, run until nothing improves, then
//    or-opt (every path tried at every other place, both ways) until nothing improves.
//  - HatchWholeBed: the whole 150 x 210 mm bed filled with rows 0.1 mm apart.
//  - HatchRoundShapes: 200 rings of 360 points each, filled at 0.1 mm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "plan/cut_order.h"
#include "plan/hatch_fill.h"

namespace lumacut {
namespace {

std::vector<DrawingPath> ScatteredPaths() {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> place(0.0, 400.0), size(0.5, 4.0);
  std::vector<DrawingPath> paths(10'000);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const double x = place(random), y = place(random), s = size(random);
    if (i % 2) {
      paths[i].closed = true;
      paths[i].points = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    } else {
      paths[i].points = {{x, y}, {x + s, y + s / 2}, {x + 2 * s, y}};
    }
  }
  return paths;
}

double Gap(const DrawingPoint& a, const DrawingPoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Or-opt to convergence: each path taken out and put back where (and which way) it saves most.
void OrOpt(std::vector<DrawingPath>& order) {
  for (bool improved = true; improved;) {
    improved = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const DrawingPoint before = i ? ExitOf(order[i - 1]) : DrawingPoint{};
      const bool has_after = i + 1 < order.size();
      const DrawingPoint after = has_after ? order[i + 1].points.front() : DrawingPoint{};
      const double removed = Gap(before, order[i].points.front()) +
                             (has_after ? Gap(ExitOf(order[i]), after) - Gap(before, after) : 0.0);
      DrawingPath flipped = order[i];
      if (!flipped.closed) std::reverse(flipped.points.begin(), flipped.points.end());
      double best = 1e-9;
      std::size_t best_at = i;
      bool best_flip = false;
      for (std::size_t j = 0; j <= order.size(); ++j) {
        if (j == i || j == i + 1) continue;
        const DrawingPoint from = j ? ExitOf(order[j - 1]) : DrawingPoint{};
        const bool has_to = j < order.size();
        for (bool flip : {false, true}) {
          const DrawingPath& path = flip ? flipped : order[i];
          const double added = Gap(from, path.points.front()) +
                               (has_to ? Gap(ExitOf(path), order[j].points.front()) -
                                             Gap(from, order[j].points.front())
                                       : 0.0);
          if (removed - added > best) {
            best = removed - added;
            best_at = j;
            best_flip = flip;
          }
        }
      }
      if (best_at == i) continue;
      DrawingPath moved = best_flip ? flipped : order[i];
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(best_at > i ? best_at - 1 : best_at),
                   std::move(moved));
      improved = true;
    }
  }
}

double CarefulTravel(const std::vector<DrawingPath>& paths) {
  static const double travel = [&] {
    CutOrder careful = OrderCuts(paths, {}, {.neighbours = 100, .max_rounds = 100'000});
    OrOpt(careful.paths);
    return TravelMm(careful.paths);
  }();
  return travel;
}

void OrderTenThousandPaths(benchmark::State& state) {
  const std::vector<DrawingPath> paths = ScatteredPaths();
  double travel = 0.0;
  for (auto _ : state) {
    CutOrder order = OrderCuts(paths);
    travel = order.travel_after_mm;
    benchmark::DoNotOptimize(order.paths.data());
  }
  state.counters["travel_vs_careful"] = travel / CarefulTravel(paths);
  state.counters["travel_vs_file_order"] = travel / TravelMm(paths);
}
BENCHMARK(OrderTenThousandPaths)->Unit(benchmark::kMillisecond);

void HatchWholeBed(benchmark::State& state) {
  DrawingPath bed;
  bed.closed = true;
  bed.points = {{0, 0}, {150, 0}, {150, 210}, {0, 210}};
  for (auto _ : state) {
    auto rows = HatchShapes({bed}, {.interval_mm = 0.1});
    benchmark::DoNotOptimize(rows.data());
    state.counters["rows"] = static_cast<double>(rows.size());
  }
}
BENCHMARK(HatchWholeBed)->Unit(benchmark::kMillisecond);

void HatchRoundShapes(benchmark::State& state) {
  std::vector<DrawingPath> rings;
  for (int i = 0; i < 200; ++i) {
    const double cx = 10 + (i % 14) * 10.0, cy = 10 + (i / 14) * 14.0;
    for (double radius : {4.5, 2.0}) {
      DrawingPath circle;
      circle.closed = true;
      for (int k = 0; k < 360; ++k) {
        const double a = k * std::numbers::pi / 180.0;
        circle.points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
      }
      rings.push_back(std::move(circle));
    }
  }
  for (auto _ : state) {
    auto rows = HatchShapes(rings, {.interval_mm = 0.1, .angle_deg = 30.0});
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(HatchRoundShapes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumacut
