// SVG drawings: every element, transform and unit burnt where it lies, within 0.05 mm of the true
// curve; colours and closed paths; the refusals; and a drawing job in the importer.
#include "import/svg_drawing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QTimer>
#include <cmath>
#include <functional>
#include <numbers>

#include "import/drawing_file.h"
#include "import/input_limits.h"
#include "import/job_importer.h"
#include "plan/drawing_job.h"
#include "plan/layers.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;
using Curve = std::function<DrawingPoint(double t)>;  // t from 0 to 1 along the true shape
constexpr double kPi = std::numbers::pi;

// A document of `body` on a page of 100 x 100 mm whose user units are millimetres.
std::string Page(
    const std::string& body,
    const std::string& size = "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"") {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body +
         "</svg>";
}

// For drawings the test expects to be accepted. A refusal is recorded as a failure with its reason
// and the SVG text, but the test goes on with whatever was read, so the number of paths has to be
// asserted before one is indexed.
Drawing Read(const std::string& svg, bool gzipped = false) {
  Drawing drawing;
  std::string reason;
  EXPECT_TRUE(ReadSvgDrawing(svg, gzipped, drawing, reason)) << reason << "\n" << svg;
  return drawing;
}

// Projects p onto the line through a and b and clamps the foot to the segment. The variable length
// holds the squared length, so dividing the dot product by it gives the fraction along the segment
// at once. For a (0, 0), b (10, 0) and p (13, 4), t is 1.3, clamped to 1, and the distance is
// hypot(3, 4) = 5. Two equal points would divide by zero, so they take t = 0 and measure to a.
double SegmentDistance(DrawingPoint p, DrawingPoint a, DrawingPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
  const double t =
      length == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The burnt polyline of a path, its first point again at the end when it is closed.
std::vector<DrawingPoint> Burnt(const DrawingPath& path) {
  std::vector<DrawingPoint> points = path.points;
  // A closed path does not repeat its first point. Without this the closing edge would be missing,
  // and the true points along it would count as far from the burn.
  if (path.closed && !points.empty()) points.push_back(points.front());
  return points;
}

double DistanceToPolyline(DrawingPoint p, const std::vector<DrawingPoint>& line) {
  // A line of fewer than two points has no segment and leaves the distance infinite, so a path
  // that came out empty or as a single point fails every limit.
  double best = INFINITY;
  for (std::size_t i = 1; i < line.size(); ++i)
    best = std::min(best, SegmentDistance(p, line[i - 1], line[i]));
  return best;
}

// The largest distance between the burnt path and the true shape, both ways: every point along
// every chord from the shape, and every point of the shape from the chords.
double Deviation(const DrawingPath& path, const Curve& shape) {
  // The true shape is itself compared as 4000 short chords, so the samples must be far finer than
  // the tolerance. On a circle of radius 40 such a chord lies about 0.00001 mm inside the arc. A
  // corner that falls between two samples, as on the three-sided polygon, is cut by about 0.002
  // mm.
  constexpr int kSamples = 4000;
  std::vector<DrawingPoint> truth;
  for (int i = 0; i <= kSamples; ++i) truth.push_back(shape(static_cast<double>(i) / kSamples));
  const std::vector<DrawingPoint> burnt = Burnt(path);
  double worst = 0;
  for (std::size_t i = 1; i < burnt.size(); ++i) {
    // Checking the ends of a chord is not enough, since they can lie on the curve while the chord
    // cuts across it. The nine points include the middle, k = 4, where a chord strays furthest
    // from an arc.
    for (int k = 0; k <= 8; ++k) {
      const double t = k / 8.0;
      const DrawingPoint p{burnt[i - 1].x + t * (burnt[i].x - burnt[i - 1].x),
                           burnt[i - 1].y + t * (burnt[i].y - burnt[i - 1].y)};
      worst = std::max(worst, DistanceToPolyline(p, truth));
    }
  }
  // The other direction finds what was left out. A rectangle without one of its 30 mm sides has
  // every burnt point on the true shape, yet the middle of the missing side is 15 mm from the
  // nearest chord.
  for (const DrawingPoint& p : truth) worst = std::max(worst, DistanceToPolyline(p, burnt));
  return worst;
}

// Each segment takes an equal share of t, whatever its length. With the five points of a closed
// rectangle, t = 0.5 gives at = 2 and so the third point. At t = 1 the index is held on the last
// segment with f = 1, which gives the last point. At least two points are needed, and they are
// copied into the curve because it outlives this call.
Curve Polyline(std::vector<DrawingPoint> points) {
  return [points](double t) {
    const double at = t * static_cast<double>(points.size() - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(at), points.size() - 2);
    const double f = at - static_cast<double>(i);
    return DrawingPoint{points[i].x + f * (points[i + 1].x - points[i].x),
                        points[i].y + f * (points[i + 1].y - points[i].y)};
  };
}

// Angles are in radians and Y points up, so a rising angle runs counter-clockwise. A start above
// the end runs clockwise: from kPi to 0 the curve goes from the left over the top to the right.
Curve Ellipse(double cx, double cy, double rx, double ry, double from = 0, double to = 2 * kPi) {
  return [=](double t) {
    const double a = from + t * (to - from);
    return DrawingPoint{cx + rx * std::cos(a), cy + ry * std::sin(a)};
  };
}

// Each row draws one element, so exactly one path must come out. In the nested transforms the
// inner group applies first, and its scale before its rotation: (10, 0) becomes (20, 0), then (0,
// 20), then (50, 70) on the page, which is (50, 30) on the bed.
TEST(SvgDrawing, EachElementAndTransformIsBurntWhereItLies) {
  // Bed coordinates: Y up, the page's bottom edge at 0, so an SVG y of 20 lies at 80.
  const struct {
    const char* what;
    std::string svg;
    // The expected shape in bed millimetres. For the centred view box, 10 x 10 units on a page of
    // 100 x 50 mm take the smaller scale, 5, and the 50 mm left over in width are split into 25 on
    // each side. So (10, 10) lands at (75, 50) on the page and (75, 0) on the bed.
    Curve shape;
    bool closed;
  } cases[] = {
      {"rect", Page("<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" stroke=\"black\"/>"),
       Polyline({{10, 80}, {40, 80}, {40, 40}, {10, 40}, {10, 80}}), true},
      {"circle", Page("<circle cx=\"50\" cy=\"50\" r=\"40\" stroke=\"black\" fill=\"none\"/>"),
       Ellipse(50, 50, 40, 40), true},
      {"ellipse",
       Page("<ellipse cx=\"50\" cy=\"30\" rx=\"45\" ry=\"10\" stroke=\"black\" fill=\"none\"/>"),
       Ellipse(50, 70, 45, 10), true},
      {"line", Page("<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\" stroke=\"black\"/>"),
       Polyline({{0, 100}, {10, 90}}), false},
      {"polyline", Page("<polyline points=\"0,0 10,0 10,10\" stroke=\"black\" fill=\"none\"/>"),
       Polyline({{0, 100}, {10, 100}, {10, 90}}), false},
      {"polygon", Page("<polygon points=\"0,0 10,0 10,10\" stroke=\"black\"/>"),
       Polyline({{0, 100}, {10, 100}, {10, 90}, {0, 100}}), true},
      {"cubic path",
       Page("<path d=\"M10 10 C 20 0, 30 20, 40 10\" stroke=\"black\" fill=\"none\"/>"),
       [](double t) {
         // The cubic's own formula in SVG coordinates, turned over only when the point is
         // returned. At t = 0.5, x is (10 + 60 + 90 + 40) / 8 = 25 and y is (10 + 0 + 60 + 10) / 8
         // = 10, so the bed point is (25, 90).
         const double u = 1 - t;
         const double x = u * u * u * 10 + 3 * u * u * t * 20 + 3 * u * t * t * 30 + t * t * t * 40;
         const double y = u * u * u * 10 + 3 * u * u * t * 0 + 3 * u * t * t * 20 + t * t * t * 10;
         return DrawingPoint{x, 100 - y};
       },
       false},
      {"arc path, relative and closed",
       Page("<path d=\"M 10 50 a 20 20 0 0 1 40 0 z\" stroke=\"black\" fill=\"none\"/>"),
       [](double t) {
         // Over the top half of the circle around (30, 50), then straight back.
         if (t < 0.5) return Ellipse(30, 50, 20, 20, kPi, 0)(2 * t);
         // Each half of t is stretched to the whole range of its part: 0.75 gives 0.5 here, the
         // middle of the closing line at (30, 50).
         return Polyline({{50, 50}, {10, 50}})(2 * t - 1);
       },
       true},
      {"nested transforms",
       Page("<g transform=\"translate(50,50)\"><g transform=\"rotate(90) scale(2)\">"
            "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" stroke=\"black\"/></g></g>"),
       Polyline({{50, 50}, {50, 30}}), false},
      {"a view box scaled onto the page",
       Page("<line x1=\"0\" y1=\"0\" x2=\"100\" y2=\"50\" stroke=\"black\"/>",
            "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 100 50\""),
       Polyline({{0, 100}, {200, 0}}), false},
      {"a view box of another shape is centred",
       Page("<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\" stroke=\"black\"/>",
            "width=\"100mm\" height=\"50mm\" viewBox=\"0 0 10 10\""),
       Polyline({{25, 50}, {75, 0}}), false},
      {"a view box that moves the origin",
       Page("<line x1=\"-10\" y1=\"-10\" x2=\"0\" y2=\"0\" stroke=\"black\"/>",
            "width=\"20mm\" height=\"20mm\" viewBox=\"-10 -10 20 20\""),
       Polyline({{0, 20}, {10, 10}}), false},
      {"no view box: pixels at 96 to the inch",
       Page("<line x1=\"0\" y1=\"0\" x2=\"96\" y2=\"0\" stroke=\"black\"/>",
            "width=\"96\" height=\"192px\""),
       Polyline({{0, 50.8}, {25.4, 50.8}}), false},
      {"neither size nor view box: the lowest point on the bed's edge",
       Page("<line x1=\"0\" y1=\"0\" x2=\"96\" y2=\"96\" stroke=\"black\"/>", ""),
       Polyline({{0, 25.4}, {25.4, 0}}), false},
  };
  for (const auto& c : cases) {
    const Drawing drawing = Read(c.svg);
    ASSERT_EQ(drawing.paths.size(), 1u) << c.what;
    EXPECT_EQ(drawing.paths[0].closed, c.closed) << c.what;
    EXPECT_LE(Deviation(drawing.paths[0], c.shape), kSvgChordToleranceMm) << c.what;
  }
}

TEST(SvgDrawing, ThePageSizeInEachUnit) {
  const struct {
    const char* unit;
    // An inch is 25.4 mm, 72 points or 96 pixels, and a bare number counts as pixels.
    double mm;
  } units[] = {{"mm", 1.0},         {"cm", 10.0},        {"in", 25.4},
               {"pt", 25.4 / 72.0}, {"px", 25.4 / 96.0}, {"", 25.4 / 96.0}};
  for (const auto& u : units) {
    const std::string size =
        std::string("width=\"10") + u.unit + "\" height=\"10" + u.unit + "\" viewBox=\"0 0 10 10\"";
    const Drawing drawing =
        Read(Page("<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\" stroke=\"black\"/>", size));
    ASSERT_EQ(drawing.paths.size(), 1u) << u.unit;
    // The view box of 10 units fills the page, so the diagonal ends at the page's corners: 10pt
    // gives a side of 3.528 mm, 10px one of 2.646 mm.
    const double side = 10 * u.mm;
    // A straight line has no curve to flatten, so only rounding error is allowed here, not the
    // chord tolerance.
    EXPECT_LE(Deviation(drawing.paths[0], Polyline({{0, side}, {side, 0}})), 1e-9) << u.unit;
  }
}

// Eight shapes give five paths. The two hidden lines and the rectangle with neither stroke nor
// fill give nothing. A shape with both a stroke and a fill comes out once, in the stroke's colour,
// and the last line takes its colour from its group.
TEST(SvgDrawing, ColoursHiddenElementsAndShapesBurntOnce) {
  const Drawing drawing = Read(Page(
      "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" stroke=\"#ff0000\" fill=\"#00ff00\"/>"
      "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" fill=\"#0000ff\"/>"
      "<path d=\"M5 5 L 9 5 L 9 9\" fill=\"#123456\"/>"
      "<polyline points=\"0,0 1,1 2,0\" stroke=\"#00ffff\" fill=\"yellow\"/>"
      "<g style=\"display:none\"><line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" stroke=\"black\"/></g>"
      "<line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" stroke=\"black\" display=\"none\"/>"
      "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" fill=\"none\"/>"
      "<g stroke=\"#abcdef\"><line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\"/></g>"));
  const struct {
    std::uint32_t colour;
    // A stroke keeps the shape as drawn, so the polyline stays open although it is also filled.
    bool closed;
  } expected[] = {
      {0xFF0000, true}, {0x0000FF, true}, {0x123456, true}, {0x00FFFF, false}, {0xABCDEF, false}};
  ASSERT_EQ(drawing.paths.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(drawing.paths[i].colour, expected[i].colour) << i;
    EXPECT_EQ(drawing.paths[i].closed, expected[i].closed) << i;
  }
  // A fill's outline is closed although the file left it open.
  EXPECT_EQ(drawing.paths[2].points.size(), 3u);
}

TEST(SvgDrawing, EachPathKeepsItsFillRuleAndAFillLayerTakesIt) {
  const Drawing drawing =
      Read(Page("<path d=\"M0 0 h9 v9 h-9 z\" fill=\"red\" fill-rule=\"nonzero\"/>"
                "<path d=\"M0 0 h9 v9 h-9 z\" fill=\"blue\" fill-rule=\"evenodd\"/>"
                "<path d=\"M0 0 h9 v9 h-9 z\" fill=\"green\"/>"));
  ASSERT_EQ(drawing.paths.size(), 3u);
  EXPECT_EQ(drawing.paths[0].fill_rule, FillRule::kNonZero);
  EXPECT_EQ(drawing.paths[1].fill_rule, FillRule::kEvenOdd);
  EXPECT_EQ(drawing.paths[2].fill_rule, FillRule::kNonZero) << "SVG fills non-zero by default";
  // One set of default settings goes in for all three fills, so layers with different rules can
  // only have taken them from their paths.
  const std::vector<Layer> layers = LayersOf(drawing, LayerSettings{});
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].settings.fill.rule, FillRule::kNonZero);
  EXPECT_EQ(layers[1].settings.fill.rule, FillRule::kEvenOdd);
}

