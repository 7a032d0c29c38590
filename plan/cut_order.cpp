#include "plan/cut_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace lumacut {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

double Distance(const DrawingPoint& a, const DrawingPoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

struct Box {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  void Add(const DrawingPoint& p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  void Add(const Box& b) {
    Add(DrawingPoint{b.min_x, b.min_y});
    Add(DrawingPoint{b.max_x, b.max_y});
  }
  bool Contains(const Box& b) const {
    return min_x <= b.min_x && min_y <= b.min_y && max_x >= b.max_x && max_y >= b.max_y;
  }
  double Area() const { return (max_x - min_x) * (max_y - min_y); }
};

Box BoxOf(const DrawingPath& path) {
  Box box;
  for (const DrawingPoint& p : path.points) box.Add(p);
  return box;
}

bool IsShape(const DrawingPath& path) { return path.closed && path.points.size() >= 3; }

// A grid of cells over an area, each listing the items that lie in it: what finds the nearest
// paths without comparing every path with every other.
class Grid {
 public:
  Grid(const Box& area, std::size_t items) {
    const double width = std::max(area.max_x - area.min_x, 1e-9);
    const double height = std::max(area.max_y - area.min_y, 1e-9);
    // About two items a cell.
    const double cells = std::max<double>(1.0, static_cast<double>(items) / 2.0);
    cell_ = std::sqrt(width * height / cells);
    if (!(cell_ > 0.0) || !std::isfinite(cell_)) cell_ = std::max(width, height);
    cell_ = std::max({cell_, width / 4096.0, height / 4096.0});
    columns_ = std::max<long long>(1, static_cast<long long>(width / cell_) + 1);
    rows_ = std::max<long long>(1, static_cast<long long>(height / cell_) + 1);
    origin_ = {area.min_x, area.min_y};
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
  }
  double CellSize() const { return cell_; }
  long long Column(double x) const {
    return std::clamp(static_cast<long long>((x - origin_.x) / cell_), 0LL, columns_ - 1);
  }
  long long Row(double y) const {
    return std::clamp(static_cast<long long>((y - origin_.y) / cell_), 0LL, rows_ - 1);
  }
  std::vector<std::uint32_t>& Cell(long long column, long long row) {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  void Add(const DrawingPoint& p, std::uint32_t item) {
    Cell(Column(p.x), Row(p.y)).push_back(item);
  }
  // Visits the cells in rings around `p`, nearest ring first, while `visit_ring` (given the ring's
  // number after its cells were visited) says to go on.
  template <typename VisitItem, typename GoOn>
  void AroundPoint(const DrawingPoint& p, VisitItem visit_item, GoOn go_on) {
    const long long c = Column(p.x), r = Row(p.y);
    const long long reach = std::max(columns_, rows_);
    for (long long ring = 0; ring <= reach; ++ring) {
      for (long long row = r - ring; row <= r + ring; ++row) {
        if (row < 0 || row >= rows_) continue;
        const bool edge_row = row == r - ring || row == r + ring;
        const long long step = edge_row ? 1 : 2 * ring;
        for (long long column = c - ring; column <= c + ring; column += std::max(1LL, step)) {
          if (column < 0 || column >= columns_) continue;
          for (std::uint32_t item : Cell(column, row)) visit_item(item);
        }
      }
      if (!go_on(ring)) return;
    }
  }

 private:
  double cell_ = 1.0;
  long long columns_ = 1, rows_ = 1;
  DrawingPoint origin_;
  std::vector<std::vector<std::uint32_t>> cells_;
};

// For each path, the smallest closed path it lies inside (kNone for none). Ties of equal area go to
// the later path, so that two copies of one shape do not each wait for the other.
std::vector<std::uint32_t> Containers(const std::vector<DrawingPath>& paths,
                                      const std::vector<Box>& boxes, const Box& all) {
  std::vector<std::uint32_t> parent(paths.size(), kNone);
  std::vector<std::uint32_t> shapes;
  for (std::uint32_t i = 0; i < paths.size(); ++i) {
    if (IsShape(paths[i])) shapes.push_back(i);
  }
  if (shapes.empty()) return parent;
  Grid grid(all, shapes.size());
  // A shape that covers many cells is kept apart and tried by every path, rather than listed in
  // each cell it covers.
  constexpr long long kMaxCellsListed = 64;
  std::vector<std::uint32_t> large;
  for (std::uint32_t shape : shapes) {
    const Box& b = boxes[shape];
    const long long c0 = grid.Column(b.min_x), c1 = grid.Column(b.max_x);
    const long long r0 = grid.Row(b.min_y), r1 = grid.Row(b.max_y);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsListed) {
      large.push_back(shape);
      continue;
    }
    for (long long r = r0; r <= r1; ++r) {
      for (long long c = c0; c <= c1; ++c) grid.Cell(c, r).push_back(shape);
    }
  }
  auto encloses = [&](std::uint32_t shape, std::uint32_t path) {
    if (shape == path || !boxes[shape].Contains(boxes[path])) return false;
    const double a = boxes[shape].Area(), b = boxes[path].Area();
    if (a < b || (a == b && shape < path)) return false;
    // A copy's points lie on its twin's outline, where the point test could go either way; by
    // the tie rule the later copy holds the earlier.
    if (a == b && paths[shape].points == paths[path].points) return true;
    return PointInShape(paths[path].points.front(), paths[shape]);
  };
  for (std::uint32_t path = 0; path < paths.size(); ++path) {
    const DrawingPoint& first = paths[path].points.front();
    double best_area = INFINITY;
    auto consider = [&](std::uint32_t shape) {
      if (boxes[shape].Area() < best_area && encloses(shape, path)) {
        best_area = boxes[shape].Area();
        parent[path] = shape;
      }
    };
    for (std::uint32_t shape : grid.Cell(grid.Column(first.x), grid.Row(first.y))) consider(shape);
    for (std::uint32_t shape : large) consider(shape);
  }
  return parent;
}

// A path's place in the order: which way it runs (open paths) or where it is entered (closed).
struct Placed {
  std::uint32_t path = 0;
  std::uint32_t entry_vertex = 0;  // closed: the point it starts and ends at
  bool reversed = false;           // open: runs from its last point to its first
};

class Planner {
 public:
  Planner(const std::vector<DrawingPath>& paths, DrawingPoint start, const CutOrderOptions& options)
      : paths_(paths), start_(start), options_(options) {
    for (const DrawingPath& path : paths_) {
      boxes_.push_back(BoxOf(path));
      all_.Add(boxes_.back());
    }
    all_.Add(start_);
    parent_ = Containers(paths_, boxes_, all_);
  }

  std::vector<Placed> Order() {
    NearestNeighbour();
    Improve();
    ChooseEntries();
    return order_;
  }

 private:
  DrawingPoint Entry(const Placed& p) const {
    const auto& points = paths_[p.path].points;
    if (paths_[p.path].closed) return points[p.entry_vertex];
    return p.reversed ? points.back() : points.front();
  }
  DrawingPoint Exit(const Placed& p) const {
    const auto& points = paths_[p.path].points;
    if (paths_[p.path].closed) return points[p.entry_vertex];
    return p.reversed ? points.front() : points.back();
  }
  DrawingPoint ExitBefore(std::size_t position) const {
    return position == 0 ? start_ : Exit(order_[position - 1]);
  }

  // Greedy: from where the head is, the nearest point where a path that may burn now can start.
  // A closed path may burn once every path inside it has.
  void NearestNeighbour() {
    struct Start {
      DrawingPoint at;
      std::uint32_t path, vertex;
      bool reversed;
    };
    std::vector<Start> starts;
    for (std::uint32_t i = 0; i < paths_.size(); ++i) {
      const auto& points = paths_[i].points;
      if (paths_[i].closed) {
        for (std::uint32_t v = 0; v < points.size(); ++v)
          starts.push_back({points[v], i, v, false});
      } else {
        starts.push_back({points.front(), i, 0, false});
        if (points.size() > 1) starts.push_back({points.back(), i, 0, true});
      }
    }
    std::vector<std::uint32_t> waiting_inside(paths_.size(), 0);
    for (std::uint32_t parent : parent_) {
      if (parent != kNone) ++waiting_inside[parent];
    }
    std::vector<bool> done(paths_.size(), false);
    std::size_t listed = starts.size();
    auto build = [&](Grid& grid) {
      listed = 0;
      for (std::uint32_t s = 0; s < starts.size(); ++s) {
        if (!done[starts[s].path]) {
          grid.Add(starts[s].at, s);
          ++listed;
        }
      }
    };
    auto grid = std::make_unique<Grid>(all_, starts.size());
    build(*grid);
    std::size_t starts_left = starts.size();
    DrawingPoint head = start_;
    order_.clear();
    order_.reserve(paths_.size());
    while (order_.size() < paths_.size()) {
      // A grid mostly of burnt paths is slow to search: it is built again from what is left.
      if (starts_left * 4 < listed) {
        grid = std::make_unique<Grid>(all_, starts_left);
        build(*grid);
      }
      std::uint32_t best = kNone;
      double best_distance = INFINITY;
      grid->AroundPoint(
          head,
          [&](std::uint32_t s) {
            const Start& candidate = starts[s];
            if (done[candidate.path] || waiting_inside[candidate.path] > 0) return;
            const double d = Distance(head, candidate.at);
            if (d < best_distance) {
              best_distance = d;
              best = s;
            }
          },
          [&](long long ring) {
            return best == kNone || best_distance > static_cast<double>(ring) * grid->CellSize();
          });
      if (best == kNone) break;  // cannot happen: the innermost path left may always burn
      const Start& chosen = starts[best];
      done[chosen.path] = true;
      starts_left -= paths_[chosen.path].closed
                         ? paths_[chosen.path].points.size()
                         : std::min<std::size_t>(2, paths_[chosen.path].points.size());
      if (parent_[chosen.path] != kNone) --waiting_inside[parent_[chosen.path]];
      order_.push_back({chosen.path, chosen.vertex, chosen.reversed});
      head = Exit(order_.back());
    }
  }

  // Each path's nearest others, by their ends, for the improvement pass.
  std::vector<std::vector<std::uint32_t>> Neighbours() const {
    struct End {
      DrawingPoint at;
      std::uint32_t path;
    };
    std::vector<End> ends;
    for (const Placed& placed : order_) {
      ends.push_back({Entry(placed), placed.path});
      if (!paths_[placed.path].closed) ends.push_back({Exit(placed), placed.path});
    }
    Grid grid(all_, ends.size());
    for (std::uint32_t e = 0; e < ends.size(); ++e) grid.Add(ends[e].at, e);
    std::vector<std::vector<std::uint32_t>> near(paths_.size());
    // Only the nearest are kept (a heap whose top is the farthest kept): each other path comes at
    // most four times (two ends found from two ends), so these hold the nearest paths wanted, and
    // many paths ending at one point do not make the search quadratic in its sorting.
    const std::size_t keep = 4 * options_.neighbours;
    std::vector<std::pair<double, std::uint32_t>> found;
    auto offer = [&](std::pair<double, std::uint32_t> item) {
      if (found.size() < keep) {
        found.push_back(item);
        std::push_heap(found.begin(), found.end());
      } else if (item < found.front()) {
        std::pop_heap(found.begin(), found.end());
        found.back() = item;
        std::push_heap(found.begin(), found.end());
      }
    };
    for (const Placed& placed : order_) {
      found.clear();
      for (const DrawingPoint& end : {Entry(placed), Exit(placed)}) {
        grid.AroundPoint(
            end,
            [&](std::uint32_t e) {
              if (ends[e].path != placed.path) offer({Distance(end, ends[e].at), ends[e].path});
            },
            [&](long long ring) { return found.size() < 2 * options_.neighbours && ring < 3; });
      }
      std::sort_heap(found.begin(), found.end());
      auto& list = near[placed.path];
      for (const auto& [distance, other] : found) {
        if (std::find(list.begin(), list.end(), other) == list.end()) list.push_back(other);
        if (list.size() >= options_.neighbours) break;
      }
    }
    return near;
  }

  // Reversing the positions first..last may not put a path after the closed path it lies in.
  bool MayReverse(std::size_t first, std::size_t last) const {
    for (std::size_t k = first; k <= last; ++k) {
      const std::uint32_t parent = parent_[order_[k].path];
      if (parent != kNone && position_[parent] >= first && position_[parent] <= last) return false;
    }
    return true;
  }

  // What reversing positions first..last saves: the joins at both of its ends change, the joins
  // inside it are the same lengths run the other way.
  double Gain(std::size_t first, std::size_t last) const {
    const DrawingPoint before = ExitBefore(first);
    double old_length = Distance(before, Entry(order_[first]));
    double new_length = Distance(before, Exit(order_[last]));
    if (last + 1 < order_.size()) {
      const DrawingPoint after = Entry(order_[last + 1]);
      old_length += Distance(Exit(order_[last]), after);
      new_length += Distance(Entry(order_[first]), after);
    }
    return old_length - new_length;
  }

  void Reverse(std::size_t first, std::size_t last) {
    std::reverse(order_.begin() + static_cast<std::ptrdiff_t>(first),
                 order_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    for (std::size_t k = first; k <= last; ++k) {
      order_[k].reversed = !order_[k].reversed;
      position_[order_[k].path] = static_cast<std::uint32_t>(k);
    }
  }

  // 2-opt over the order with neighbour lists: a stretch of the order is run backwards where that
  // joins a path to one of its nearest.
  void Improve() {
    if (order_.size() < 2) return;
    position_.assign(paths_.size(), 0);
    for (std::uint32_t k = 0; k < order_.size(); ++k) position_[order_[k].path] = k;
    const auto near = Neighbours();
    constexpr double kWorthIt = 1e-9;
    std::vector<std::uint32_t> queue;
    std::vector<bool> queued(paths_.size(), true);
    for (const Placed& placed : order_) queue.push_back(placed.path);
    std::size_t moves_left =
        static_cast<std::size_t>(std::max(1, options_.max_rounds)) * order_.size();
    auto requeue = [&](std::size_t position) {
      if (position >= order_.size()) return;
      const std::uint32_t path = order_[position].path;
      if (!queued[path]) {
        queued[path] = true;
        queue.push_back(path);
      }
    };
    auto try_reverse = [&](std::size_t first, std::size_t last) {
      if (first > last || last >= order_.size()) return false;
      if (Gain(first, last) <= kWorthIt || !MayReverse(first, last)) return false;
      Reverse(first, last);
      if (first > 0) requeue(first - 1);
      requeue(first);
      requeue(last);
      requeue(last + 1);
      return true;
    };
    std::size_t next = 0;
    while (next < queue.size() && moves_left-- > 0) {
      const std::uint32_t path = queue[next++];
      queued[path] = false;
      const std::size_t p = position_[path];
      bool moved = try_reverse(p, p) || try_reverse(0, p);
      for (std::size_t n = 0; !moved && n < near[path].size(); ++n) {
        const std::size_t q = position_[near[path][n]];
        moved = q > p ? try_reverse(p, q - 1) || try_reverse(p + 1, q)
                      : try_reverse(q + 1, p) || try_reverse(q, p - 1);
      }
      if (moved && !queued[path]) {
        queued[path] = true;
        queue.push_back(path);
      }
      if (next > 4 * paths_.size() && next * 2 > queue.size()) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(next));
        next = 0;
      }
    }
  }

  // Once the order stands, each closed path is entered at its point nearest to the way between the
  // path before it and the path after it.
  void ChooseEntries() {
    for (std::size_t k = 0; k < order_.size(); ++k) {
      Placed& placed = order_[k];
      const DrawingPath& path = paths_[placed.path];
      if (!path.closed) continue;
      const DrawingPoint before = ExitBefore(k);
      const bool last = k + 1 == order_.size();
      const DrawingPoint after = last ? before : Entry(order_[k + 1]);
      double best = INFINITY;
      for (std::uint32_t v = 0; v < path.points.size(); ++v) {
        const double d =
            Distance(before, path.points[v]) + (last ? 0.0 : Distance(path.points[v], after));
        if (d < best) {
          best = d;
          placed.entry_vertex = v;
        }
      }
    }
  }

  const std::vector<DrawingPath>& paths_;
  DrawingPoint start_;
  CutOrderOptions options_;
  std::vector<Box> boxes_;
  Box all_;
  std::vector<std::uint32_t> parent_;
  std::vector<Placed> order_;
  std::vector<std::uint32_t> position_;
};

std::string GroupedMm(double mm) {
  std::string digits = std::to_string(static_cast<long long>(std::llround(mm)));
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

}  // namespace

bool PointInShape(const DrawingPoint& point, const DrawingPath& shape) {
  bool inside = false;
  const auto& p = shape.points;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > point.y) != (p[j].y > point.y) &&
        point.x < (p[j].x - p[i].x) * (point.y - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
      inside = !inside;
    }
  }
  return inside;
}

