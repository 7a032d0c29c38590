// DXF drawings: one small file for each entity, its paths checked against the exact curve, and
// the files that must be refused.
#include "import/dxf_drawing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <utility>

#include "import/chords.h"
#include "import/drawing_file.h"
#include "import/input_limits.h"
#include "import/job_importer.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

// Writes a pair as two lines, the group code and then its value, so {0, "LINE"} gives "0\nLINE\n".
// The text ends in a line break, which is what lets the helpers below join their pieces with a
// plain +.
std::string Groups(const Pairs& pairs) {
  std::string text;
  for (const auto& [code, value] : pairs) text += std::to_string(code) + "\n" + value + "\n";
  return text;
}

// The fields hold finished Groups text, not pairs. The tests fill them by position, so their order
// here must stay as it is: Dxf({{}, {}, block, insert}) puts the block third and the entities
// last. A field left empty still gets its section, with nothing in it.
struct DxfParts {
  std::string header, layers, blocks, entities;
};

// The layers go inside the one LAYER table, and the blocks stand ahead of the entities that insert
// them.
std::string Dxf(const DxfParts& parts) {
  return Groups({{0, "SECTION"}, {2, "HEADER"}}) + parts.header +
         Groups({{0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}}) +
         parts.layers + Groups({{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}}) +
         parts.blocks + Groups({{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}}) + parts.entities +
         Groups({{0, "ENDSEC"}, {0, "EOF"}});
}

// With no header there is no $INSUNITS, and the tests expect such coordinates to come out
// unchanged, as millimetres.
std::string Entities(const std::string& entities) { return Dxf({{}, {}, {}, entities}); }

// (x, y) is the base point, the spot of the block that lands on the insertion point. With base (5,
// 5) and an insert at (0, 0), a line starting at (5, 5) is drawn from (0, 0).
std::string Block(const std::string& name, double x, double y, const std::string& entities) {
  return Groups({{0, "BLOCK"},
                 {8, "0"},
                 {2, name},
                 {70, "0"},
                 {10, std::to_string(x)},
                 {20, std::to_string(y)},
                 {30, "0"},
                 {3, name}}) +
         entities + Groups({{0, "ENDBLK"}, {8, "0"}});
}

// The extra groups go between the layer and the coordinates, so a colour or an extrusion direction
// is met before the points it applies to. std::to_string keeps six decimals: 0.001 survives as
// 0.001000, but a length under half a millionth would turn into 0.
std::string Line(double x1, double y1, double x2, double y2, const Pairs& more = {}) {
  Pairs pairs = {{0, "LINE"}, {8, "0"}};
  pairs.insert(pairs.end(), more.begin(), more.end());
  pairs.insert(pairs.end(), {{10, std::to_string(x1)},
                             {20, std::to_string(y1)},
                             {11, std::to_string(x2)},
                             {21, std::to_string(y2)}});
  return Groups(pairs);
}

// Nothing is filled in for groups left out of `more`. The tests count on the reader's defaults: an
// insert without 41 and 42 keeps the block's size, and one without 10 and 20 is still followed
// into its block.
std::string Insert(const std::string& block, const Pairs& more) {
  Pairs pairs = {{0, "INSERT"}, {8, "0"}, {2, block}};
  pairs.insert(pairs.end(), more.begin(), more.end());
  return Groups(pairs);
}

// Through the one dispatch every drawing file goes through, which tells a DXF by its content.
Drawing Read(const std::string& text, std::string& error) {
  // The drawing is handed back after a failure too, because the tests for refused files check that
  // it holds no paths as well as what `error` says.
  Drawing drawing;
  ReadDrawingBytes("test.dxf", text, drawing, error);
  return drawing;
}

// For files that must read without an error. An ASSERT cannot be used in a function that returns a
// value, so a failure here is recorded and the test runs on; callers therefore assert the number
// of paths before they index them.
Drawing Read(const std::string& text) {
  std::string error;
  Drawing drawing = Read(text, error);
  EXPECT_EQ(error, "");
  return drawing;
}

