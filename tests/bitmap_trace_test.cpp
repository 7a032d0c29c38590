// Traced outlines: a square and a ring traced from their pixels, checked against their shapes.
#include "import/bitmap_trace.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <functional>

#include "import/bitmap_import.h"
#include "import/chords.h"
#include "import/drawing_gcode.h"
#include "import/job_importer.h"
#include "plan/drawing_job.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

// The farthest any point of the path's chords (each point and each chord's middle) lies from
// the exact outline, given by the distance of a point to it.
double FarthestOff(const DrawingPath& path, const std::function<double(DrawingPoint)>& off) {
  double far = 0;
  for (std::size_t i = 0; i < path.points.size(); ++i) {
    const DrawingPoint a = path.points[i], b = path.points[(i + 1) % path.points.size()];
    far = std::max({far, off(a), off({(a.x + b.x) / 2, (a.y + b.y) / 2})});
  }
  return far;
}

double SignedArea(const DrawingPath& path) {
  double twice = 0;
  for (std::size_t i = 0; i < path.points.size(); ++i) {
    const DrawingPoint a = path.points[i], b = path.points[(i + 1) % path.points.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

QImage White(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

Drawing Trace(const QImage& image, const JobOptions& job) {
  Drawing drawing;
  std::string error;
  EXPECT_TRUE(TraceBitmap(PrepareBitmap(image, {}, job), job, drawing, error)) << error;
  return drawing;
}

TEST(BitmapTrace, ASquareKeepsItsCorners) {
  // 40 x 40 black pixels from column 30 and from the 30th row above the bottom: 3 to 7 mm.
  QImage image = White(100, 120);
  for (int y = 120 - 70; y < 120 - 30; ++y)
    for (int x = 30; x < 70; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  JobOptions job;
  job.raster = RasterMode::kTrace;
  const Drawing drawing = Trace(image, job);
  ASSERT_EQ(drawing.paths.size(), 1u);
  const DrawingPath& square = drawing.paths[0];
  EXPECT_TRUE(square.closed);
  EXPECT_LE(FarthestOff(square,
                        [](DrawingPoint p) {
                          const double dx = std::fabs(p.x - 5), dy = std::fabs(p.y - 5);
                          return std::fabs(std::max(dx, dy) - 2);
                        }),
            kChordToleranceMm);
  EXPECT_NEAR(std::fabs(SignedArea(square)), 16.0, 0.01);
  EXPECT_NE(square.points.front(), square.points.back());

  // Under "Invert" the paper around the square is traced: the image's frame and the square's
  // hole.
  Drawing inverted;
  std::string error;
  ASSERT_TRUE(TraceBitmap(PrepareBitmap(image, {true, false, false}, job), job, inverted, error));
  EXPECT_EQ(inverted.paths.size(), 2u);
}

TEST(BitmapTrace, ARingKeepsItsHole) {
  // At 0.05 mm a pixel, radii of 10 and 5 mm round (12, 12) mm.
  QImage image = White(480, 480);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(240, 240), 200, 200);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(240, 240), 100, 100);
  }
  JobOptions job;
  job.raster = RasterMode::kTrace;
  job.pixel_size_mm = 0.05;
  const Drawing drawing = Trace(image, job);
  ASSERT_EQ(drawing.paths.size(), 2u);
  auto ring = [](double r) {
    return [r](DrawingPoint p) { return std::fabs(std::hypot(p.x - 12, p.y - 12) - r); };
  };
  const DrawingPath& outer = drawing.paths[0];
  const DrawingPath& hole = drawing.paths[1];
  EXPECT_TRUE(outer.closed && hole.closed);
  EXPECT_LE(FarthestOff(outer, ring(10)), kChordToleranceMm);
  EXPECT_LE(FarthestOff(hole, ring(5)), kChordToleranceMm);
  // The hole runs the other way round, as a hole does.
  EXPECT_LT(SignedArea(outer) * SignedArea(hole), 0);
  // Within the tolerance all round: the area to within its band along the circumference.
  EXPECT_NEAR(std::fabs(SignedArea(outer)), M_PI * 100, 2 * M_PI * 10 * kChordToleranceMm);
  EXPECT_NEAR(std::fabs(SignedArea(hole)), M_PI * 25, 2 * M_PI * 5 * kChordToleranceMm);
  // Smooth: far more points than the square's corners.
  EXPECT_GT(outer.points.size(), 40u);
}

TEST(BitmapTrace, SpeckleSizeAndSmoothing) {
  // A square of 20 x 20 pixels and a speck of 3 x 3.
  QImage image = White(60, 40);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  for (int y = 5; y < 8; ++y)
    for (int x = 45; x < 48; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  JobOptions job;
  job.raster = RasterMode::kTrace;
  EXPECT_EQ(Trace(image, job).paths.size(), 2u);
  job.trace_speckle = 9;
  EXPECT_EQ(Trace(image, job).paths.size(), 1u);
  // No smoothing keeps the square's four corners and nothing between them.
  job.trace_smoothing = 0;
  EXPECT_EQ(Trace(image, job).paths[0].points.size(), 4u);
  // The most smoothing rounds them: the square becomes a curve of many chords.
  job.trace_smoothing = kMaxSmoothing;
  EXPECT_GT(Trace(image, job).paths[0].points.size(), 8u);
  // An image without black gives no outline; the threshold decides what is dark.
  EXPECT_TRUE(Trace(White(10, 10), job).paths.empty());
  QImage grey = White(20, 20);
  grey.fill(qRgb(100, 100, 100));
  job.threshold = 100;
  EXPECT_TRUE(Trace(grey, job).paths.empty());
  job.threshold = 101;
  EXPECT_EQ(Trace(grey, job).paths.size(), 1u);
}

// A 40 x 40 image with a black square of 20 x 20 pixels: 1 to 3 mm on the work.
QImage SquareImage() {
  QImage image = White(40, 40);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  return image;
}

TEST(BitmapTraceJob, OpenBitmapBurnsTheOutlinesAsADrawing) {
  test::TempDir dir;
  const std::string path = dir.File("square.bmp");
  ASSERT_TRUE(SquareImage().save(QString::fromStdString(path), "BMP"));
  LineList gcode, stored, log;
  test::RecordingSurface surface;
  NullProgress progress;
  JobOptions job;
  job.raster = RasterMode::kTrace;
  job.trace_smoothing = 0;
  JobImporter importer(gcode, stored, log, surface, progress, [] { return JobSpeeds{}; });
  importer.SetJobOptionsReader([&] { return job; });
  log.Append("before");
  std::string error;
  ASSERT_TRUE(importer.OpenBitmap(path, error)) << error;
  EXPECT_EQ(importer.JobKind(), kJobBitmap);
  // The log holds only the travel of the ordered outline.
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_TRUE(log.At(0).starts_with("Travel ")) << log.At(0);
  // The square's four corners, back to the first: the lines of a drawing of that path.
  const std::vector<std::string> lines = gcode.ToVector();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "S0");
  EXPECT_EQ(lines[2], "S50");
  for (std::size_t i : {1u, 3u, 4u, 5u, 6u}) {
    for (const char* axis : {" X", " Y"}) {
      const std::string value = lines[i].substr(lines[i].find(axis) + 2, 7);
      EXPECT_TRUE(value == "001.000" || value == "003.000") << lines[i];
    }
  }
  EXPECT_EQ(lines[6].substr(3), lines[1].substr(3, lines[1].find(" F") - 3) + " F500");
  EXPECT_GT(surface.strokes.size(), 1u);

  // "Modify GCode" traces the file again with the options as they are now; laser mode too.
  job.trace_smoothing = kMaxSmoothing;
  job.form = GcodeForm::kLaserMode;
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  EXPECT_GT(gcode.Count(), 10u);
  EXPECT_EQ(gcode.At(0), "M4 S0");
  Drawing traced;
  ASSERT_TRUE(TraceBitmap(PrepareBitmap(SquareImage(), {}, job), job, traced, error));
  // The outline as a layered job writes it: entered at its point nearest the work zero.
  LineList expected;
  NullSurface none;
  std::vector<std::string> travel;
  WriteDrawingJob(NewDrawingJob(traced, LayerSettings{}), GcodeForm::kLaserMode, {}, expected, none,
                  travel);
  EXPECT_EQ(gcode.ToVector(), expected.ToVector());
}

TEST(BitmapTraceJob, TheConverterTracesWithTheOptions) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("square.bmp"));
  ASSERT_TRUE(SquareImage().save(path, "BMP"));
  const test::ToolRun corners =
      test::RunConvert({path, "--raster", "trace", "--smoothing", "0", "--speckle", "0"});
  EXPECT_EQ(corners.exit_code, 0) << corners.err;
  EXPECT_EQ(std::count(corners.out.begin(), corners.out.end(), '\n'), 7);
  const test::ToolRun round = test::RunConvert({path, "--raster", "trace", "--smoothing", "1.34"});
  EXPECT_EQ(round.exit_code, 0) << round.err;
  EXPECT_GT(std::count(round.out.begin(), round.out.end(), '\n'), 7);
  // A speck size beyond the square leaves nothing to burn.
  EXPECT_EQ(test::RunConvert({path, "--raster", "trace", "--speckle", "400"}).out, "");
  for (const QStringList& bad :
       {QStringList{path, "--smoothing", "2"}, QStringList{path, "--speckle", "1.5"}}) {
    const test::ToolRun refused = test::RunConvert(bad);
    EXPECT_EQ(refused.exit_code, 2) << bad.join(' ').toStdString();
    EXPECT_NE(refused.err.find("bad value for"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace lumacut
