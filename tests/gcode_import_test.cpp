// G-code files: the lines read as they stand, the refusals, what the preview draws for each kind
// of line and mode, the arcs, the atomic save and the G-code job of the importer, also as it
// opens beside the window.
#include "import/gcode_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>

#include "canvas_importer.h"
#include "import/input_limits.h"
#include "import/job_files.h"
#include "import/job_importer.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;
using test::RecordingSurface;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the preview draws for a program, without the move to the origin that starts every one.
Lines Strokes(const Lines& program, std::size_t* uninterpreted = nullptr) {
  // PreviewGcode takes a LineList, so the program is copied into one. Its return value, the count
  // of lines it could not interpret, reaches only those callers that pass a pointer for it.
  LineList lines;
  for (const std::string& line : program) lines.Append(line);
  RecordingSurface surface;
  const std::size_t refused = PreviewGcode(lines, surface);
  if (uninterpreted) *uninterpreted = refused;
  // The opening move goes to 0, 0 on the bed, which is column 0, row 630. With it cut off below, a
  // program that draws nothing gives an empty list.
  EXPECT_EQ(surface.strokes.front(), "move 0,630");
  return Lines(surface.strokes.begin() + 1, surface.strokes.end());
}

// The expected pixels are column = 3 * X and row = 630 - 3 * Y, rounded: X10 Y20 gives 30,570 and
// X.5 gives 1.5, so column 2. A "line" is a burn and a "move" is travel.
TEST(GcodePreview, WhatEachKindOfLineDraws) {
  // One pixel is a third of a millimetre; the origin is the bottom left corner, row 630.
  const struct {
    const char* what;
    // The beam counts as switched on from the start with the power at 0. That is why S100 followed
    // by G1 burns without an M3, while a lone G1 X10 only travels.
    Lines program;
    // After G0 X10, G92 X1 in inches calls that place 25.4 mm, so the program's zero lies at -15.4
    // mm and X0 lands on column -46. After M2, X20 ends at column 60 and not 90, so G91 is gone,
    // and it travels, so the beam is off. M3 X30 then burns: the motion is a feed move again and
    // S500 has stayed.
    Lines strokes;
  } cases[] = {
      {"a rapid move travels", {"S500 G0 X10 Y20"}, {"move 30,570"}},
      {"a feed move burns while the power is above 0", {"S100", "G1 X10 Y0"}, {"line 30,630"}},
      {"without power it travels", {"G1 X10"}, {"move 30,630"}},
      {"M5 switches the beam off", {"M5 S100", "G1 X10"}, {"move 30,630"}},
      {"M3 and M4 switch it on",
       {"M5 S100", "M3", "G1 X10", "M5", "M4 G1 X20"},
       {"line 30,630", "line 60,630"}},
      {"S on the line counts for its move",
       {"M4 S0", "G1 X10 S500", "G1 X20 S0"},
       {"line 30,630", "move 60,630"}},
      {"M5 on the line comes before its move", {"S500 G1 X10 M5"}, {"move 30,630"}},
      {"comments are skipped",
       {"S500 G1 X10 ; Y99", "(Y50) X20 (Y70) Y10"},
       {"line 30,630", "line 60,600"}},
      {"small letters, blanks and line numbers",
       {"n10 s500 g1 x 1 0 y5.", "N20 X.5"},
       {"line 30,615", "line 2,615"}},
      {"the motion mode carries over",
       {"S500 G0 X10", "X20", "G1 Y10", "X0 Y0"},
       {"move 30,630", "move 60,630", "line 60,600", "line 0,630"}},
      {"G91 moves from where the head is",
       {"S500 G91 G1 X10 Y10", "X10", "G90 X0"},
       {"line 30,600", "line 60,600", "line 0,600"}},
      {"G20 reads inches until G21", {"S500 G20 G1 X1", "G21 X10"}, {"line 76,630", "line 30,630"}},
      {"G92 makes the head's place the zero",
       {"G0 X10 Y10", "G92 X0 Y0", "S500 G1 X10", "G92.1", "G0 X0 Y0"},
       {"move 30,600", "line 60,600", "move 0,630"}},
      {"G92 takes inches too",
       {"G0 X10", "G20 G92 X1", "G21 G0 X0"},
       {"move 30,630", "move -46,630"}},
      {"an unknown or malformed line draws nothing and changes nothing",
       {"S500 G1 X10", "G1 X20 Q5", "$H", "G38.2 X5", "G0 G1 X7", "X1.2.3", "#1=5", "G28", "X30"},
       {"line 30,630", "line 90,630"}},
      {"empty, comment-only and block-deleted lines", {"", "   ", "(header)", "%", "/G0 X50"}, {}},
      {"a program's end restores the modes",
       {"S500 G91 G0 X10", "M2", "X20", "M3 X30"},
       {"move 30,630", "move 60,630", "line 90,630"}},
      {"Z alone moves nowhere on the bed", {"G0 X10", "G0 Z5"}, {"move 30,630", "move 30,630"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Strokes(c.program), c.strokes) << c.what;
  }
}

// One GcodePreview takes the lines one at a time here, so its modes can be read between them. The
// G2 line runs from 0, 0 to 10, 0 round 5, 0, which leaves the head at X 10 for the relative arc
// further down.
TEST(GcodePreview, ModalWordsCarryFromLineToLine) {
  RecordingSurface surface;
  GcodePreview preview(surface);
  for (const char* line : {"G21 G90 M4 S300 F1200", "G2 X10 Y0 I5", "G91"}) {
    ASSERT_TRUE(preview.Interpret(line)) << line;
  }
  EXPECT_EQ(preview.MotionMode(), GcodePreview::Motion::kClockwise);
  EXPECT_EQ(preview.Feed(), 1200);
  EXPECT_EQ(preview.Power(), 300);
  EXPECT_TRUE(preview.LaserEnabled());
  EXPECT_TRUE(preview.Incremental());
  // A line with axis words only moves in the carried mode, feed and power.
  surface.strokes.clear();
  // Relative to the head at 10, 0 the end is 0, 0 and the centre 5, 0. Clockwise from the
  // right-hand point the arc runs through negative Y. The strokes were cleared just before, so the
  // count below is that of this arc alone.
  ASSERT_TRUE(preview.Interpret("X-10 I-5"));
  EXPECT_EQ(surface.strokes.back(), "line 0,630");
  EXPECT_GT(surface.strokes.size(), 10u) << "a clockwise half circle back to the start";
  // G20 already applies to the F on its own line: 10 inches a minute are 10 * 25.4 = 254 mm a
  // minute.
  ASSERT_TRUE(preview.Interpret("G20 F10 M5"));
  EXPECT_TRUE(preview.Inches());
  EXPECT_DOUBLE_EQ(preview.Feed(), 254) << "kept in millimetres a minute";
  EXPECT_FALSE(preview.LaserEnabled());
  // A refused line leaves every mode as it was, also those its good words would change.
  EXPECT_FALSE(preview.Interpret("G21 G90 S0 M3 G1 X5 W1"));
  // The refused line asked for the opposite of each of these modes, and its unknown word W1 comes
  // last. Applying words one by one until the first bad one would therefore fail here.
  EXPECT_TRUE(preview.Inches() && preview.Incremental() && !preview.LaserEnabled());
  EXPECT_EQ(preview.Power(), 300);
  // G80 ends the motion mode: axis words alone then place nothing.
  ASSERT_TRUE(preview.Interpret("G80"));
  EXPECT_FALSE(preview.Interpret("X1"));
}

// G92 X5 Y5 at 20, 30 on the bed puts the program's zero at 15, 25. The relative X1 then moves the
// head to 21, 30 on the bed, which is 6, 5 in the program's coordinates. WorkX and WorkY give the
// latter, while the strokes show the bed.
TEST(GcodePreview, G92OffsetsMoveTheProgramsZero) {
  RecordingSurface surface;
  GcodePreview preview(surface);
  for (const char* line : {"G0 X20 Y30", "G92 X5 Y5", "G91 G0 X1", "G90"}) {
    ASSERT_TRUE(preview.Interpret(line)) << line;
  }
  EXPECT_DOUBLE_EQ(preview.WorkX(), 6);
  EXPECT_DOUBLE_EQ(preview.WorkY(), 5);
  // G90 was restored by the last line of the loop, so X0 Y0 is the program's zero: column 3 * 15 =
  // 45, row 630 - 3 * 25 = 555.
  ASSERT_TRUE(preview.Interpret("G0 X0 Y0"));
  EXPECT_EQ(surface.strokes.back(), "move 45,555") << "program zero at 15, 25 mm on the bed";
  // G92 needs an axis, and owns the line's axis words: a motion code beside it is a conflict.
  EXPECT_FALSE(preview.Interpret("G92"));
  EXPECT_FALSE(preview.Interpret("G92 G1 X0"));
}

// The strokes' points as millimetres on the bed.
struct Point {
  double x, y;
};
std::vector<Point> Points(const Lines& strokes) {
  std::vector<Point> points;
  for (const std::string& stroke : strokes) {
    int column = 0, row = 0;
    // The "%*s" skips the word "move" or "line", so both kinds of stroke can be read. A fatal
    // ASSERT cannot be used in a function that returns a value, so a stroke that does not parse is
    // reported and the loop goes on.
    EXPECT_EQ(std::sscanf(stroke.c_str(), "%*s %d,%d", &column, &row), 2) << stroke;
    // This undoes the preview's scaling on the default bed, so the result is exact only to the
    // pixel, a third of a millimetre.
    points.push_back({column / 3.0, (630 - row) / 3.0});
  }
  return points;
}

// For the R forms the centre follows from the chord: from X20 to X40 half the chord is 10, and
// with radius 20 the centre lies sqrt(400 - 100) = 17.3205 off it. A positive R puts it below, so
// the arc rises only 2.68 mm; a negative R puts it above, so the top is at 17.3205 + 20 = 37.3205.
TEST(GcodePreview, ArcsAreDrawnAsShortChordsOnTheirCircle) {
  const struct {
    const char* what;
    Lines program;
    Point centre;
    double radius;
    Point end;
    double top;  // the highest Y the arc reaches
  } cases[] = {
      {"counter-clockwise quarter, centre form",
       {"S500 G0 X40", "G3 X30 Y10 I-10"},
       {30, 0},
       10,
       {30, 10},
       10},
      {"clockwise half over the top, R form",
       {"S500 G0 X20", "G2 X40 Y0 R10"},
       {30, 0},
       10,
       {40, 0},
       10},
      {"R of up to half a turn takes the short way",
       {"S500 G0 X20", "G2 X40 Y0 R20"},
       {30, -17.3205},
       20,
       {40, 0},
       20 - 17.3205},
      {"a negative R takes the long way",
       {"S500 G0 X20", "G2 X40 Y0 R-20"},
       {30, 17.3205},
       20,
       {40, 0},
       37.3205},
      {"start and end alike make a whole circle",
       {"S500 G0 X20 Y20", "G2 X20 Y20 I10"},
       {30, 20},
       10,
       {20, 20},
       30},
      {"in inches and incremental",
       {"S500 G0 X20", "G20 G91", "G3 X0.3937 Y0.3937 J0.3937"},
       {20, 10},
       10,
       {30, 10},
       10},
  };
  for (const auto& c : cases) {
    const Lines strokes = Strokes(c.program);
    // The arc's chords are the burnt strokes at the end.
    Lines arc;
    for (const std::string& stroke : strokes) {
      // Finding "line" at position 0 is a test for a prefix. It drops the travel to the arc's
      // start, so the points checked are the chords' ends.
      if (stroke.rfind("line", 0) == 0) arc.push_back(stroke);
    }
    // At least eight chords show that the arc was really cut up and not replaced by one straight
    // stroke. The check also keeps arc.back() below from being called on an empty list.
    ASSERT_GE(arc.size(), 8u) << c.what;
    double top = -1e9;
    for (const Point& p : Points(arc)) {
      // Within a pixel of the circle: the view rounds every point to its pixels.
      EXPECT_NEAR(std::hypot(p.x - c.centre.x, p.y - c.centre.y), c.radius, 0.5) << c.what;
      top = std::max(top, p.y);
    }
    // The height tells which way round the arc went. The short and the long way between the same
    // two points both end correctly, but reach 2.68 mm and 37.32 mm.
    EXPECT_NEAR(top, c.top, 0.5) << c.what;
    const Point end = Points({arc.back()}).front();
    EXPECT_NEAR(end.x, c.end.x, 0.2) << c.what;
    EXPECT_NEAR(end.y, c.end.y, 0.2) << c.what;
  }
}

// These fail for reasons of geometry or plane: 40 mm cannot be spanned with radius 10, since the
// diameter is 20; with start and end alike R does not say where the centre lies; and I0 J0 gives a
// radius of zero.
TEST(GcodePreview, ArcsThatCannotBePlacedAreLeftOut) {
  const struct {
    const char* what;
    Lines program;
  } cases[] = {
      {"R too small for the chord", {"S500 G2 X40 Y0 R10"}},
      {"R with start and end alike", {"S500 G2 X0 Y0 R10"}},
      {"neither centre nor radius", {"S500 G2 X10"}},
      {"the centre on the start", {"S500 G2 X10 I0 J0"}},
      {"another plane than XY", {"S500 G18 G2 X10 I5"}},
  };
  for (const auto& c : cases) {
    std::size_t uninterpreted = 0;
    EXPECT_EQ(Strokes(c.program, &uninterpreted), Lines{}) << c.what;
    // The arc must be counted as not interpreted, and only once. The S500 on the same line and the
    // G18 add nothing to the count.
    EXPECT_EQ(uninterpreted, 1u) << c.what;
  }
}

// The expected boxes follow from the centres. From 10, 10 with I1e12 the circle spans X from 10 to
// 10 + 2e12, and Y by 1e12 on both sides of 10. The shallow arc has half a chord of 1e6 mm, so it
// rises by 1e6 * 1e6 / (2 * 1e12) = 0.5 mm above Y 100.
TEST(GcodePreview, AnArcOfAnySizeCostsWhatTheViewCanShowOfIt) {
  // At the view's tolerance a whole turn of radius 1e12 mm has ten million chords; only those
  // near the bed are drawn one by one, and the rest of the arc still counts for its reach.
  constexpr double kFar = 1e12;
  const struct {
    const char* what;
    Lines program;
    std::size_t most_strokes;  // after the travel to the start
    std::string end;           // the last stroke: to the end as written
    JobBounds burnt;
  } cases[] = {
      {"a whole turn of radius 1e12 mm from a point on the bed",
       {"S500 G0 X10 Y10", "G2 X10 Y10 I1000000000000"},
       100,
       "line 30,600",
       {10, 10 - kFar, 10 + 2 * kFar, 10 + kFar}},
      {"the same the other way round a centre below",
       {"S500 G0 X10 Y10", "G3 X10 Y10 J-1000000000000"},
       100,
       "line 30,600",
       {10 - kFar, 10 - 2 * kFar, 10 + kFar, 10}},
      {"a half turn far off the bed is one chord",
       {"S500 G0 X100000 Y100000", "G3 X100000 Y100100 J50"},
       1,
       "line 300000,-299670",
       {100000, 100000, 100050, 100100}},
      {"an arc of radius 1e12 mm across the bed keeps its rise of half a millimetre",
       {"S500 G0 X-1000000 Y100", "G2 X1000000 Y100 R1000000000000"},
       8,
       "line 3000000,330",
       {-1000000, 100, 1000000, 100.5}},
  };
  for (const auto& c : cases) {
    const Lines strokes = Strokes(c.program);
    ASSERT_GE(strokes.size(), 2u) << c.what;
    // One is taken off for the travel to the start, so the limit applies to the arc's strokes
    // alone. The last stroke must still reach the exact end, however few chords are drawn.
    EXPECT_LE(strokes.size() - 1, c.most_strokes) << c.what;
    EXPECT_EQ(strokes.back(), c.end) << c.what;
    LineList lines;
    for (const std::string& line : c.program) lines.Append(line);
    // The extent is asked for separately from the strokes, because chords left out of the drawing
    // must still count in it. Around 2e12 neighbouring doubles are about 0.00024 apart, so 0.01 mm
    // is a tolerance that can be met.
    const std::optional<JobBounds> burnt = JobWorkExtent(lines).burnt;
    ASSERT_TRUE(burnt) << c.what;
    EXPECT_NEAR(burnt->min_x, c.burnt.min_x, 0.01) << c.what;
    EXPECT_NEAR(burnt->min_y, c.burnt.min_y, 0.01) << c.what;
    EXPECT_NEAR(burnt->max_x, c.burnt.max_x, 0.01) << c.what;
    EXPECT_NEAR(burnt->max_y, c.burnt.max_y, 0.01) << c.what;
  }
}

TEST(GcodePreview, ArcsAreCutAtTheScaleOfTheBedTheSurfaceShows) {
  // A whole circle of radius 20 mm round (400, 100): two beds' widths off the default bed, but
  // inside the view of a tall bed, whose band beyond it shows 428 mm across.
  const WorkArea tall = *WorkArea::Of(100, 600);
  const struct {
    const char* what;
    WorkArea bed;
    // The lower limit of 1 demands that an arc out of view is still drawn, if only roughly. The
    // upper limits keep the cost down in both cases.
    std::size_t least, most;  // chords
  } cases[] = {
      {"far off the default bed's view: a chord or two", WorkArea(), 1, 4},
      {"inside the tall bed's view: round at its pixels", tall, 16, 200},
  };
  for (const auto& c : cases) {
    LineList lines;
    lines.Append("S500 G0 X380 Y100");
    lines.Append("G2 X380 Y100 I20");
    RecordingSurface surface;
    // The bed has to be set before PreviewGcode runs, since the preview takes from the surface the
    // scale by which it cuts arcs.
    surface.SetBed(c.bed);
    PreviewGcode(lines, surface);
    std::size_t chords = 0;
    for (const std::string& stroke : surface.strokes) {
      if (stroke.rfind("line", 0) != 0) continue;
      ++chords;
      int column = 0, row = 0;
      ASSERT_EQ(std::sscanf(stroke.c_str(), "line %d,%d", &column, &row), 2);
      // Pixels are turned back into millimetres by the bed under test, because the fixed 3 pixels
      // a millimetre and row 630 used by Points belong to the default bed.
      const double x = c.bed.XMm(column), y = c.bed.YMm(row);
      // Only the tall bed is checked for roundness. On the default bed the circle lies out of view
      // and may be a single chord.
      if (c.bed == tall) {
        EXPECT_NEAR(std::hypot(x - 400, y - 100), 20, 1.0) << c.what;
      }
    }
    EXPECT_GE(chords, c.least) << c.what;
    EXPECT_LE(chords, c.most) << c.what;
  }
}

TEST(GcodeFile, LinesAreKeptAsTheyStand) {
  LineList lines;
  std::size_t long_line = 0;
  // CRLF counts as one line end, and a lone CR or LF as one each. The input therefore gives five
  // lines, the second of them blank, with comments and double blanks left in.
  ASSERT_TRUE(SplitGcodeLines("G0 X1 (a)\r\n\r\nM3\rG1  X2 ;x\nM5", lines, long_line));
  EXPECT_EQ(lines.ToVector(), (Lines{"G0 X1 (a)", "", "M3", "G1  X2 ;x", "M5"}));
  lines.Clear();
  ASSERT_TRUE(SplitGcodeLines("G0\n\n", lines, long_line));
  EXPECT_EQ(lines.ToVector(), (Lines{"G0", ""})) << "the last line end adds no line";

  test::TempDir dir;
  const std::string longest(kMaxGcodeLineChars, 'X');
  const std::string path = dir.Write("job.nc", "G0 X1\r\n" + longest + "\n");
  std::string error;
  // The list still holds the two lines of the split above, and afterwards only those of the file,
  // so a successful read replaces the contents. A line of exactly the longest length is accepted.
  ASSERT_TRUE(ReadGcodeFile(path, lines, error)) << error;
  EXPECT_EQ(lines.ToVector(), (Lines{"G0 X1", longest}));
}

TEST(GcodeFile, RefusalsSayWhyAndChangeNothing) {
  test::TempDir dir;
  const std::string huge = dir.Write("huge.nc", "G0 X1\n");
  // Resizing makes the file one byte too long without writing 64 MB of content from the test.
  QFile(QString::fromStdString(huge)).resize(kMaxGcodeFileBytes + 1);
  const struct {
    const char* what;
    std::string path;
    const char* message;
  } cases[] = {
      {"a missing file", dir.File("none.nc"), "no such file"},
      {"a folder", dir.path(), "a directory, not a regular file"},
      {"one byte over the size limit", huge, "larger than 67108864 bytes"},
      {"a line one character too long",
       dir.Write("long.nc", "G0 X1\n" + std::string(kMaxGcodeLineChars + 1, '1') + "\n"),
       "line 2 is longer than 1024 characters"},
  };
  for (const auto& c : cases) {
    // The list starts with a line of its own, so a refusal that cleared it or left half a file in
    // it would be noticed. The long line is the second in its file, which also shows that a good
    // line before it is not kept.
    LineList lines{"old"};
    std::string error;
    EXPECT_FALSE(ReadGcodeFile(c.path, lines, error)) << c.what;
    EXPECT_EQ(lines.ToVector(), Lines{"old"}) << c.what;
    EXPECT_TRUE(Has(error, "Cannot read the G-code file " + c.path + ": " + c.message))
        << c.what << ": " << error;
  }
}

// A blank line is written as a bare line feed, and the last line gets its line feed too. An empty
// list gives an empty file, and the second save shows that it replaces the content already there.
TEST(GcodeFile, SaveWritesEveryLineWithALineFeed) {
  test::TempDir dir;
  const std::string path = dir.File("out.nc");
  std::string error;
  ASSERT_TRUE(SaveLinesFile(LineList{"G0 X1", "", "M5"}, path, error)) << error;
  EXPECT_EQ(test::ReadFileBytes(path), "G0 X1\n\nM5\n");
  ASSERT_TRUE(SaveLinesFile(LineList{}, path, error)) << error;
  EXPECT_EQ(test::ReadFileBytes(path), "");
}

TEST(GcodeFile, AFailedSaveKeepsTheOldFileAndSaysWhy) {
  test::TempDir dir;
  const std::string path = dir.Write("job.nc", "old job\n");
  // Large enough to be written in several pieces; the second one fails.
  LineList job;
  // With its line feed a line is 26 bytes, so the job comes to 1,040,000 bytes, enough for more
  // than one call of the writer below.
  for (int i = 0; i < 40000; ++i) job.Append("G1 X100.000 Y100.000 F500");
  int writes = 0;
  std::string error;
  // The last argument stands in for the real write and reports success by its result. Its first
  // call writes properly, so the failure comes when part of the new content is already out.
  EXPECT_FALSE(SaveLinesFile(job, path, error, [&writes](QIODevice& file, std::string_view bytes) {
    if (++writes == 2) return false;
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
  }));
  // Exactly two calls mean that the save stops at the first piece that fails.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(test::ReadFileBytes(path), "old job\n");
  EXPECT_TRUE(Has(error, "Cannot write the file " + path)) << error;
  EXPECT_TRUE(Has(error, "The old file is kept.")) << error;
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files), QStringList{"job.nc"})
      << "no half-written file is left beside it";

  // Here the folder is missing, so the failure comes when the file is created, not while it is
  // written, and has a message of its own.
  EXPECT_FALSE(SaveLinesFile(job, dir.File("no/folder.nc"), error));
  EXPECT_TRUE(Has(error, "Cannot create the file " + dir.File("no/folder.nc"))) << error;
}

