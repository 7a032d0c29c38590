// A drawing's lines and preview: the shape of an HPGL plot's in both G-code forms, the points
// that burn nothing, and the file dispatch's refusals.
#include "import/drawing_gcode.h"

#include <gtest/gtest.h>

#include "import/drawing_file.h"
#include "import/hpgl_import.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;
using test::RecordingSurface;

DrawingPath Path(std::vector<DrawingPoint> points, bool closed) {
  DrawingPath path;
  path.points = std::move(points);
  path.closed = closed;
  return path;
}

// At 40 plotter units per mm, 30.5 mm is 1220 and 40.25 mm is 1610, both whole, so the plot below
// can spell the same points. The plot closes its triangle by repeating 40,40; here the flag does
// it. Change one and the other must follow.
Drawing TwoPaths() {
  Drawing drawing;
  // An open polyline and a closed triangle, at whole 1/40 mm so that a plot can hold them too.
  drawing.paths.push_back(Path({{10, 20}, {30.5, 20}, {30.5, 40.25}}, false));
  drawing.paths.push_back(Path({{1, 1}, {2, 1}, {2, 3}}, true));
  return drawing;
}

// The same shapes as a plot, in plotter units.
constexpr const char* kTwoPathsPlot =
    "PU400,800;PD1220,800,1220,1610;PU40,40;PD80,40,80,120,40,40;";

TEST(DrawingGcode, LinesInBothFormsAreThoseOfThePlotOfTheSameShapes) {
  // Travel feed, burn feed and power, in that order: 700 appears on the G0 lines, 450 on the G1
  // lines and 123 after S. Three different values make a mix-up show.
  const JobSpeeds speeds{700, 450, 123};
  const struct {
    GcodeForm form;
    Lines lines;
  } cases[] = {
      {GcodeForm::kPowerOwnLine,
       {"S0", "G0 X010.000 Y020.000 F700", "S123", "G1 X030.500 Y020.000 F450",
        "G1 X030.500 Y040.250 F450", "S0", "G0 X001.000 Y001.000 F700", "S123",
        "G1 X002.000 Y001.000 F450", "G1 X002.000 Y003.000 F450", "G1 X001.000 Y001.000 F450"}},
      {GcodeForm::kLaserMode,
       {"M4 S0", "G0 X010.000 Y020.000 F700", "G1 X030.500 Y020.000 F450 S123",
        "G1 X030.500 Y040.250 F450 S123", "G0 X001.000 Y001.000 F700",
        "G1 X002.000 Y001.000 F450 S123", "G1 X002.000 Y003.000 F450 S123",
        "G1 X001.000 Y001.000 F450 S123", "M5"}},
  };
  for (const auto& c : cases) {
    LineList lines;
    RecordingSurface preview;
    WriteDrawingGcode(TwoPaths(), speeds, c.form, lines, preview);
    EXPECT_EQ(lines.ToVector(), c.lines);

    HpglConverter plot;
    plot.SetForm(c.form);
    LineList commands, plot_lines;
    SplitHpglCommands(kTwoPathsPlot, commands);
    RecordingSurface plot_preview;
    std::string error;
    // WriteDrawingGcode puts the start and end lines of a laser-mode job in by itself; ConvertAll
    // leaves them to its caller, so they are added around it before the lists are compared.
    if (c.form == GcodeForm::kLaserMode) plot_lines.Append(kLaserModeJobStart);
    ASSERT_TRUE(plot.ConvertAll(commands, speeds, plot_lines, plot_preview, error)) << error;
    if (c.form == GcodeForm::kLaserMode) plot_lines.Append(kLaserModeJobEnd);
    EXPECT_EQ(lines.ToVector(), plot_lines.ToVector());
    EXPECT_EQ(preview.strokes, plot_preview.strokes);
  }
}

TEST(DrawingGcode, PreviewTiesGoToTheEvenPixelAsAPlotsDo) {
  Drawing drawing;
  // 0.5 mm is 1.5 pixels, 1.5 mm 4.5: ties to 2 and 4; Y 0.5 mm is row 628.5, so 628.
  drawing.paths.push_back(Path({{0.5, 0.5}, {1.5, 0.5}}, false));
  LineList lines;
  RecordingSurface preview;
  WriteDrawingGcode(drawing, {}, GcodeForm::kPowerOwnLine, lines, preview);
  // Rounding halves up would give column 5 and row 629 instead, so the second column and the row
  // are what tell the two rules apart.
  EXPECT_EQ(preview.strokes, (Lines{"move 2,628", "line 4,628"}));
}

TEST(DrawingGcode, ThePreviewFollowsTheBedTheSurfaceShows) {
  Drawing drawing;
  // Across a 400 x 400 mm bed at 1.125 pixels per mm: its far corner is column 450, row 180.
  drawing.paths.push_back(Path({{0, 0}, {400, 400}, {200, 100}}, false));
  LineList lines;
  RecordingSurface preview;
  // The bed has to be set before the drawing is written, since the strokes are scaled as they are
  // drawn.
  preview.SetBed(*WorkArea::Of(400, 400));
  WriteDrawingGcode(drawing, {}, GcodeForm::kPowerOwnLine, lines, preview);
  // Rows count down from 630 as Y grows. The last point lies at column 200 * 1.125 = 225 and row
  // 630 - 112.5 = 517.5, a tie that goes to the even 518.
  EXPECT_EQ(preview.strokes, (Lines{"move 0,630", "line 450,180", "line 225,518"}));
}

