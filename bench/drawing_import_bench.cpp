// Photos, traced outlines and DXF drawings, each against its own floor measured in the same run
// (the iterations alternate between the two, and the figures are medians):
// - "Open Bitmap" of a 4000 x 3000 JPEG photograph in Dither mode, against decoding the JPEG
//   alone plus "Open Bitmap" of a BMP of the decoded pixels (target: at most 1.2);
// - "Open Bitmap" in Trace mode of a 1500 x 2100 photograph (the bitmap of its threshold, as a
//   one-bit BMP), against the potrace command tracing the same bitmap from a PBM file into an
//   SVG file (target: at most 1.5);
// - reading a DXF drawing of 100 000 entities, against dxflib's read of the same bytes into an
//   adapter that does nothing (target: at most 1.5).
#include <benchmark/benchmark.h>
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>

#include "bench_fixtures.h"
#include "bench_support.h"
#include "import/bitmap_import.h"
#include "import/drawing_gcode.h"
#include "import/dxf_drawing.h"
#include "import/job_importer.h"

namespace lumacut {
namespace {

using bench::Median;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The medians of what is measured and of its floor, and their ratio, as the benchmark's counters.
void SetCounters(benchmark::State& state, double measured_ms, double floor_ms) {
  state.counters["measured_ms"] = measured_ms;
  state.counters["floor_ms"] = floor_ms;
  state.counters["ratio"] = measured_ms / floor_ms;
}

// "Open Bitmap" as the window does it, its decoding beside a thread that answers; the lines it
// made.
std::size_t OpenBitmap(const std::string& path, const JobOptions& job) {
  LineList gcode, stored, log;
  NullSurface surface;
  NullProgress progress;
  JobImporter importer(gcode, stored, log, surface, progress, [] { return JobSpeeds{}; });
  importer.SetJobOptionsReader([&job] { return job; });
  importer.SetRowCallback([] {});
  std::string error;
  if (!importer.OpenBitmap(path, error)) std::fprintf(stderr, "%s\n", error.c_str());
  return gcode.Count();
}

struct PhotoFiles {
  QTemporaryDir dir;
  std::string jpeg, bmp;
};

const PhotoFiles& Photo() {
  static PhotoFiles* files = [] {
    auto* f = new PhotoFiles;
    f->jpeg = f->dir.filePath(QStringLiteral("photo.jpg")).toStdString();
    f->bmp = f->dir.filePath(QStringLiteral("photo.bmp")).toStdString();
    bench::GreyPicture(4000, 3000).save(QString::fromStdString(f->jpeg), "JPEG", 90);
    QImage(QString::fromStdString(f->jpeg)).save(QString::fromStdString(f->bmp), "BMP");
    return f;
  }();
  return *files;
}

void BM_JpegPhotoInDitherMode(benchmark::State& state) {
  const PhotoFiles& files = Photo();
  JobOptions job;
  job.raster = RasterMode::kDither;
  std::vector<double> photo, decode, bmp;
  std::size_t photo_lines = 0, bmp_lines = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    photo_lines = OpenBitmap(files.jpeg, job);
    photo.push_back(Seconds(start));
    start = Clock::now();
    QImageReader reader(QString::fromStdString(files.jpeg));
    reader.setAutoTransform(true);
    benchmark::DoNotOptimize(reader.read());
    decode.push_back(Seconds(start));
    start = Clock::now();
    bmp_lines = OpenBitmap(files.bmp, job);
    bmp.push_back(Seconds(start));
  }
  const double photo_ms = Median(photo) * 1e3, decode_ms = Median(decode) * 1e3,
               bmp_ms = Median(bmp) * 1e3;
  SetCounters(state, photo_ms, decode_ms + bmp_ms);
  std::printf(
      "JPEG 4000 x 3000 in Dither mode: %zu lines (the BMP of its pixels: %zu)\n"
      "median photo %.1f ms; decode alone %.1f ms + BMP path %.1f ms = %.1f ms; ratio %.2f "
      "(target <= 1.2)\n",
      photo_lines, bmp_lines, photo_ms, decode_ms, bmp_ms, decode_ms + bmp_ms,
      photo_ms / (decode_ms + bmp_ms));
}
BENCHMARK(BM_JpegPhotoInDitherMode)->Iterations(5)->Unit(benchmark::kMillisecond);

struct TraceFiles {
  QTemporaryDir dir;
  std::string bmp, pbm, svg;
};

// The photograph's threshold as a one-bit BMP for "Open Bitmap" and as a PBM for potrace: the
// same black pixels, written once.
const TraceFiles& TracedPhoto() {
  static TraceFiles* files = [] {
    auto* f = new TraceFiles;
    f->bmp = f->dir.filePath(QStringLiteral("photo.bmp")).toStdString();
    f->pbm = f->dir.filePath(QStringLiteral("photo.pbm")).toStdString();
    f->svg = f->dir.filePath(QStringLiteral("photo.svg")).toStdString();
    JobOptions job;
    job.raster = RasterMode::kThreshold;
    const QImage mono = PrepareBitmap(bench::GreyPicture(1500, 2100), {}, job);
    mono.save(QString::fromStdString(f->bmp), "BMP");
    // P4: rows from the top, a set bit black. The prepared image has black at index 0.
    QByteArray pbm = QByteArray("P4\n1500 2100\n");
    for (int y = 0; y < mono.height(); ++y) {
      const uchar* row = mono.constScanLine(y);
      for (int i = 0; i < (mono.width() + 7) / 8; ++i) pbm.append(static_cast<char>(~row[i]));
    }
    QFile out(QString::fromStdString(f->pbm));
    out.open(QIODevice::WriteOnly);
    out.write(pbm);
    return f;
  }();
  return *files;
}

void BM_TraceAgainstThePotraceCommand(benchmark::State& state) {
  const TraceFiles& files = TracedPhoto();
  JobOptions job;
  job.raster = RasterMode::kTrace;
  std::vector<double> ours, command;
  std::size_t lines = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    lines = OpenBitmap(files.bmp, job);
    ours.push_back(Seconds(start));
    start = Clock::now();
    QProcess potrace;
    potrace.start(QStringLiteral("potrace"),
                  {QStringLiteral("-b"), QStringLiteral("svg"), QStringLiteral("-o"),
                   QString::fromStdString(files.svg), QString::fromStdString(files.pbm)});
    if (!potrace.waitForFinished(120000) || potrace.exitCode() != 0) {
      state.SkipWithError("the potrace command failed");
      return;
    }
    command.push_back(Seconds(start));
  }
  const double ours_ms = Median(ours) * 1e3, command_ms = Median(command) * 1e3;
  SetCounters(state, ours_ms, command_ms);
  std::printf(
      "trace of a 1500 x 2100 photograph: %zu lines\n"
      "median \"Open Bitmap\" in Trace mode %.1f ms, potrace command %.1f ms, ratio %.2f "
      "(target <= 1.5)\n",
      lines, ours_ms, command_ms, ours_ms / command_ms);
}
BENCHMARK(BM_TraceAgainstThePotraceCommand)->Iterations(7)->Unit(benchmark::kMillisecond);