// Packs the bytes in one call. Adding 16 to the window bits makes zlib write a gzip header and
// trailer instead of its own.
std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // The bound depends on the stream's settings, so it is asked for after the initialisation. A
  // buffer of that size lets a single deflate with Z_FINISH reach the end of the stream.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The bound is usually larger than the result; the unused zero bytes would otherwise follow the
  // gzip trailer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(SvgDrawing, AnSvgzReadsAsItsSvgByContentOrName) {
  const std::string svg = Page("<circle cx=\"50\" cy=\"50\" r=\"20\" stroke=\"black\"/>");
  const Drawing plain = Read(svg);
  test::TempDir dir;
  // The first name says it is packed, the second says plain SVG and the third says nothing, so the
  // last two can only be recognised by their content.
  for (const char* name : {"a.svgz", "a.svg", "a"}) {
    Drawing packed;
    std::string error;
    ASSERT_TRUE(ReadDrawingFile(dir.Write(name, Gzip(svg)), packed, error)) << error;
    ASSERT_EQ(packed.paths.size(), 1u) << name;
    // The same SVG text goes through the same reader, so the points must be equal exactly, not
    // just within a tolerance.
    EXPECT_EQ(packed.paths[0].points, plain.paths[0].points) << name;
  }
}

// The length is reserved first because some inputs are large: 63 path elements, each with 16000
// copies of a six-character part, come to about 6 MB.
std::string Repeat(const std::string& part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST(SvgDrawing, BadInputIsRefusedWithItsReason) {
  const std::string line = "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\" stroke=\"black\"/>";
  // Each entity repeats the one before it ten times. Entity a is 10 characters and b 100, so g
  // would expand to 10 million from less than a kilobyte of text. The line at the end gives the
  // drawing something to burn, so that only the entities can be the reason for the refusal.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "]><svg xmlns=\"http://www.w3.org/2000/svg\"><desc>&g;</desc>" +
      line + "</svg>";
  // Each circle far out makes thousands of chords; enough of them pass the points' limit.
  const std::string far_circles =
      Page(Repeat("<circle cx=\"0\" cy=\"0\" r=\"99000\" stroke=\"black\"/>", 2000));
  // Rows are built to trip one limit while keeping within the others. The far circles have a
  // radius of 99000, inside the 100000 mm limit, so they fail on their points. In the row of too
  // many paths, 16000 subpaths of two parts each make 32000, within Qt's 32767, and 63 such
  // elements make 1008000 paths, where 62 would give only 992000.
  const struct {
    const char* what;
    std::string svg;
    bool gzipped;
    const char* says;
  } cases[] = {
      {"malformed", Page("<rect x=\"1\"") + "<g>", false, "not well-formed XML (line 2"},
      {"an unclosed element", Page("<g>" + line), false, "not well-formed XML"},
      {"not SVG", "<html><body/></html>", false, "first element is <html>"},
      {"an entity bomb", laughs, false, "not well-formed XML"},
      {"an SVGZ bomb", Gzip(Page(std::string(kMaxDrawingFileBytes, ' '))), true,
       "unpacks to more than"},
      {"a damaged SVGZ", Gzip(Page(line)).substr(0, 40), true, "damaged or cut short"},
      {"compressed twice", Gzip(Gzip(Page(line))), true, "compressed twice"},
      {"too far", Page("<line x1=\"0\" y1=\"0\" x2=\"100001\" y2=\"0\" stroke=\"black\"/>"), false,
       "beyond 100000 mm"},
      {"nested thousands deep", Page(Repeat("<g>", 5000) + line + Repeat("</g>", 5000)), false,
       "nest more than 1000 deep"},
      {"too many elements", Page(Repeat("<g/>", 250001)), false, "more than 250000 elements"},
      {"too many points", far_circles, false, "more than 8000000 points"},
      // Qt's engine takes at most 32767 parts in one path element.
      {"too many paths",
       Page(Repeat("<path stroke=\"black\" d=\"" + Repeat("M0 0h1", 16000) + "\"/>", 63)), false,
       "more than 1000000 paths"},
      {"nothing to burn", Page("<rect width=\"10\" height=\"10\" fill=\"none\"/>"), false,
       "draws no paths"},
  };
  for (const auto& c : cases) {
    Drawing drawing;
    // The drawing starts with one path, so the last check proves that a refusal empties it and
    // does not merely leave it alone.
    drawing.paths.resize(1);
    std::string reason;
    EXPECT_FALSE(ReadSvgDrawing(c.svg, c.gzipped, drawing, reason)) << c.what;
    EXPECT_NE(reason.find(c.says), std::string::npos) << c.what << ": " << reason;
    EXPECT_TRUE(drawing.paths.empty()) << c.what;
  }
}

TEST(SvgDrawing, ImagesAreLeftOutWithAWarning) {
  const Drawing drawing = Read(
      Page("<image xmlns:xlink=\"http://www.w3.org/1999/xlink\" x=\"0\" y=\"0\" width=\"1\" "
           "height=\"1\" xlink:href=\"data:image/png;base64,"
           "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU"
           "5ErkJggg==\"/><line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" stroke=\"black\"/>"));
  EXPECT_EQ(drawing.paths.size(), 1u);
  ASSERT_EQ(drawing.warnings.size(), 1u);
  EXPECT_NE(drawing.warnings[0].find("1 image of the drawing left out"), std::string::npos);
}

// The importer works on the pages, log and surface declared here, and its callbacks read speeds
// and options through this fixture. Members are built in the order they are declared, so those it
// is given must stay above it. A test changes speeds or options directly, and the importer sees
// the new values the next time it asks.
class DrawingJobTest : public ::testing::Test {
 protected:
  LineList gcode, stored, log;
  test::RecordingSurface surface;
  NullProgress progress;
  JobSpeeds speeds;
  JobOptions options;
  JobImporter importer{gcode, stored, log, surface, progress, [this] { return speeds; }};
  test::TempDir dir;
  void SetUp() override {
    importer.SetJobOptionsReader([this] { return options; });
  }
  // SVG y runs from 80 to 90 here, so on the bed the square reaches from (10, 10) to (20, 20). Its
  // initialiser writes a file, so dir must be declared before it.
  const std::string square = dir.Write(
      "square.svg", Page("<rect x=\"10\" y=\"80\" width=\"10\" height=\"10\" stroke=\"red\"/>"));
};

TEST_F(DrawingJobTest, OpenFillsThePageAndModifyWritesItAgainWithTheCurrentSpeeds) {
  std::string error;
  // A plot is loaded first so that there are stored lines for the drawing to clear.
  ASSERT_TRUE(importer.LoadHpglFile(dir.Write("a.plt", "IN;PU40,40;PD80,40;"), error));
  surface.strokes.clear();
  // The second pass runs with a row callback set and must give the same page and strokes as the
  // first.
  for (const bool answering : {false, true}) {
    if (answering) importer.SetRowCallback([] {});
    // The pass before left a feed rate of 300 and laser mode behind, so both are set back before
    // the drawing is opened.
    speeds = {};
    options.form = GcodeForm::kPowerOwnLine;
    ASSERT_TRUE(importer.OpenDrawing(square, error)) << error;
    EXPECT_EQ(importer.JobKind(), kJobDrawing);
    EXPECT_TRUE(stored.Empty()) << "no plot is left to regenerate";
    // In cut order the square is entered at its corner nearest the work zero.
    EXPECT_EQ(gcode.ToVector(), (Lines{"S0", "G0 X010.000 Y010.000 F800", "S50",
                                       "G1 X010.000 Y020.000 F500", "G1 X020.000 Y020.000 F500",
                                       "G1 X020.000 Y010.000 F500", "G1 X010.000 Y010.000 F500"}));
    // The surface shows 3 pixels to the millimetre with Y turned over, and bed Y 0 lies at 630.
    // The corner (10, 10) is therefore drawn at 30,600 and (10, 20) at 30,570.
    EXPECT_EQ(surface.strokes, (Lines{"clear", "move 30,600", "line 30,570", "line 60,570",
                                      "line 60,600", "line 30,600"}));
    speeds.feed_rate = 300;
    options.form = GcodeForm::kLaserMode;
    surface.strokes.clear();
    ASSERT_TRUE(importer.Regenerate(error)) << error;
    EXPECT_EQ(gcode.At(0), "M4 S0");
    // In laser mode the power stands on the cutting move itself, so this line follows the G0
    // directly, with no S line between them.
    EXPECT_EQ(gcode.At(2), "G1 X010.000 Y020.000 F300 S50");
    EXPECT_EQ(gcode.Last(), "M5");
    // One clear, one move and four lines: the picture is drawn afresh, not added to the old one.
    EXPECT_EQ(surface.strokes.size(), 6u);
    EXPECT_EQ(surface.strokes.front(), "clear");
    surface.strokes.clear();
  }
}

TEST_F(DrawingJobTest, ALayerOfItsOwnFollowsTheWindowUntilTheOperatorChangesIt) {
  std::string error;
  ASSERT_TRUE(importer.OpenDrawing(square, error)) << error;
  ASSERT_NE(importer.CurrentDrawingJob(), nullptr);
  speeds = {.travel_rate = 900, .feed_rate = 450, .laser_power_s = 700};
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  // Nobody has changed the layer yet, so regenerating copies the window's speeds into the job, not
  // only into the page.
  EXPECT_EQ(importer.CurrentDrawingJob()->layers[0].settings.speeds.laser_power_s, 700);
  EXPECT_EQ(gcode.At(1), "G0 X010.000 Y010.000 F900");
  EXPECT_EQ(gcode.At(2), "S700");
  // Changed by the operator, the layer keeps its own power and speeds.
  ASSERT_TRUE(importer.ChangeDrawingJob(
      [](DrawingJob& job) { job.layers[0].settings.speeds.laser_power_s = 250; }, error));
  // There is no Regenerate in between: changing the job writes the page again by itself.
  EXPECT_EQ(gcode.At(2), "S250");
  speeds.laser_power_s = 900;
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  EXPECT_EQ(gcode.At(2), "S250");
  // Off, the layer sends nothing.
  ASSERT_TRUE(importer.ChangeDrawingJob(
      [](DrawingJob& job) { job.layers[0].settings.mode = LayerMode::kOff; }, error));
  // Not even the S0 that otherwise opens the page is left.
  EXPECT_TRUE(gcode.Empty());
}

TEST_F(DrawingJobTest, AFileThatIsRefusedChangesNothing) {
  std::string error;
  ASSERT_TRUE(importer.OpenDrawing(square, error)) << error;
  const Lines page = gcode.ToVector();
  surface.strokes.clear();
  // Three kinds of refusal: broken XML, a plot that is no drawing, and a path where no file was
  // written.
  for (const std::string& bad : {dir.Write("bad.svg", Page("<rect")),
                                 dir.Write("plot.plt", "IN;PU0,0;"), dir.File("none")}) {
    EXPECT_FALSE(importer.OpenDrawing(bad, error));
    EXPECT_NE(error.find("Cannot read the drawing " + bad + ": "), std::string::npos) << error;
    EXPECT_EQ(gcode.ToVector(), page);
    EXPECT_EQ(importer.JobKind(), kJobDrawing);
    EXPECT_TRUE(surface.strokes.empty());
  }
  // The job is still the square's.
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  EXPECT_EQ(gcode.ToVector(), page);
}

TEST_F(DrawingJobTest, AnOpenDuringTheReadRunsAfterItAndIsTheJob) {
  importer.SetRowCallback([] {});
  const std::string line = dir.Write(
      "line.svg", Page("<line x1=\"0\" y1=\"100\" x2=\"10\" y2=\"100\" stroke=\"red\"/>"));
  bool asked = false;
  // A zero timer fires only when an event loop runs, and here that happens inside the OpenDrawing
  // call below. The lambda holds references to this test's locals, which are still alive at that
  // point.
  QTimer::singleShot(0, [&] {
    asked = true;
    EXPECT_TRUE(importer.Busy());
    std::string nested_error;
    EXPECT_TRUE(importer.OpenDrawing(line, nested_error));
  });
  std::string error;
  // The 20000 circles make the read long enough to be still under way when the timer fires.
  ASSERT_TRUE(importer.OpenDrawing(
      dir.Write("many.svg",
                Page(Repeat("<circle cx=\"50\" cy=\"50\" r=\"40\" stroke=\"red\"/>", 20000))),
      error))
      << error;
  EXPECT_TRUE(asked);
  // The page holds the short line and none of the circles. Had the second open run at once, the
  // first would have written its circles over it. SVG y 100 is bed Y 0, so the line runs along the
  // bottom edge.
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X010.000 Y000.000 F500"}));
  EXPECT_EQ(surface.strokes.back(), "line 30,630");
}

TEST_F(DrawingJobTest, TheReadersWarningsGoToTheMachineLog) {
  std::string error;
  ASSERT_TRUE(importer.OpenDrawing(
      dir.Write(
          "image.svg",
          Page("<image xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"1\" height=\"1\" "
               "xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSU"
               "hEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="
               "\"/><line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" stroke=\"black\"/>")),
      error))
      << error;
  // The line lies on the bed from (0, 100) to (5, 95). Entered at its first point it needs 100 mm
  // of travel from the work zero; entered at the other end it needs hypot(5, 95), about 95 mm. So
  // the travel line is logged after the warning.
  EXPECT_EQ(log.ToVector(),
            (Lines{"WARNING: 1 image of the drawing left out: only its paths are burnt",
                   "Travel 95 mm (was 100 mm)"}));
}

TEST_F(DrawingJobTest, TheConverterPlacesADrawingAsTheWindowDoes) {
  // A drawing by its content whatever its name, and an SVGZ by its name alone as well; both make
  // the job of layers the window makes.
  const std::string svg = Page(
      "<g transform=\"rotate(10 50 50)\"><circle cx=\"30\" cy=\"40\" r=\"8\" "
      "stroke=\"red\"/><path d=\"M10 10 q 20 30 40 0\" stroke=\"blue\" fill=\"none\"/></g>");
  // Must match the --laser-mode given to the converter below, since the two outputs are compared
  // character by character.
  options.form = GcodeForm::kLaserMode;
  std::string error;
  ASSERT_TRUE(importer.OpenDrawing(dir.Write("a.svg", svg), error)) << error;
  const std::string window = gcode.JoinedText();
  for (const std::string& file : {dir.Write("drawing.txt", svg), dir.Write("b.svgz", Gzip(svg))}) {
    const test::ToolRun run = test::RunConvert({QString::fromStdString(file), "--laser-mode"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, window) << file;
  }
  const test::ToolRun refused =
      test::RunConvert({QString::fromStdString(dir.Write("bad.svg", Page("<rect")))});
  EXPECT_EQ(refused.exit_code, 1);
  // A refusal leaves standard output empty, so a caller that redirects it gets no part of a job.
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("lumacut-convert: Cannot read the drawing "), std::string::npos)
      << refused.err;
  const test::ToolRun help = test::RunConvert({"--help"});
  EXPECT_NE(help.out.find("SVG (or SVGZ) drawing"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace lumacut