// The farthest any point of the path's chords (each point and each chord's middle) lies from
// the exact curve, given by the distance of a point to it.
double FarthestOff(const DrawingPath& path, const std::function<double(DrawingPoint)>& off) {
  // The points of a good path lie on the curve however coarse it is, so they alone prove little.
  // An arc's chord strays most at its middle: on a radius of 10, a chord spanning 10 degrees is
  // off by 10 x (1 - cos 5°), about 0.038, there and by nothing at its ends.
  double far = 0;
  const std::size_t n = path.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const DrawingPoint a = path.points[i];
    far = std::max(far, off(a));
    // An open path of 4 points has 3 chords. A closed one has 4, the last running from point 3
    // back to point 0 through the modulo, since a closed path does not repeat its first point.
    if (i + 1 < n || path.closed) {
      const DrawingPoint b = path.points[(i + 1) % n];
      far = std::max(far, off({(a.x + b.x) / 2, (a.y + b.y) / 2}));
    }
  }
  return far;
}

// Captures by value, so the returned function may outlive this call. Points inside and outside the
// circle count alike, and the distance is to the full circle, even for an arc.
auto CircleOff(double cx, double cy, double r) {
  return [=](DrawingPoint p) { return std::fabs(std::hypot(p.x - cx, p.y - cy) - r); };
}