// 100 000 entities on the bed, as a CAD drawing holds them: lines, polylines with bulges, arcs,
// circles and cubic splines.
std::string DxfOfEntities(int count) {
  std::mt19937 random(20270102);
  std::uniform_real_distribution<double> x(0, 150), y(0, 210), small(0.5, 5), angle(0, 360);
  std::string text =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n";
  char buffer[512];
  auto add = [&](int n) { text.append(buffer, static_cast<std::size_t>(n)); };
  for (int i = 0; i < count; ++i) {
    const double cx = x(random), cy = y(random), r = small(random);
    switch (i % 20) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        add(std::snprintf(
            buffer, sizeof buffer,
            "0\nLINE\n8\nCUT\n10\n%.3f\n20\n%.3f\n30\n0.0\n11\n%.3f\n21\n%.3f\n31\n0.0\n", cx, cy,
            cx + r, cy + r));
        break;
      case 8:
      case 9:
      case 10:
      case 11:
        add(std::snprintf(buffer, sizeof buffer,
                          "0\nLWPOLYLINE\n8\nCUT\n90\n4\n70\n1\n10\n%.3f\n20\n%.3f\n10\n%.3f\n20\n"
                          "%.3f\n42\n0.4\n10\n%.3f\n20\n%.3f\n10\n%.3f\n20\n%.3f\n",
                          cx, cy, cx + r, cy, cx + r, cy + r, cx, cy + r));
        break;
      case 12:
      case 13:
      case 14:
        add(std::snprintf(
            buffer, sizeof buffer,
            "0\nARC\n8\nMARK\n62\n1\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n%.3f\n50\n%.3f\n"
            "51\n%.3f\n",
            cx, cy, r, angle(random), angle(random)));
        break;
      case 15:
      case 16:
      case 17:
        add(std::snprintf(buffer, sizeof buffer,
                          "0\nCIRCLE\n8\nMARK\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n%.3f\n", cx, cy,
                          r));
        break;
      default:
        add(std::snprintf(
            buffer, sizeof buffer,
            "0\nSPLINE\n8\nCUT\n70\n8\n71\n3\n72\n8\n73\n4\n74\n0\n40\n0\n40\n0\n40\n0\n"
            "40\n0\n40\n1\n40\n1\n40\n1\n40\n1\n10\n%.3f\n20\n%.3f\n30\n0\n10\n%.3f\n"
            "20\n%.3f\n30\n0\n10\n%.3f\n20\n%.3f\n30\n0\n10\n%.3f\n20\n%.3f\n30\n0\n",
            cx, cy, cx + r, cy + 2 * r, cx + 2 * r, cy - r, cx + 3 * r, cy));
        break;
    }
  }
  return text + "0\nENDSEC\n0\nEOF\n";
}

void BM_DxfAgainstDxflibAlone(benchmark::State& state) {
  static const std::string bytes = DxfOfEntities(100000);
  std::vector<double> ours, library, written;
  std::size_t paths = 0, points = 0, lines = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Drawing drawing;
    std::string reason;
    if (!ReadDxfDrawing(bytes, drawing, reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    ours.push_back(Seconds(start));
    LineList gcode;
    WriteDrawingLines(drawing, JobSpeeds{}, GcodeForm::kPowerOwnLine, gcode);
    written.push_back(Seconds(start));
    paths = drawing.paths.size(), lines = gcode.Count(), points = 0;
    for (const DrawingPath& path : drawing.paths) points += path.points.size();

    start = Clock::now();
    {
      std::istringstream stream{std::string(bytes)};
      DL_Dxf dxf;
      DL_CreationAdapter nothing;
      dxf.in(stream, &nothing);
    }
    library.push_back(Seconds(start));
  }
  const double ours_ms = Median(ours) * 1e3, library_ms = Median(library) * 1e3,
               written_ms = Median(written) * 1e3;
  SetCounters(state, ours_ms, library_ms);
  std::printf(
      "DXF of 100000 entities, %zu bytes: %zu paths, %zu points, %zu lines\n"
      "median read %.1f ms, dxflib alone %.1f ms, ratio %.2f (target <= 1.5); "
      "read and lines written %.1f ms\n",
      bytes.size(), paths, points, lines, ours_ms, library_ms, ours_ms / library_ms, written_ms);
}
BENCHMARK(BM_DxfAgainstDxflibAlone)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumacut
