// The raster modes, pixel size, bidirectional rows and the laser-mode form of bitmap jobs.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <sstream>

#include "base/number_text.h"
#include "import/bitmap_import.h"
#include "import/job_importer.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<QRgb>>;

QRgb Grey(int value) { return qRgb(value, value, value); }
constexpr QRgb kB = 0xFF000000, kW = 0xFFFFFFFF;

// Rows are given top row first.
QImage ImageOf(const Rows& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rows[y][x]);
  return image;
}

// The runs of a job as "r<row> <from>-<to> S<power>", in pixels, in the order the lines give
// them; a line out of the form's pattern fails the test.
Lines RunsOf(const Lines& lines, double pitch = 0.1) {
  Lines runs;
  const bool laser = !lines.empty() && lines.front() == "M4 S0";
  std::size_t at = laser ? 1 : 0;
  const std::size_t end = laser ? lines.size() - 1 : lines.size();
  if (laser) {
    EXPECT_EQ(lines.back(), "M5");
  }
  auto pixel = [&](const std::string& mm) {
    return std::to_string(std::lround(ParseDotFloat(mm) / pitch));
  };
  while (at < end) {
    std::string power, rapid, burn;
    if (laser) {
      rapid = lines[at++];
      burn = at < end ? lines[at++] : "";
    } else {
      EXPECT_EQ(lines[at], "S0");
      rapid = lines[at + 1], power = lines[at + 2], burn = at + 3 < end ? lines[at + 3] : "";
      at += 4;
    }
    std::istringstream rapid_words(rapid), burn_words(burn);
    std::string g0, x0, y0, f0, g1, x1, y1, f1;
    rapid_words >> g0 >> x0 >> y0 >> f0;
    burn_words >> g1 >> x1 >> y1 >> f1;
    if (laser) burn_words >> power;
    EXPECT_EQ(g0 + f0, "G0F800") << rapid;
    EXPECT_EQ(g1 + f1, "G1F500") << burn;
    EXPECT_EQ(y0, y1) << rapid << " / " << burn;
    runs.push_back("r" + pixel(y0.substr(1)) + " " + pixel(x0.substr(1)) + "-" +
                   pixel(x1.substr(1)) + " " + power);
  }
  return runs;
}

class RasterModesTest : public ::testing::Test {
 protected:
  RasterModesTest() {
    importer.SetBitmapOptionsReader([this] { return options; });
    importer.SetJobOptionsReader([this] { return job; });
  }
  Lines Convert(const QImage& image) {
    const std::string path = dir.File("image.bmp");
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    std::string error;
    surface.strokes.clear();
    EXPECT_TRUE(importer.OpenBitmap(path, error)) << error;
    return gcode.ToVector();
  }
  Lines ConvertRuns(const Rows& rows) { return RunsOf(Convert(ImageOf(rows)), job.pixel_size_mm); }

  LineList gcode, stored, log;
  test::RecordingSurface surface;
  NullProgress progress;
  JobSpeeds speeds;
  BitmapOptions options;
  JobOptions job;
  JobImporter importer{gcode, stored, log, surface, progress, [this] { return speeds; }};
  test::TempDir dir;
};

JobOptions Mode(RasterMode mode, int threshold = 128, int levels = 256) {
  JobOptions job;
  job.raster = mode;
  job.threshold = threshold;
  job.grey_levels = levels;
  return job;
}

TEST_F(RasterModesTest, WorkedExampleUnchangedUnderExact) {
  job = Mode(RasterMode::kExact);
  EXPECT_EQ(Convert(ImageOf(
                {{kB, kB, kW, kW, kW, kB}, Rows::value_type(6, kW), {kW, kB, kB, kW, kB, kB}})),
            (Lines{"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500", "S0",
                   "G0 X000.400 Y000.000 F800", "S50", "G1 X000.600 Y000.000 F500", "S0",
                   "G0 X000.000 Y000.200 F800", "S50", "G1 X000.200 Y000.200 F500", "S0",
                   "G0 X000.500 Y000.200 F800", "S50", "G1 X000.600 Y000.200 F500"}));
}