DrawingPoint ExitOf(const DrawingPath& path) {
  return path.closed ? path.points.front() : path.points.back();
}

double TravelMm(std::span<const DrawingPath> paths, DrawingPoint start) {
  double travel = 0.0;
  DrawingPoint head = start;
  for (const DrawingPath& path : paths) {
    if (path.points.empty()) continue;
    travel += Distance(head, path.points.front());
    head = ExitOf(path);
  }
  return travel;
}

CutOrder OrderCuts(std::vector<DrawingPath> paths, DrawingPoint start,
                   const CutOrderOptions& options) {
  std::erase_if(paths, [](const DrawingPath& path) { return path.points.empty(); });
  CutOrder result;
  result.travel_before_mm = TravelMm(paths, start);
  const std::vector<Placed> order = Planner(paths, start, options).Order();
  result.paths.reserve(order.size());
  for (const Placed& placed : order) {
    DrawingPath& path = paths[placed.path];
    if (path.closed) {
      std::rotate(path.points.begin(), path.points.begin() + placed.entry_vertex,
                  path.points.end());
    } else if (placed.reversed) {
      std::reverse(path.points.begin(), path.points.end());
    }
    result.paths.push_back(std::move(path));
  }
  result.travel_after_mm = TravelMm(result.paths, start);
  return result;
}

std::string TravelLogLine(const CutOrder& order) {
  return "Travel " + GroupedMm(order.travel_after_mm) + " mm (was " +
         GroupedMm(order.travel_before_mm) + " mm)";
}

}  // namespace lumacut