// The distance to the segment from a to b.
double SegmentOff(DrawingPoint p, DrawingPoint a, DrawingPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // t is how far along the segment the nearest point lies, held to 0..1 so that a point past an
  // end is measured to that end. For p (12, 0) and the segment (0, 0) to (10, 0), t is 120 / 100,
  // cut to 1, and the distance is 2. The ends must differ, or this divides by zero.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0., 1.);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Exact equality would be too strict: std::to_string may round a coordinate by up to half a
// millionth, and scaling and turning add floating-point error.
bool Near(DrawingPoint p, double x, double y) {
  return std::fabs(p.x - x) < 1e-6 && std::fabs(p.y - y) < 1e-6;
}

// A bulge is the tangent of a quarter of the arc's angle, positive when it runs anticlockwise. So
// 1 is a half circle, and -tan(22.5°) in the POLYLINE case is a quarter circle clockwise, from
// (10, 0) to (0, 10) round (10, 10). The ELLIPSE ends at 2 pi rounded to 6.283185, a hair short of
// a full turn, and must still come out closed.
TEST(DxfDrawing, EachEntityWithinTheChordTolerance) {
  const double tol = kChordToleranceMm;
  // The cosine of 45 degrees, the weight the middle control point needs for the spline to be a
  // true quarter circle. Halfway along, x is (7.5 + 15w) / (0.5 + 0.5w) = 21.21, which is 30 x cos
  // 45°. With a weight of 1 the curve would be a parabola.
  const double w = std::sqrt(0.5);
  const struct Case {
    const char* what;
    std::string entities;
    std::size_t paths;
    bool closed;
    DrawingPoint first;
    std::function<double(DrawingPoint)> off;  // distance to the exact curve
  } cases[] = {
      {"LINE",
       Line(0, 0, 10, 5),
       1,
       false,
       {0, 0},
       [](DrawingPoint p) {
         return SegmentOff(p, {0, 0}, {10, 5});
       }},
      {"ARC",
       Groups({{0, "ARC"}, {8, "0"}, {10, "50"}, {20, "50"}, {40, "10"}, {50, "0"}, {51, "90"}}),
       1,
       false,
       {60, 50},
       CircleOff(50, 50, 10)},
      {"CIRCLE",
       Groups({{0, "CIRCLE"}, {8, "0"}, {10, "20"}, {20, "30"}, {40, "15"}}),
       1,
       true,
       {35, 30},
       CircleOff(20, 30, 15)},
      // A square whose top side is half a circle bulging up (bulge 1 from (10,10) to (0,10)).
      {"LWPOLYLINE with a bulge",
       Groups({{0, "LWPOLYLINE"},
               {8, "0"},
               {90, "4"},
               {70, "1"},
               {10, "0"},
               {20, "0"},
               {10, "10"},
               {20, "0"},
               {10, "10"},
               {20, "10"},
               {42, "1"},
               {10, "0"},
               {20, "10"}}),
       1,
       true,
       {0, 0},
       [](DrawingPoint p) {
         // Above y = 10 the path must follow the half circle round (5, 10) with radius 5; the
         // margin keeps rounding at the corners from choosing the wrong branch. The straight top
         // side is not among the segments below, so a reader that ignored the bulge would put a
         // chord's middle at (5, 10), 5 away from the nearest side, and fail.
         if (p.y > 10 + 1e-9) return std::fabs(std::hypot(p.x - 5, p.y - 10) - 5);
         return std::min({SegmentOff(p, {0, 0}, {10, 0}), SegmentOff(p, {10, 0}, {10, 10}),
                          SegmentOff(p, {0, 10}, {0, 0})});
       }},
      // The old form: vertices as entities of their own, a quarter circle clockwise.
      {"POLYLINE with a bulge",
       Groups({{0, "POLYLINE"},
               {8, "0"},
               {66, "1"},
               {70, "0"},
               {0, "VERTEX"},
               {8, "0"},
               {10, "10"},
               {20, "0"},
               {42, std::to_string(-std::tan(M_PI / 8))},
               {0, "VERTEX"},
               {8, "0"},
               {10, "0"},
               {20, "10"},
               {0, "SEQEND"},
               {8, "0"}}),
       1,
       false,
       {10, 0},
       CircleOff(10, 10, 10)},
      {"ELLIPSE",
       Groups({{0, "ELLIPSE"},
               {8, "0"},
               {10, "0"},
               {20, "0"},
               {11, "20"},
               {21, "0"},
               {40, "0.5"},
               {41, "0"},
               {42, std::to_string(2 * M_PI)}}),
       1,
       true,
       {20, 0},
       [](DrawingPoint p) {
         // The distance to x^2/400 + y^2/100 = 1, to first order.
         const double f = p.x * p.x / 400 + p.y * p.y / 100 - 1;
         // The value of f divided by the length of its gradient (x/200, y/50). At (20.1, 0) that
         // is 0.010025 / 0.1005, about 0.0998 for a true 0.1. It holds close to the curve and
         // breaks down at the centre, where the gradient is zero.
         return std::fabs(f) / std::hypot(p.x / 200, p.y / 50);
       }},
      // A quarter circle of radius 30 as a rational quadratic spline.
      {"SPLINE",
       Groups({{0, "SPLINE"}, {8, "0"},  {70, "8"},  {71, "2"}, {72, "6"},
               {73, "3"},     {40, "0"}, {40, "0"},  {40, "0"}, {40, "1"},
               {40, "1"},     {40, "1"}, {10, "30"}, {20, "0"}, {10, "30"},
               {20, "30"},    {10, "0"}, {20, "30"}, {41, "1"}, {41, std::to_string(w)},
               {41, "1"}}),
       1,
       false,
       {30, 0},
       CircleOff(0, 0, 30)},
      {"POINT", Groups({{0, "POINT"}, {8, "0"}, {10, "1"}, {20, "1"}}), 0, false, {}, nullptr},
  };
  for (const Case& c : cases) {
    const Drawing drawing = Read(Entities(c.entities));
    ASSERT_EQ(drawing.paths.size(), c.paths) << c.what;
    // The message after << is evaluated on failure alone, so front() is not called on an empty
    // list.
    EXPECT_TRUE(drawing.warnings.empty()) << c.what << ": " << drawing.warnings.front();
    // A POINT gives neither a path nor a warning. Its `off` is null and there is no paths[0], so
    // the checks below must not run for it.
    if (c.paths == 0) continue;
    const DrawingPath& path = drawing.paths[0];
    EXPECT_EQ(path.closed, c.closed) << c.what;
    EXPECT_TRUE(Near(path.points.front(), c.first.x, c.first.y))
        << c.what << ": " << path.points.front().x << ", " << path.points.front().y;
    EXPECT_LE(FarthestOff(path, c.off), tol) << c.what;
    EXPECT_NE(path.points.front(), path.points.back()) << c.what;
    EXPECT_EQ(path.colour, 0x000000u) << c.what;
    EXPECT_EQ(path.layer, "0") << c.what;
  }
  // The curves are chords of about the tolerance, not far finer.
  const Drawing circle = Read(Entities(cases[2].entities));
  // cases[2] is the CIRCLE, so a case put in before it would change what is measured here. On a
  // radius of 15, 100 even chords stray by about 0.007 mm; the tolerance check above would also
  // pass with thousands of points.
  EXPECT_LT(circle.paths[0].points.size(), 100u);
}

TEST(DxfDrawing, InsertsUnitsColoursAndLayers) {
  // A block of one line from its base point (5, 5) to (6, 5), inserted at (100, 0) twice as
  // large and turned a quarter: the line runs from (100, 0) up to (100, 2).
  const std::string block = Block("TICK", 5, 5, Line(5, 5, 6, 5));
  // For the line's far end: (6, 5) less the base (5, 5) is (1, 0), doubled (2, 0), turned (0, 2),
  // moved (100, 2). The unit applies to the insertion point as well, so in centimetres the same
  // insert runs from (1000, 0) to (1000, 20).
  const Pairs placed = {{10, "100"}, {20, "0"}, {41, "2"}, {42, "2"}, {50, "90"}};
  // The negative colour of MARK is how DXF marks a layer as switched off. The cases below expect
  // its line to be drawn all the same, in colour 5, blue.
  const std::string layers =
      Groups({{0, "LAYER"}, {2, "CUT"}, {70, "0"}, {62, "1"}, {6, "CONTINUOUS"}}) +
      Groups({{0, "LAYER"}, {2, "MARK"}, {70, "0"}, {62, "-5"}, {6, "CONTINUOUS"}});
  // Paths are compared by index, so their order counts: an insert's array runs through the columns
  // (70, spacing 44) before the next row (71, spacing 45). For colours, 420 beats 62, which beats
  // the layer; 1193046 is 0x123456. Colour 0 in block B takes the insert's colour 6, and its layer
  // "0" becomes the insert's MARK. A layer missing from the table gives black.
  const struct Case {
    const char* what;
    DxfParts parts;
    std::vector<std::pair<DrawingPoint, DrawingPoint>> lines;  // each path's ends
    std::vector<std::uint32_t> colours;
    std::vector<std::string> layers;
  } cases[] = {
      {"a scaled and turned insert",
       {{}, {}, block, Insert("TICK", placed)},
       {{{100, 0}, {100, 2}}},
       {0x000000},
       {"0"}},
      {"an insert in an insert",
       {{},
        {},
        block +
            Block("TWO", 0, 0,
                  Insert("TICK", {{10, "0"}, {20, "0"}}) + Insert("TICK", {{10, "0"}, {20, "10"}})),
        Insert("TWO", {{10, "1"}, {20, "1"}})},
       {{{1, 1}, {2, 1}}, {{1, 11}, {2, 11}}},
       {0, 0},
       {"0", "0"}},
      {"rows and columns",
       {{},
        {},
        block,
        Insert("TICK", {{10, "0"}, {20, "0"}, {70, "2"}, {71, "2"}, {44, "10"}, {45, "20"}})},
       {{{0, 0}, {1, 0}}, {{10, 0}, {11, 0}}, {{0, 20}, {1, 20}}, {{10, 20}, {11, 20}}},
       {0, 0, 0, 0},
       {"0", "0", "0", "0"}},
      {"inches",
       {Groups({{9, "$INSUNITS"}, {70, "1"}}), {}, {}, Line(0, 0, 1, 2)},
       {{{0, 0}, {25.4, 50.8}}},
       {0},
       {"0"}},
      {"centimetres, into a block too",
       {Groups({{9, "$INSUNITS"}, {70, "5"}}), {}, block, Insert("TICK", placed)},
       {{{1000, 0}, {1000, 20}}},
       {0},
       {"0"}},
      {"seen from below: X mirrored",
       {{}, {}, {}, Line(1, 2, 3, 4, {{210, "0"}, {220, "0"}, {230, "-1"}})},
       {{{-1, 2}, {-3, 4}}},
       {0},
       {"0"}},
      {"colours by layer, own, true colour and by block",
       {{},
        layers,
        Block("B", 0, 0, Line(0, 0, 1, 0, {{62, "0"}})),
        Groups({{0, "LINE"}, {8, "CUT"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
            Groups({{0, "LINE"}, {8, "MARK"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
            Groups(
                {{0, "LINE"}, {8, "CUT"}, {62, "3"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
            Groups({{0, "LINE"},
                    {8, "CUT"},
                    {62, "3"},
                    {420, "1193046"},
                    {10, "0"},
                    {20, "0"},
                    {11, "1"},
                    {21, "0"}}) +
            Groups({{0, "INSERT"}, {8, "MARK"}, {62, "6"}, {2, "B"}, {10, "0"}, {20, "0"}}) +
            Groups({{0, "LINE"}, {8, "NONE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}})},
       {{{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}}},
       {0xFF0000, 0x0000FF, 0x00FF00, 0x123456, 0xFF00FF, 0x000000},
       {"CUT", "MARK", "CUT", "CUT", "MARK", "NONE"}},
  };
  for (const Case& c : cases) {
    const Drawing drawing = Read(Dxf(c.parts));
    ASSERT_EQ(drawing.paths.size(), c.lines.size()) << c.what;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const DrawingPath& path = drawing.paths[i];
      ASSERT_EQ(path.points.size(), 2u) << c.what;
      EXPECT_TRUE(Near(path.points[0], c.lines[i].first.x, c.lines[i].first.y))
          << c.what << " " << i << ": " << path.points[0].x << ", " << path.points[0].y;
      EXPECT_TRUE(Near(path.points[1], c.lines[i].second.x, c.lines[i].second.y))
          << c.what << " " << i << ": " << path.points[1].x << ", " << path.points[1].y;
      EXPECT_EQ(path.colour, c.colours[i]) << c.what << " " << i;
      EXPECT_EQ(path.layer, c.layers[i]) << c.what << " " << i;
    }
  }
  // Line ends of either kind, and spaces around numbers, as CAD programs on any system write.
  std::string crlf = Entities(Line(0, 0, 1, 2));
  // The search resumes at at + 2 because the line feed has moved to at + 1; starting any earlier
  // would find the same one again and loop for ever.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
    crlf.replace(at, 1, "\r\n");
  const Drawing windows = Read(crlf);
  ASSERT_EQ(windows.paths.size(), 1u);
  EXPECT_TRUE(Near(windows.paths[0].points[1], 1, 2));
  // Blank lines after EOF are accepted, whereas a lone group code there is refused as "ends inside
  // a group" in the bad-file test.
  EXPECT_EQ(Read(Entities(Line(0, 0, 1, 2)) + "\n\n  \r\n").paths.size(), 1u);

  // From 10 up, the tens step the hue by 15 degrees: 20 is 15 degrees, with green at 255 x 15/60 =
  // 63.75 cut to 0x3F, and 130 is 180 degrees, cyan. An odd last digit gives the paler tint, as in
  // 11, and 254 is one of the greys.
  EXPECT_EQ(AciColour(1), 0xFF0000u);
  EXPECT_EQ(AciColour(11), 0xFF7F7Fu);
  EXPECT_EQ(AciColour(20), 0xFF3F00u);
  EXPECT_EQ(AciColour(130), 0x00FFFFu);
  EXPECT_EQ(AciColour(254), 0xBEBEBEu);
}

TEST(DxfDrawing, UnknownEntitiesAreSkippedWithOneWarning) {
  const std::string text = Groups({{0, "TEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {1, "hi"}});
  const std::string hatch = Groups({{0, "HATCH"}, {8, "0"}, {10, "0"}, {20, "0"}});
  const Drawing drawing = Read(Entities(text + Line(0, 0, 1, 1) + text + hatch));
  ASSERT_EQ(drawing.paths.size(), 1u);
  // The count is of entities, two TEXT and one HATCH, while a kind is named once, in alphabetical
  // order and not in the order of the file. The line between them must still be drawn.
  EXPECT_EQ(drawing.warnings,
            std::vector<std::string>{
                "3 DXF entities of kinds this program does not draw skipped (HATCH, TEXT)."});
}

TEST(DxfDrawing, BadFilesAreRefusedWithAClearMessage) {
  // The block draws a line as well as inserting itself, so the check for empty paths also covers
  // anything drawn on the way down.
  const std::string self = Block("LOOP", 0, 0, Line(0, 0, 1, 0) + Insert("LOOP", {}));
  const std::string one = Block("ONE", 0, 0, Line(0, 0, 0.001, 0));
  // 1001 columns by 1000 rows ask for 1,001,000 paths, which must stay above kMaxDrawingPaths. The
  // 0.01 spacing keeps the array about 10 mm wide, so the coordinate limit is not what refuses it.
  // The nested case reaches the same number with no single insert asking for more than 1001, so
  // the limit has to count across levels.
  const Pairs thousand = {{70, "1001"}, {71, "1000"}, {44, "0.01"}, {45, "0.01"}};
  // A named string because the cases keep just a pointer to its text; a temporary would be gone by
  // the time the loop reads it.
  const std::string too_many = "more than " + std::to_string(kMaxDrawingPaths) + " paths";
  const struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"empty", "", "not a DXF file (it has no SECTION)"},
      {"a plot named .dxf", "PU0,0;PD10,10;", "it is an HPGL plot, not a drawing"},
      {"binary DXF", std::string("AutoCAD Binary DXF\r\n\x1A\0", 22), "a binary DXF file"},
      {"no group code", Entities("LINE\n0\n"), "holds no group code"},
      {"a group cut in half", Entities(Line(0, 0, 1, 1)) + "0\n", "ends inside a group"},
      {"two carriage returns", "\r\r", "it has no SECTION"},
      {"a coordinate that is not a number",
       Entities(Groups({{0, "LINE"}, {8, "0"}, {10, "nan"}, {20, "0"}, {11, "1"}, {21, "1"}})),
       "holds \"nan\" where a number belongs"},
      {"an infinite coordinate",
       Entities(Groups({{0, "LINE"}, {8, "0"}, {10, "1e999"}, {20, "0"}, {11, "1"}, {21, "1"}})),
       "where a number belongs"},
      {"a coordinate far off", Entities(Line(0, 0, 200000, 0)),
       "a coordinate lies beyond 100000 mm"},
      {"a coordinate far off once scaled",
       Dxf({Groups({{9, "$INSUNITS"}, {70, "6"}}), {}, {}, Line(0, 0, 101, 0)}),
       "a coordinate lies beyond 100000 mm"},
      {"a count far beyond the items",
       Entities(Groups({{0, "LWPOLYLINE"}, {8, "0"}, {90, "1000000000"}, {10, "0"}, {20, "0"}})),
       "declares 1000000000 items and holds 1"},
      {"items before their count",
       Entities(Groups({{0, "SPLINE"}, {8, "0"}, {10, "0"}, {20, "0"}, {73, "1"}})),
       "gives items before their count"},
      {"a line too long", Entities(Groups({{999, std::string(2000, 'x')}})),
       "is longer than 1000 characters"},
      {"a block that inserts itself", Dxf({{}, {}, self, Insert("LOOP", {})}),
       "inserted more than 32 deep"},
      {"a million tiny paths", Dxf({{}, {}, one, Insert("ONE", thousand)}), too_many.c_str()},
      {"a million by nesting",
       Dxf({{},
            {},
            one + Block("K", 0, 0, Insert("ONE", {{70, "1000"}, {44, "0.01"}})),
            Insert("K", {{71, "1001"}, {45, "0.01"}})}),
       too_many.c_str()},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const Drawing drawing = Read(c.text, error);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(error.rfind("Cannot read the drawing test.dxf: ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    EXPECT_TRUE(drawing.paths.empty()) << c.what;
    // A generous bound, meant to catch work that grows with the counts a file declares, such as
    // the 1000000000 vertices of which it holds one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
  }
  // A block whose one polyline has a single vertex draws nothing, in as many rows and columns as
  // a file can ask for: done at once.
  const auto start = std::chrono::steady_clock::now();
  // 32767 x 32767 is over a thousand million copies. They add no paths, so the path limit cannot
  // end the work, and the file is valid: no error is expected.
  const std::string dot =
      Block("DOT", 0, 0, Groups({{0, "LWPOLYLINE"}, {8, "0"}, {90, "1"}, {10, "1"}, {20, "1"}}));
  std::string error;
  EXPECT_TRUE(
      Read(Dxf({{}, {}, dot, Insert("DOT", {{70, "32767"}, {71, "32767"}, {44, "1"}, {45, "1"}})}),
           error)
          .paths.empty());
  EXPECT_EQ(error, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // Blocks nested 10,000 deep, each inserting the next: refused at the depth limit.
  std::string deep;
  // A block here names one defined after it, so names can be resolved only once the whole section
  // has been read.
  for (int i = 0; i < 10000; ++i)
    deep += Block("B" + std::to_string(i), 0, 0, Insert("B" + std::to_string(i + 1), {}));
  deep += Block("B10000", 0, 0, Line(0, 0, 1, 0));
  EXPECT_TRUE(Read(Dxf({{}, {}, deep, Insert("B0", {})}), error).paths.empty());
  EXPECT_NE(error.find("inserted more than 32 deep"), std::string::npos) << error;

  // A file that is missing is refused the same way.
  Drawing drawing;
  EXPECT_FALSE(ReadDrawingFile("/nonexistent/drawing.dxf", drawing, error));
  // `error` still holds the previous message if nothing is written to it; the file's own path in
  // the prefix shows that this one is new.
  EXPECT_EQ(error.rfind("Cannot read the drawing /nonexistent/drawing.dxf: ", 0), 0u) << error;
}

TEST(DxfDrawingJob, OpenDrawingAndTheConverterBurnItAsAPlot) {
  test::TempDir dir;
  const std::string text = Groups({{0, "TEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {1, "hi"}});
  // A line from (10, 20) to (40, 20) mm, in centimetres.
  const std::string file =
      Dxf({Groups({{9, "$INSUNITS"}, {70, "5"}}), {}, {}, Line(1, 2, 4, 2) + text});
  LineList gcode, stored, log;
  test::RecordingSurface surface;
  NullProgress progress;
  JobImporter importer(gcode, stored, log, surface, progress, [] { return JobSpeeds{}; });
  std::string error;
  ASSERT_TRUE(importer.OpenDrawing(dir.Write("line.dxf", file), error)) << error;
  EXPECT_EQ(importer.JobKind(), kJobDrawing);
  const std::vector<std::string> lines = {"S0", "G0 X010.000 Y020.000 F800", "S50",
                                          "G1 X040.000 Y020.000 F500"};
  EXPECT_EQ(gcode.ToVector(), lines);
  // The log's order matters: the warning comes just before the travel line. With one entity the
  // wording turns to the singular.
  EXPECT_EQ(log.At(log.Count() - 2),
            "WARNING: 1 DXF entity of kinds this program does not draw skipped (TEXT).");
  // The distance from the origin to the line's start, the square root of 10² + 20², is 22.4. The
  // 30 mm burned are not counted, and a single path leaves nothing to reorder, so both figures
  // agree.
  EXPECT_EQ(log.Last(), "Travel 22 mm (was 22 mm)");
  EXPECT_GT(surface.strokes.size(), 1u);

  // The converter tells a DXF by its content, whatever its name.
  for (const char* name : {"line.dxf", "line.txt"}) {
    const test::ToolRun run = test::RunConvert({QString::fromStdString(dir.Write(name, file))});
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    // The converter must print exactly the G-code that OpenDrawing produced, so a change to one
    // route alone fails here.
    EXPECT_EQ(run.out, gcode.JoinedText()) << name;
  }
  // A refusal gives exit code 1 and the message on the error stream, with no partial G-code on the
  // output.
  const test::ToolRun refused = test::RunConvert(
      {QString::fromStdString(dir.Write("far.dxf", Entities(Line(0, 0, 1e6, 0))))});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("Cannot read the drawing "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("beyond 100000 mm"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace lumacut