TEST_F(RasterModesTest, AGradientThroughEveryMode) {
  // Both rows 0 32 64 96 128 160 192 224; the bottom row is r0.
  const std::vector<QRgb> gradient = {Grey(0),   Grey(32),  Grey(64),  Grey(96),
                                      Grey(128), Grey(160), Grey(192), Grey(224)};
  JobOptions grey4 = Mode(RasterMode::kGreyLevels, 128, 4);
  grey4.form = GcodeForm::kLaserMode;
  grey4.min_power_percent = 20;
  struct Case {
    const char* what;
    JobOptions job;
    Lines runs;
  } cases[] = {
      {"exact: nothing is pure white", Mode(RasterMode::kExact), {"r0 0-8 S50", "r1 0-8 S50"}},
      {"threshold 128: below it", Mode(RasterMode::kThreshold), {"r0 0-4 S50", "r1 0-4 S50"}},
      {"threshold 1: pure black only",
       Mode(RasterMode::kThreshold, 1),
       {"r0 0-1 S50", "r1 0-1 S50"}},
      {"threshold 254: everything here",
       Mode(RasterMode::kThreshold, 254),
       {"r0 0-8 S50", "r1 0-8 S50"}},
      // Top row left to right: 0 B, 32 B, 64 + 14 = 78 B, 96 + 34.125 = 130.125 W (error
      // -124.875), 128 - 54.63 = 73.37 B, then 192.1, 164.5, 184.4 W. Bottom row right to left,
      // taking the error from the pixels above and on its right: 196.3 W, 120.9 B, 180.8 W,
      // 98.9 B, 118.9 B, 119.0 B, 108.7 B, 53.5 B. Left to right it would end B W B W W.
      {"dither, serpentine",
       Mode(RasterMode::kDither),
       {"r0 0-5 S50", "r0 6-7 S50", "r1 0-3 S50", "r1 4-5 S50"}},
      // Levels Round(L x 3 / 255): 0 0 1 1 2 2 2 3; powers 1000, 200 + 800 x 2/3, 200 + 800 / 3.
      {"four grey levels from 20 % to 100 %",
       grey4,
       {"r0 0-2 S1000", "r0 2-4 S733", "r0 4-7 S467", "r1 0-2 S1000", "r1 2-4 S733",
        "r1 4-7 S467"}},
  };
  for (const Case& c : cases) {
    job = c.job;
    speeds.laser_power_s = c.job.raster == RasterMode::kGreyLevels ? 1000 : 50;
    EXPECT_EQ(ConvertRuns({gradient, gradient}), c.runs) << c.what;
  }
}

TEST_F(RasterModesTest, ThresholdAtItsEdgesAndTheLuminanceWeights) {
  // Red 76.245, green 149.685, blue 29.07; 1-123-0 is 72.5, which rounds to 72.
  const std::vector<QRgb> edges = {Grey(0), Grey(1), Grey(253), Grey(254), Grey(255)};
  struct Case {
    std::vector<QRgb> row;
    int threshold;
    Lines runs;
  } cases[] = {
      {edges, 1, {"r0 0-1 S50"}},       {edges, 2, {"r0 0-2 S50"}},
      {edges, 253, {"r0 0-2 S50"}},     {edges, 254, {"r0 0-3 S50"}},
      {{qRgb(255, 0, 0), kW}, 76, {}},  {{qRgb(255, 0, 0), kW}, 77, {"r0 0-1 S50"}},
      {{qRgb(0, 255, 0), kW}, 150, {}}, {{qRgb(0, 255, 0), kW}, 151, {"r0 0-1 S50"}},
      {{qRgb(0, 0, 255), kW}, 29, {}},  {{qRgb(0, 0, 255), kW}, 30, {"r0 0-1 S50"}},
      {{qRgb(1, 123, 0), kW}, 72, {}},  {{qRgb(1, 123, 0), kW}, 73, {"r0 0-1 S50"}},
  };
  for (const Case& c : cases) {
    job = Mode(RasterMode::kThreshold, c.threshold);
    EXPECT_EQ(ConvertRuns({c.row}), c.runs) << c.threshold << " " << std::hex << c.row[0];
  }
}