// The last extension decides, in small or capital letters: "a.nc.bak" is unknown although it
// contains ".nc". A bare "nc" has no extension, and the dot in "/x.nc/job" belongs to the folder.
TEST(GcodeFile, KindsOfFilesByTheirNames) {
  const struct {
    const char* name;
    JobFileKind kind;
  } cases[] = {
      {"a.plt", JobFileKind::kPlot},       {"/x/A.PLT", JobFileKind::kPlot},
      {"a.bmp", JobFileKind::kBitmap},     {"a.grb", JobFileKind::kSettings},
      {"a.nc", JobFileKind::kGcode},       {"a.GCode", JobFileKind::kGcode},
      {"a.gc", JobFileKind::kGcode},       {"a.ngc", JobFileKind::kGcode},
      {"a.txt", JobFileKind::kGcode},      {"a.png", JobFileKind::kBitmap},
      {"a.JPG", JobFileKind::kBitmap},     {"a.jpeg", JobFileKind::kBitmap},
      {"a.gif", JobFileKind::kBitmap},     {"a.tif", JobFileKind::kBitmap},
      {"a.tiff", JobFileKind::kBitmap},    {"a.webp", JobFileKind::kBitmap},
      {"nc", JobFileKind::kUnknown},       {"/x.nc/job", JobFileKind::kUnknown},
      {"a.nc.bak", JobFileKind::kUnknown}, {"a.svg", JobFileKind::kDrawing},
      {"a.SVGZ", JobFileKind::kDrawing},   {"a.dxf", JobFileKind::kDrawing},
      {"a.doc", JobFileKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(JobFileKindOf(c.name), c.kind) << c.name;
}

// The lists that the importer fills sit beside it, so a test can look at the job directly. The
// importer must stay the last member: members are built in the order they are declared, and it is
// given the ones above it.
struct Importer {
  LineList gcode, commands, log;
  RecordingSurface surface;
  NullProgress progress;
  JobImporter importer{gcode, commands, log, surface, progress, [] { return JobSpeeds{}; }};
};

TEST(GcodeJob, OpenReplacesTheJobAndModifyLeavesItAsItIs) {
  test::TempDir dir;
  Importer job;
  std::string error;
  // A plot is loaded first so that there are commands to lose. If they outlived OpenGcode, a later
  // Regenerate could bring back the plot in place of the G-code.
  ASSERT_TRUE(job.importer.LoadHpglFile(dir.Write("a.plt", "IN;PU40,40;PD80,40;"), error));
  ASSERT_EQ(job.commands.Count(), 3u);
  job.surface.strokes.clear();
  ASSERT_TRUE(job.importer.OpenGcode(dir.Write("a.nc", "S500 G1 X10\nG4 P1 (wait)\n"), error))
      << error;
  EXPECT_EQ(job.importer.JobKind(), kJobGcode);
  EXPECT_EQ(job.gcode.ToVector(), (Lines{"S500 G1 X10", "G4 P1 (wait)"}));
  EXPECT_TRUE(job.commands.Empty()) << "no plot is left to regenerate";
  EXPECT_EQ(job.surface.strokes, (Lines{"clear", "move 0,630", "line 30,630"}));

  job.surface.strokes.clear();
  // Regenerate succeeds on a G-code job but neither rewrites the lines nor redraws. The strokes
  // were cleared just before, so even a single "clear" would show.
  ASSERT_TRUE(job.importer.Regenerate(error)) << error;
  EXPECT_EQ(job.gcode.ToVector(), (Lines{"S500 G1 X10", "G4 P1 (wait)"}));
  EXPECT_TRUE(job.surface.strokes.empty()) << "the preview stays";
  EXPECT_EQ(job.importer.JobKind(), kJobGcode);

  // A file that is refused changes nothing at all.
  const std::string long_file = dir.Write("b.nc", std::string(2000, 'G'));
  EXPECT_FALSE(job.importer.OpenGcode(long_file, error));
  EXPECT_TRUE(Has(error, "line 1 is longer")) << error;
  EXPECT_EQ(job.gcode.Count(), 2u);
  EXPECT_EQ(job.importer.JobKind(), kJobGcode);
  EXPECT_TRUE(job.surface.strokes.empty());
}

TEST(GcodeJob, AnOpenDuringABitmapConversionRunsAfterItAndIsTheJob) {
  test::TempDir dir;
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::black);
  const std::string bitmap = dir.File("black.bmp");
  ASSERT_TRUE(image.save(QString::fromStdString(bitmap)));
  const std::string program = dir.Write("a.nc", "S500 G1 X10\n");
  Importer job;
  std::string nested_error;
  bool asked = false;
  // The callback runs during the conversion, which is how an open from within it is made to
  // happen. The flag lets only the first call make the request, since later rows would ask again.
  job.importer.SetRowCallback([&] {
    if (asked) return;
    asked = true;
    // The window's message loop runs a drop or a click while the rows are scanned.
    EXPECT_TRUE(job.importer.OpenGcode(program, nested_error));
    EXPECT_EQ(job.importer.JobKind(), kJobBitmap) << "kept for later";
  });
  std::string error;
  // OpenBitmap returns only after the open that was kept for later has run too. That is why the
  // job is already the G-code program in the next checks.
  ASSERT_TRUE(job.importer.OpenBitmap(bitmap, error)) << error;
  EXPECT_TRUE(asked);
  EXPECT_EQ(job.importer.JobKind(), kJobGcode);
  EXPECT_EQ(job.gcode.ToVector(), Lines{"S500 G1 X10"});
  EXPECT_EQ(job.surface.strokes.back(), "line 30,630");
}

// A program with every kind of line end, travel, lines and arcs on and off the bed, comments,
// modes and offsets, and lines the preview does not know; about eight lines a group.
std::string VariedProgram(int groups) {
  std::string program = "G21 G90\r\n";
  for (int i = 0; i < groups; ++i) {
    // The remainders have different periods, so positions, powers and the special lines below keep
    // meeting in new combinations, and the same count of groups gives the same program each time.
    const std::string x = std::to_string(i % 140), y = std::to_string((i * 7) % 200);
    // The power is (i % 3) * 500, so it runs through 0, 500 and 1000, and in every third group the
    // feed moves only travel.
    program += "G0 X" + x + " Y" + y + "\r\nM4 S" + std::to_string(i % 3 * 500) + "\n";
    program += "G1 X" + std::to_string(i % 130 + 5) + " Y" + y + " (edge)\r";
    program += "G2 X" + x + " Y" + y + " I" + std::to_string(i % 9 - 4) + " J3\n";
    // Every fiftieth group has an arc to Y400 given by its radius, far above the 210 mm of the
    // default bed.
    program += i % 50 == 0 ? "G3 X" + x + " Y400 R900\n" : "G3 X" + x + " Y" + y + " J-2\n";
    program += i % 7 == 0 ? "$H\n" : "\n";
    program += i % 11 == 0 ? "M5\r\n" : "G91 G1 X0.5\nG90\n";
    // Modes and offsets that the lines after them depend on.
    if (i % 13 == 0) program += "G20 G91 G0 X0.1\nG92 X" + x + "\nG90 G21\n";
    // The G92 above is read in inches, so group 13 calls the head's place 330.2 mm. Such offsets
    // shift what follows until a G92.1, which comes in every seventeenth group.
    if (i % 17 == 0) program += "G92.1\n";
    if (i % 97 == 0) program += "M2\n";
  }
  return program;
}

Lines LinesOfFile(const std::string& bytes) {
  LineList lines;
  std::size_t long_line = 0;
  // The expected lines come from the same splitter that GcodeFile tests on its own. A line that is
  // too long would fail here, so callers pass only content that can be opened.
  EXPECT_TRUE(SplitGcodeLines(bytes, lines, long_line));
  return lines.ToVector();
}

TEST(GcodeJobOnLayers, ThePageHoldsTheFilesLinesAndThePreviewIsThatOfOneGo) {
  test::TempDir dir;
  const std::string before = dir.Write("before.nc", "M4 S500\nG0 X50 Y50\nG2 X50 Y50 I10\n");
  const struct {
    const char* what;
    std::string program;
    bool opens;
    // Where the pen ends, when the case says.
    std::int64_t end_column = -1, end_row = -1;
  } cases[] = {
      {"a long varied program", VariedProgram(3000), true},
      {"lone CRs, blank lines and no line end at the end", "G0 X1\rS500 G1 X20\r\rG2 X30 Y0 I5",
       true},
      {"an empty file", "", true},
      {"whole turns of radius 1e12 mm",
       [] {
         std::string turns = "M4 S500\nG0 X10 Y10\n";
         // Both kinds of turn start and end at 10, 10, so the pen must finish at column 30, row
         // 600. Any drift would add up over 20,000 of them.
         for (int i = 0; i < 20000; ++i)
           turns += i % 2 ? "G2 X10 Y10 I1000000000000\n" : "G3 X10 Y10 J-1000000000000\n";
         return turns;
       }(),
       true, 30, 600},
      {"a line too long late in the file", VariedProgram(2000) + std::string(1025, 'X') + "\nG0\n",
       false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("job.nc", c.program);
    test::CanvasImporter layered(true), one_go(false);
    std::string errors[2];
    for (int side = 0; side < 2; ++side) {
      JobImporter& importer = (side == 0 ? layered : one_go).importer;
      // A refused file leaves the job and the preview before it.
      ASSERT_TRUE(importer.OpenGcode(before, errors[side])) << errors[side];
      // Both importers hold the earlier job at this point. For the refused file they must still
      // hold it afterwards, though the long line comes only after 2000 groups.
      EXPECT_EQ(importer.OpenGcode(path, errors[side]), c.opens) << c.what << errors[side];
    }
    EXPECT_EQ(errors[0], errors[1]) << c.what;
    test::ExpectAlike(layered, one_go, c.what);
    EXPECT_EQ(layered.gcode.ToVector(),
              LinesOfFile(c.opens ? c.program : test::ReadFileBytes(before)))
        << c.what;
    EXPECT_EQ(layered.importer.JobKind(), kJobGcode) << c.what;
    // A column of -1 means that the case does not say where the pen ends, so only the comparison
    // of the two importers applies.
    if (c.end_column < 0) continue;
    EXPECT_EQ(layered.canvas.PenColumn(), c.end_column) << c.what;
    EXPECT_EQ(layered.canvas.PenRow(), c.end_row) << c.what;
  }
}

TEST(GcodeJobOnLayers, TheWindowAnswersWhileABigFileOpensAndALaterRequestReplacesIt) {
  test::TempDir dir;
  // At about eight lines a group this makes some 320,000 lines.
  const std::string big = dir.Write("big.nc", VariedProgram(40000));
  const std::string second = dir.Write("second.nc", "M4 S500\nG1 X20 Y20\n");
  const std::string third = dir.Write("third.nc", "M4 S500\nG0 X10\nG3 X10 Y0 I5 J5\n");
  const std::string plot = dir.Write("plot.plt", "IN;PU400,400;PD800,400,800,800;");
  const struct {
    const char* what;
    // Asked for while the big file opens.
    std::function<void(JobImporter&)> meanwhile;
    // What the same importer gives when it is asked for in one go.
    std::function<void(JobImporter&)> as_if;
  } cases[] = {
      {"two more files: the last one is the job",
       [&](JobImporter& importer) {
         std::string error;
         EXPECT_TRUE(importer.OpenGcode(second, error));
         EXPECT_TRUE(importer.OpenGcode(third, error));
       },
       [&](JobImporter& importer) {
         // The second file is missing here on purpose: the result must be as if neither it nor the
         // big file had been asked for.
         std::string error;
         EXPECT_TRUE(importer.OpenGcode(third, error)) << error;
       }},
      {"a plot: it is the job",
       [&](JobImporter& importer) {
         std::string error;
         importer.BeginOpenHpgl();
         EXPECT_TRUE(importer.LoadHpglFile(plot, error));
       },
       [&](JobImporter& importer) {
         std::string error;
         importer.BeginOpenHpgl();
         EXPECT_TRUE(importer.LoadHpglFile(plot, error)) << error;
       }},
      {"\"Modify GCode\" twice: it leaves the file that opens as it stands",
       [&](JobImporter& importer) {
         std::string error;
         EXPECT_TRUE(importer.Regenerate(error));
         EXPECT_TRUE(importer.Regenerate(error));
       },
       [&](JobImporter& importer) {
         std::string error;
         // Modifying G-code changes nothing, so the result to match is simply the big file opened
         // once.
         EXPECT_TRUE(importer.OpenGcode(big, error)) << error;
       }},
  };
  for (const auto& c : cases) {
    test::CanvasImporter layered(true), one_go(false);
    bool answered = false;
    // The timer is set before the open and can fire only when an event loop runs. If OpenGcode did
    // not run one while it works, the flag would still be false at the check after it.
    QTimer::singleShot(0, [&] {
      // The window's loop runs while the file is read and drawn; the job is still the one before.
      answered = true;
      EXPECT_TRUE(layered.importer.Busy()) << c.what;
      EXPECT_EQ(layered.importer.JobKind(), kJobNone) << c.what;
      EXPECT_TRUE(layered.gcode.Empty()) << c.what;
      c.meanwhile(layered.importer);
    });
    std::string error;
    // The open reports success even when a later request has taken its place. By the time it
    // returns, that request has been carried out as well and the importer is no longer busy.
    ASSERT_TRUE(layered.importer.OpenGcode(big, error)) << error;
    EXPECT_TRUE(answered) << c.what;
    EXPECT_FALSE(layered.importer.Busy()) << c.what;
    c.as_if(one_go.importer);
    test::ExpectAlike(layered, one_go, c.what);
  }
}

TEST(GcodeJob, ConverterWritesItsLinesAsTheSaveDoes) {
  test::TempDir dir;
  const std::string plot = dir.Write("a.plt", "IN;PU40,40;PD80,40;");
  const std::string out = dir.File("a.nc");
  const test::ToolRun printed = test::RunConvert({QString::fromStdString(plot)});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  const test::ToolRun saved =
      test::RunConvert({QString::fromStdString(plot), "--output", QString::fromStdString(out)});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  // Printed and saved output must agree byte for byte, and with --output nothing is printed.
  EXPECT_EQ(test::ReadFileBytes(out), printed.out);
  // HP-GL counts 40 units to the millimetre, so PU40,40 becomes travel to X 1, Y 1 at power 0 and
  // PD80,40 a burn to X 2, with the power on a line of its own.
  EXPECT_EQ(test::ReadFileBytes(out),
            "S0\nG0 X001.000 Y001.000 F800\nS50\nG1 X002.000 Y001.000 F500\n");

  const test::ToolRun failed = test::RunConvert(
      {QString::fromStdString(plot), "--output", QString::fromStdString(dir.File("no/a.nc"))});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(Has(failed.err, "Cannot create the file")) << failed.err;
}

}  // namespace
}  // namespace lumacut
