// Planning a layer: the rows that fill its shapes and the order its paths are cut in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "plan/cut_order.h"
#include "plan/hatch_fill.h"
#include "plan/placement.h"
#include "plan/stroke_text.h"

namespace lumacut {
namespace {

DrawingPath Square(double x, double y, double size, bool counter_clockwise = true) {
  DrawingPath square;
  square.closed = true;
  square.points = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
  if (!counter_clockwise) std::reverse(square.points.begin(), square.points.end());
  return square;
}

DrawingPath Line(DrawingPoint from, DrawingPoint to) {
  DrawingPath line;
  line.points = {from, to};
  return line;
}

double BurntLength(const std::vector<DrawingPath>& rows) {
  double length = 0.0;
  for (const DrawingPath& row : rows) {
    length += std::hypot(row.points[1].x - row.points[0].x, row.points[1].y - row.points[0].y);
  }
  return length;
}

TEST(HatchShapes, FillsASquareWithRowsThatSweepBackAndForth) {
  const auto rows = HatchShapes({Square(0.05, 0.05, 10.0)}, {.interval_mm = 1.0});
  ASSERT_EQ(rows.size(), 10u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const DrawingPath& row = rows[k];
    ASSERT_EQ(row.points.size(), 2u);
    EXPECT_FALSE(row.closed);
    EXPECT_NEAR(row.points[0].y, static_cast<double>(k + 1), 1e-9);
    EXPECT_NEAR(row.points[1].y, static_cast<double>(k + 1), 1e-9);
    // Every other row runs right to left, so the head never travels back across the shape.
    const double from = k % 2 ? 10.05 : 0.05, to = k % 2 ? 0.05 : 10.05;
    EXPECT_NEAR(row.points[0].x, from, 1e-9) << k;
    EXPECT_NEAR(row.points[1].x, to, 1e-9) << k;
  }
}

TEST(HatchShapes, LeavesHolesByTheFillRule) {
  struct Case {
    const char* name;
    FillRule rule;
    bool hole_runs_the_other_way;
    double burnt_mm;  // rows 1 mm apart across a 20 mm square with a 10 mm square inside it
  };
  const Case cases[] = {
      {"even-odd, same way", FillRule::kEvenOdd, false, 20.0 * 20 - 10.0 * 10},
      {"even-odd, other way", FillRule::kEvenOdd, true, 20.0 * 20 - 10.0 * 10},
      {"non-zero, other way", FillRule::kNonZero, true, 20.0 * 20 - 10.0 * 10},
      {"non-zero, same way", FillRule::kNonZero, false, 20.0 * 20},
  };
  for (const Case& c : cases) {
    const auto rows =
        HatchShapes({Square(0.5, 0.5, 20.0), Square(5.5, 5.5, 10.0, !c.hole_runs_the_other_way)},
                    {.interval_mm = 1.0, .rule = c.rule});
    EXPECT_NEAR(BurntLength(rows), c.burnt_mm, 1e-6) << c.name;
    for (const DrawingPath& row : rows) {
      const double mid_x = (row.points[0].x + row.points[1].x) / 2.0;
      const bool in_hole = row.points[0].y > 5.5 && row.points[0].y < 15.5 && mid_x > 5.5 &&
                           mid_x < 15.5 && std::abs(row.points[1].x - row.points[0].x) < 10.0;
      if (c.burnt_mm < 400.0) {
        EXPECT_FALSE(in_hole) << c.name;
      }
    }
  }
}

TEST(HatchShapes, TurnsTheRowsByTheAngleAndLeavesOpenPathsOut) {
  const auto rows = HatchShapes({Square(0.05, 0.05, 4.0), Line({0, 0}, {50, 50})},
                                {.interval_mm = 1.0, .angle_deg = 90.0});
  ASSERT_EQ(rows.size(), 4u);
  for (const DrawingPath& row : rows) {
    EXPECT_NEAR(row.points[0].x, row.points[1].x, 1e-9);
    EXPECT_NEAR(std::abs(row.points[1].y - row.points[0].y), 4.0, 1e-9);
  }
  EXPECT_TRUE(HatchShapes({Line({0, 0}, {5, 5})}, {}).empty());
  // A bad interval or angle falls back to usable values instead of filling forever.
  EXPECT_EQ(
      HatchShapes({Square(0.05, 0.05, 4.0)}, {.interval_mm = NAN, .angle_deg = INFINITY}).size(),
      40u);
}

TEST(HatchShapes, RowsOfNeighbouringShapesLineUp) {
  const auto rows =
      HatchShapes({Square(0.0, 0.25, 2.0), Square(5.0, 0.75, 2.0)}, {.interval_mm = 0.5});
  for (const DrawingPath& row : rows) {
    const double k = row.points[0].y / 0.5;
    EXPECT_NEAR(k, std::round(k), 1e-9);
  }
}

TEST(OrderCuts, CutsWhatLiesInsideAClosedPathBeforeIt) {
  // The outer square is first in the file and nearest the start; its hole and the mark inside the
  // hole still go first, innermost first.
  const DrawingPath outer = Square(0, 0, 50), hole = Square(10, 10, 30), mark = Square(20, 20, 5);
  const DrawingPath beside = Square(70, 0, 5);
  const CutOrder order = OrderCuts({outer, beside, hole, mark});
  ASSERT_EQ(order.paths.size(), 4u);
  auto position = [&](const DrawingPath& wanted) {
    for (std::size_t k = 0; k < order.paths.size(); ++k) {
      const auto& points = order.paths[k].points;
      if (std::is_permutation(points.begin(), points.end(), wanted.points.begin())) return k;
    }
    return order.paths.size();
  };
  EXPECT_LT(position(mark), position(hole));
  EXPECT_LT(position(hole), position(outer));
  EXPECT_LT(position(beside), order.paths.size());
}

TEST(OrderCuts, TravelsLessThanFileOrderOnAScatteredGrid) {
  std::vector<DrawingPath> parts;
  for (int row = 0; row < 20; ++row) {
    for (int column = 0; column < 20; ++column)
      parts.push_back(Square(column * 7.0, row * 10.0, 4.0));
  }
  std::shuffle(parts.begin(), parts.end(), std::mt19937(7));
  const CutOrder order = OrderCuts(parts);
  EXPECT_EQ(order.paths.size(), parts.size());
  EXPECT_NEAR(order.travel_before_mm, TravelMm(parts), 1e-9);
  EXPECT_NEAR(order.travel_after_mm, TravelMm(order.paths), 1e-9);
  // 400 squares 3 to 6 mm apart: a good order travels little more than one gap per square.
  EXPECT_LT(order.travel_after_mm, 400 * 7.0);
  EXPECT_LT(order.travel_after_mm * 10, order.travel_before_mm);
}

TEST(OrderCuts, EntersEachPathWhereItIsNearest) {
  // An open line is run from its end nearer the head; a closed path starts at its nearest corner
  // and ends there again.
  const CutOrder order = OrderCuts({Line({100, 0}, {10, 0}), Square(120, 0, 10)});
  ASSERT_EQ(order.paths.size(), 2u);
  EXPECT_EQ(order.paths[0].points.front(), (DrawingPoint{10, 0}));
  EXPECT_EQ(order.paths[0].points.back(), (DrawingPoint{100, 0}));
  EXPECT_EQ(order.paths[1].points.front(), (DrawingPoint{120, 0}));
  EXPECT_NEAR(order.travel_after_mm, 10.0 + 20.0, 1e-9);
  EXPECT_EQ(TravelLogLine(order), "Travel 30 mm (was 210 mm)");
}

TEST(OrderCuts, KeepsEveryPathOnceWhateverTheShapes) {
  // Two copies of one shape, each inside the other by its box, a path of one point, empty paths.
  DrawingPath dot;
  dot.points = {{3, 3}};
  const CutOrder order =
      OrderCuts({Square(0, 0, 10), Square(0, 0, 10), dot, DrawingPath{}, Square(2, 2, 1)});
  EXPECT_EQ(order.paths.size(), 4u);
  EXPECT_EQ(OrderCuts({}).paths.size(), 0u);
  CutOrder big;
  big.travel_before_mm = 4567.4;
  big.travel_after_mm = 1234567.6;
  EXPECT_EQ(TravelLogLine(big), "Travel 1,234,568 mm (was 4,567 mm)");
}

}  // namespace
}  // namespace lumacut