TEST_F(RasterModesTest, DitheringAHalfGreyBurnsAboutHalf) {
  for (int value : {127, 128}) {
    const QImage grey(64, 64, QImage::Format_RGB32);
    QImage image = grey;
    image.fill(Grey(value));
    const QImage mono = PrepareBitmap(image, {}, Mode(RasterMode::kDither));
    ASSERT_EQ(mono.format(), QImage::Format_Mono);
    int burnt = 0;
    for (int y = 0; y < mono.height(); ++y)
      for (int x = 0; x < mono.width(); ++x) burnt += (mono.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_NEAR(burnt / (64.0 * 64.0), 1 - value / 255.0, 0.02) << value;
  }
}

TEST_F(RasterModesTest, GreyLevelsGiveThePowerOfEachRun) {
  struct Case {
    int grey, levels;
    std::int32_t power_s;
    double min_percent;
    Lines runs;
  } cases[] = {
      {0, 256, 50, 0, {"r0 0-1 S50"}},
      {128, 256, 50, 0, {"r0 0-1 S25"}},  // 50 x 127 / 255 = 24.9
      {254, 256, 50, 0, {"r0 0-1 S0"}},   // the lightest level but white, at the minimum
      {255, 256, 50, 0, {}},              // white is off
      {128, 3, 75, 0, {"r0 0-1 S38"}},    // level 1 of 3: 37.5, ties to even
      {127, 2, 50, 0, {"r0 0-1 S50"}},    // two levels: a threshold at the middle
      {128, 2, 50, 0, {}},
      {160, 4, 50, 2, {"r0 0-1 S30"}},   // level 2 of 4: 20 + 30 / 3
      {200, 4, 50, 10, {"r0 0-1 S50"}},  // a minimum above the power box is the power box
  };
  for (const Case& c : cases) {
    job = Mode(RasterMode::kGreyLevels, 128, c.levels);
    job.form = GcodeForm::kLaserMode;
    job.min_power_percent = c.min_percent;
    speeds.laser_power_s = c.power_s;
    EXPECT_EQ(ConvertRuns({{Grey(c.grey), kW}}), c.runs) << c.grey << " of " << c.levels;
  }
  // Neighbouring levels are runs of their own, each with its travel move; in the own-line form
  // each power goes on its own line.
  job = Mode(RasterMode::kGreyLevels, 128, 256);
  speeds.laser_power_s = 255;
  EXPECT_EQ(Convert(ImageOf({{Grey(0), Grey(0), Grey(100), kW}})),
            (Lines{"S0", "G0 X000.000 Y000.000 F800", "S255", "G1 X000.200 Y000.000 F500", "S0",
                   "G0 X000.200 Y000.000 F800", "S155", "G1 X000.300 Y000.000 F500"}));
}

TEST_F(RasterModesTest, OptionsApplyBeforeTheMode) {
  // A ramp with a tint, so that a mirror or an inversion changes what the mode makes.
  QImage image(23, 17, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb((x * 11 + y * 3) % 256, (x * 7 + y * 13) % 256, (x * y) % 256));
  for (RasterMode mode : {RasterMode::kThreshold, RasterMode::kDither, RasterMode::kGreyLevels}) {
    const JobOptions job = Mode(mode, 100, 5);
    EXPECT_EQ(PrepareBitmap(image, {.invert = true}, job),
              PrepareBitmap(InvertColors(image), {}, job));
    EXPECT_EQ(PrepareBitmap(image, {.flip_horizontally = true}, job),
              PrepareBitmap(image.mirrored(false, true), {}, job));
    EXPECT_EQ(PrepareBitmap(image, {.flip_vertically = true}, job),
              PrepareBitmap(image.mirrored(true, false), {}, job));
  }
  // Dithering a mirror is not mirroring a dither: the error runs the other way.
  const JobOptions dither = Mode(RasterMode::kDither);
  EXPECT_NE(PrepareBitmap(image, {.flip_vertically = true}, dither),
            PrepareBitmap(image, {}, dither).mirrored(true, false));
}

TEST_F(RasterModesTest, BidirectionalRowsOnThreeRows) {
  const Rows rows = {{kB, kB, kW, kW, kB, kW}, {kW, kB, kB, kW, kB, kB}, {kB, kW, kW, kW, kW, kW}};
  Convert(ImageOf(rows));
  const Lines one_way_strokes = surface.strokes;
  job.bidirectional = true;
  EXPECT_EQ(Convert(ImageOf(rows)),
            (Lines{"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.100 Y000.000 F500",
                   // r1 right to left: the run 4-6 first, from its right end.
                   "S0", "G0 X000.600 Y000.100 F800", "S50", "G1 X000.400 Y000.100 F500", "S0",
                   "G0 X000.300 Y000.100 F800", "S50", "G1 X000.100 Y000.100 F500",
                   // r2 left to right again.
                   "S0", "G0 X000.000 Y000.200 F800", "S50", "G1 X000.200 Y000.200 F500", "S0",
                   "G0 X000.400 Y000.200 F800", "S50", "G1 X000.500 Y000.200 F500"}));
  // The preview draws the same strokes; only the order of a row's runs differs.
  Lines two_way_strokes = surface.strokes;
  EXPECT_EQ(two_way_strokes.size(), one_way_strokes.size());
  EXPECT_TRUE(
      std::is_permutation(two_way_strokes.begin(), two_way_strokes.end(), one_way_strokes.begin()));

  job.form = GcodeForm::kLaserMode;
  EXPECT_EQ(ConvertRuns(rows),
            (Lines{"r0 0-1 S50", "r1 6-4 S50", "r1 3-1 S50", "r2 0-2 S50", "r2 4-5 S50"}));
}

TEST_F(RasterModesTest, PixelSizeOnTheCoordinatesAndThePreview) {
  const Rows rows = {{kB, kW, kW, kB}, {kW, kB, kB, kW}};
  struct Case {
    double pixel_mm;
    Lines lines, strokes;
  } cases[] = {
      {0.25,
       {"S0", "G0 X000.250 Y000.000 F800", "S50", "G1 X000.750 Y000.000 F500", "S0",
        "G0 X000.000 Y000.250 F800", "S50", "G1 X000.250 Y000.250 F500", "S0",
        "G0 X000.750 Y000.250 F800", "S50", "G1 X001.000 Y000.250 F500"},
       // 3 view pixels per mm: 0.75 -> 1, 2.25 -> 2, 630 - 0.75 -> 629.
       {"clear", "move 1,630", "line 2,630", "move 0,629", "line 1,629", "move 2,629",
        "line 3,629"}},
      {0.05,
       {"S0", "G0 X000.050 Y000.000 F800", "S50", "G1 X000.150 Y000.000 F500", "S0",
        "G0 X000.000 Y000.050 F800", "S50", "G1 X000.050 Y000.050 F500", "S0",
        "G0 X000.150 Y000.050 F800", "S50", "G1 X000.200 Y000.050 F500"},
       {"clear", "move 0,630", "line 0,630", "move 0,630", "line 0,630", "move 0,630",
        "line 1,630"}},
      {1.0,
       {"S0", "G0 X001.000 Y000.000 F800", "S50", "G1 X003.000 Y000.000 F500", "S0",
        "G0 X000.000 Y001.000 F800", "S50", "G1 X001.000 Y001.000 F500", "S0",
        "G0 X003.000 Y001.000 F800", "S50", "G1 X004.000 Y001.000 F500"},
       {"clear", "move 3,630", "line 9,630", "move 0,627", "line 3,627", "move 9,627",
        "line 12,627"}},
  };
  for (const Case& c : cases) {
    job.pixel_size_mm = c.pixel_mm;
    EXPECT_EQ(Convert(ImageOf(rows)), c.lines) << c.pixel_mm;
    EXPECT_EQ(surface.strokes, c.strokes) << c.pixel_mm;
  }
  // Modify GCode takes the pixel size as it is then.
  job.pixel_size_mm = 0.5;
  std::string error;
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  EXPECT_EQ(gcode.At(1), "G0 X000.500 Y000.000 F800");
}

TEST_F(RasterModesTest, LaserModeForm) {
  job.form = GcodeForm::kLaserMode;
  EXPECT_EQ(Convert(ImageOf(
                {{kB, kB, kW, kW, kW, kB}, Rows::value_type(6, kW), {kW, kB, kB, kW, kB, kB}})),
            (Lines{"M4 S0", "G0 X000.100 Y000.000 F800", "G1 X000.300 Y000.000 F500 S50",
                   "G0 X000.400 Y000.000 F800", "G1 X000.600 Y000.000 F500 S50",
                   "G0 X000.000 Y000.200 F800", "G1 X000.200 Y000.200 F500 S50",
                   "G0 X000.500 Y000.200 F800", "G1 X000.600 Y000.200 F500 S50", "M5"}));
  // The preview is the one of the power-own-line form.
  const Lines laser_strokes = surface.strokes;
  job.form = GcodeForm::kPowerOwnLine;
  Convert(ImageOf({{kB, kB, kW, kW, kW, kB}, Rows::value_type(6, kW), {kW, kB, kB, kW, kB, kB}}));
  EXPECT_EQ(surface.strokes, laser_strokes);

  job.form = GcodeForm::kLaserMode;
  EXPECT_EQ(Convert(ImageOf({{kW, kW}})), (Lines{"M4 S0", "M5"}));

  // The store is sized from the measure, which counts what the scan writes in every form.
  const QImage ramp = ImageOf({{Grey(0), Grey(90), Grey(90), kW, Grey(10)}, {kB, kW, kB, kW, kB}});
  for (GcodeForm form : {GcodeForm::kPowerOwnLine, GcodeForm::kLaserMode}) {
    for (RasterMode mode : {RasterMode::kExact, RasterMode::kGreyLevels}) {
      JobOptions measured = Mode(mode, 128, 7);
      measured.form = form;
      measured.bidirectional = true;
      const QImage prepared = PrepareBitmap(ramp, {}, measured);
      LineList lines;
      NullSurface none;
      ASSERT_TRUE(ScanBitmap(
          prepared, measured, [&] { return speeds; }, lines, none, progress, nullptr));
      const BitmapScanSize size = MeasureBitmapScan(prepared, measured, speeds);
      EXPECT_EQ(size.lines, lines.Count());
      EXPECT_EQ(size.text_bytes, lines.TextBytes());
    }
  }
}

TEST(RasterConvertTool, JobOptionsOnTheCommandLine) {
  test::TempDir dir;
  const QString bmp = QString::fromStdString(dir.File("job.bmp"));
  // Top row 0 and 200, bottom row 100 and white.
  ImageOf({{Grey(0), Grey(200)}, {Grey(100), kW}}).save(bmp, "BMP");
  struct Case {
    QStringList args;
    std::string out;
  } cases[] = {
      {{bmp, "--laser-mode"},
       "M4 S0\nG0 X000.000 Y000.000 F800\nG1 X000.100 Y000.000 F500 S50\n"
       "G0 X000.000 Y000.100 F800\nG1 X000.200 Y000.100 F500 S50\nM5\n"},
      {{bmp, "--raster", "threshold", "--threshold", "150", "--pixel-size", "0.5"},
       "S0\nG0 X000.000 Y000.000 F800\nS50\nG1 X000.500 Y000.000 F500\n"
       "S0\nG0 X000.000 Y000.500 F800\nS50\nG1 X000.500 Y000.500 F500\n"},
      {{bmp, "--raster", "dither", "--bidirectional"},
       // Top row left to right: 0 B, 200 W (error -55: 17.19 and 10.31 off the pixels below);
       // bottom row right to left: 255 - 17.19 W, then 100 - 10.31 - 7.52 B. The top row is r1,
       // so its run goes right to left.
       "S0\nG0 X000.000 Y000.000 F800\nS50\nG1 X000.100 Y000.000 F500\n"
       "S0\nG0 X000.100 Y000.100 F800\nS50\nG1 X000.000 Y000.100 F500\n"},
      {{bmp, "--raster", "grey", "--laser-mode", "--levels", "4", "--min-power", "1", "--power",
        "10"},
       // Levels Round(L x 3 / 255): 0 for 0 (S100), 1 for 100 (10 + 90 x 2/3 = 70), 2 for 200
       // (10 + 90 / 3 = 40), 3 for white.
       "M4 S0\nG0 X000.000 Y000.000 F800\nG1 X000.100 Y000.000 F500 S70\n"
       "G0 X000.000 Y000.100 F800\nG1 X000.100 Y000.100 F500 S100\n"
       "G0 X000.100 Y000.100 F800\nG1 X000.200 Y000.100 F500 S40\nM5\n"},
  };
  for (const Case& c : cases) {
    const test::ToolRun run = test::RunConvert(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args.join(' ').toStdString() << run.err;
    EXPECT_EQ(run.out, c.out) << c.args.join(' ').toStdString();
  }
  const QStringList bad[] = {
      {"--raster", "photo"},    {"--raster"},
      {"--threshold", "0"},     {"--threshold", "255"},
      {"--threshold", "9.5"},   {"--levels", "1"},
      {"--levels", "257"},      {"--min-power", "-1"},
      {"--min-power", "101"},   {"--pixel-size", "0.04"},
      {"--pixel-size", "1.01"}, {"--pixel-size", "wide"},
      {"--raster", "grey"},
  };
  for (const QStringList& args : bad) {
    const test::ToolRun run = test::RunConvert(QStringList{bmp} + args);
    EXPECT_EQ(run.exit_code, 2) << args.join(' ').toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace lumacut