TEST(DrawingGcode, PointsThatBurnNothingAreLeftOut) {
  Drawing drawing;
  drawing.paths.push_back(Path({{5, 5}}, false));                       // one point
  // At three decimals both points are 5.000, 5.000, so closing the path adds no line either.
  drawing.paths.push_back(Path({{5, 5}, {5.0001, 5.0002}}, true));      // one point once rounded
  drawing.paths.push_back(Path({{0, 0}, {0.0004, 0}, {1, 0}}, false));  // a repeat in the middle
  // The path already ends where it began, so the flag must not add a second G1 to X001.000
  // Y001.000.
  drawing.paths.push_back(Path({{1, 1}, {2, 2}, {1, 1}}, true));        // closed, first repeated
  // Only the bad point is dropped: the path then starts at 3,3 with a G0 and burns to 4,4.
  drawing.paths.push_back(Path({{std::nan(""), 0}, {3, 3}, {4, 4}}, false));  // not a number
  // Without its first point this path has one left, and so it gives nothing at all.
  drawing.paths.push_back(Path({{200000, 0}, {3, 3}}, false));                // beyond any bed
  LineList lines;
  RecordingSurface preview;
  WriteDrawingGcode(drawing, {}, GcodeForm::kLaserMode, lines, preview);
  EXPECT_EQ(lines.ToVector(),
            (Lines{"M4 S0", "G0 X000.000 Y000.000 F800", "G1 X001.000 Y000.000 F500 S50",
                   "G0 X001.000 Y001.000 F800", "G1 X002.000 Y002.000 F500 S50",
                   "G1 X001.000 Y001.000 F500 S50", "G0 X003.000 Y003.000 F800",
                   "G1 X004.000 Y004.000 F500 S50", "M5"}));
  // One stroke for each G0 and G1 line above: two, three and two from the three paths that
  // survive.
  EXPECT_EQ(preview.strokes.size(), 7u);
}

TEST(DrawingGcode, NegativeAndLargeCoordinatesKeepThePlotsPattern) {
  Drawing drawing;
  drawing.paths.push_back(Path({{-0.0004, -1.5}, {1234.5678, -0.001}}, false));
  LineList lines;
  NullSurface none;
  WriteDrawingGcode(drawing, {}, GcodeForm::kPowerOwnLine, lines, none);
  // Whole parts are padded to three digits, the minus sign not counted, and grow beyond that when
  // needed. -0.0004 rounds to zero and must lose its sign, while -0.001 keeps it.
  EXPECT_EQ(lines.ToVector(),
            (Lines{"S0", "G0 X000.000 Y-001.500 F800", "S50", "G1 X1234.568 Y-000.001 F500"}));
}

TEST(DrawingGcode, ALargeDrawingWrittenInPartsGivesTheLinesAndStrokesOfOneGo) {
  // Enough points for the lines to be written in parts; paths of varied lengths.
  Drawing drawing;
  // Paths get i % 23 + 1 points, so 1 to 23 and about 12 on average, some 240000 in all. As 3 and
  // 23 share no factor, each length comes both open and closed. Single points are among them and
  // give no lines.
  for (int i = 0; i < 20000; ++i) {
    std::vector<DrawingPoint> points;
    for (int k = 0; k <= i % 23; ++k)
      points.push_back({i % 150 + k * 0.5, (i * 7) % 210 + k * 0.25});
    drawing.paths.push_back(Path(points, i % 3 == 0));
  }
  LineList whole;
  WriteDrawingLines(drawing, {}, GcodeForm::kPowerOwnLine, whole);
  // In this form each path brings its own S0 and power lines and nothing surrounds the job, so the
  // outputs of single paths can be joined and compared with the whole.
  LineList one_by_one;
  RecordingSurface strokes;
  for (const DrawingPath& path : drawing.paths) {
    Drawing alone;
    alone.paths.push_back(path);
    WriteDrawingLines(alone, {}, GcodeForm::kPowerOwnLine, one_by_one);
    DrawDrawingPreview(alone, strokes, {0, 1});
  }
  // Keeps the drawing large: were it made smaller, the comparison below could pass without the
  // lines being written in parts.
  ASSERT_GT(whole.Count(), 200000u);
  EXPECT_EQ(whole.ToVector(), one_by_one.ToVector());

  RecordingSurface parts[3];
  DrawDrawingPreviewInParts(drawing, {&parts[0], &parts[1], &parts[2]});
  std::vector<std::string> laid;
  for (const RecordingSurface& part : parts) {
    // Each surface must get a share; otherwise one that drew everything would pass the comparison
    // too.
    EXPECT_FALSE(part.strokes.empty());
    laid.insert(laid.end(), part.strokes.begin(), part.strokes.end());
  }
  // The parts are laid end to end in the order of the surfaces, so a stroke lost, doubled or out
  // of place at a boundary shows here.
  EXPECT_EQ(laid, strokes.strokes);
}

TEST(DrawingFile, RefusalsSayWhatAndLeaveTheDrawingEmpty) {
  test::TempDir dir;
  // The last file is named as an SVG but holds plot commands, so its refusal has to come from the
  // content and not from the name.
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {dir.File("none.svg"), "no such file"},
      {dir.path(), "directory"},
      {dir.Write("plot.svg", "IN;PU0,0;"), "is an HPGL plot, not a drawing Lumacut reads"},
  };
  for (const auto& c : cases) {
    Drawing drawing;
    // A path is put in beforehand so that the final check proves a failed read clears what the
    // caller's drawing held.
    drawing.paths.push_back(Path({{1, 1}, {2, 2}}, false));
    std::string error;
    EXPECT_FALSE(ReadDrawingFile(c.path, drawing, error));
    EXPECT_NE(error.find("Cannot read the drawing " + c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_TRUE(drawing.paths.empty());
  }
}

}  // namespace
}  // namespace lumacut