namespace lumacut {
namespace {

TEST(Place, TurnsMirrorsScalesAndPutsTheOriginOnTheZero) {
  // A 10 x 20 mm rectangle whose first corner is at (0, 0); its centre is (5, 10).
  struct Case {
    const char* name;
    Placement placement;
    DrawingPoint head;
    DrawingPoint first_corner;  // where (0, 0) goes
    DrawingBounds bounds;
  };
  const Case cases[] = {
      {"as drawn", {}, {}, {0, 0}, {0, 0, 10, 20}},
      {"quarter turn", {.rotation_deg = 90}, {}, {15, 5}, {-5, 5, 15, 15}},
      {"three quarter turns back", {.rotation_deg = -270}, {}, {15, 5}, {-5, 5, 15, 15}},
      {"half turn", {.rotation_deg = 180}, {}, {10, 20}, {0, 0, 10, 20}},
      {"mirror left to right", {.mirror_x = true}, {}, {10, 0}, {0, 0, 10, 20}},
      {"mirror top to bottom", {.mirror_y = true}, {}, {0, 20}, {0, 0, 10, 20}},
      {"scale keeping the aspect", {.scale_x = 2, .scale_y = 2}, {}, {-5, -10}, {-5, -10, 15, 30}},
      {"scale across only", {.scale_x = 3}, {}, {-10, 0}, {-10, 0, 20, 20}},
      {"a scale that is no number", {.scale_x = NAN, .scale_y = 0}, {}, {0, 0}, {0, 0, 10, 20}},
      {"moved", {.offset_x_mm = 7, .offset_y_mm = -2}, {}, {7, -2}, {7, -2, 17, 18}},
      {"centre on the zero", {.origin = JobOrigin::kCentre}, {}, {-5, -10}, {-5, -10, 5, 10}},
      {"turned, lower-left on the zero",
       {.rotation_deg = 90, .origin = JobOrigin::kLowerLeft},
       {},
       {20, 0},
       {0, 0, 20, 10}},
      {"lower-left where the head stands",
       {.offset_x_mm = 1, .origin = JobOrigin::kHead},
       {30, 40},
       {31, 40},
       {31, 40, 41, 60}},
  };
  for (const Case& c : cases) {
    DrawingPath rectangle;
    rectangle.closed = true;
    rectangle.points = {{0, 0}, {10, 0}, {10, 20}, {0, 20}};
    std::vector<DrawingPath> paths{rectangle};
    Place(paths, c.placement, c.head);
    EXPECT_NEAR(paths[0].points[0].x, c.first_corner.x, 1e-9) << c.name;
    EXPECT_NEAR(paths[0].points[0].y, c.first_corner.y, 1e-9) << c.name;
    const DrawingBounds b = BoundsOf(paths);
    EXPECT_NEAR(b.min_x, c.bounds.min_x, 1e-9) << c.name;
    EXPECT_NEAR(b.min_y, c.bounds.min_y, 1e-9) << c.name;
    EXPECT_NEAR(b.max_x, c.bounds.max_x, 1e-9) << c.name;
    EXPECT_NEAR(b.max_y, c.bounds.max_y, 1e-9) << c.name;
  }
}

TEST(StrokeText, DrawsEachKnownCharacterInItsCellAndSpacesTheRest) {
  const std::string_view known = "0123456789.-/%SFPXMWNALIE";
  for (char c : known) {
    const auto strokes = StrokeText(std::string(1, c), {100, 50}, 6.0);
    EXPECT_FALSE(strokes.empty()) << c;
    const DrawingBounds b = BoundsOf(strokes);
    EXPECT_GE(b.min_x, 100.0 - 1e-9) << c;
    EXPECT_LE(b.max_x, 104.0 + 1e-9) << c;
    EXPECT_GE(b.min_y, 50.0 - 1e-9) << c;
    EXPECT_LE(b.max_y, 56.0 + 1e-9) << c;
  }
  // Capitals 3 mm tall advance 3 mm a character; a character without a glyph is a space.
  const auto label = StrokeText("1?1", {0, 0}, 3.0);
  ASSERT_EQ(label.size(), 4u);
  EXPECT_NEAR(BoundsOf({label[2], label[3]}).min_x, 6.0 + 0.5, 1e-9);
  EXPECT_NEAR(StrokeTextWidth("1?1", 3.0), 3.0 * 2 + 2.0, 1e-9);
  EXPECT_TRUE(StrokeText("??", {0, 0}, 3.0).empty());
}

}  // namespace
}  // namespace lumacut
