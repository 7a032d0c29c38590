// A full-bed bitmap job: 1500 x 2100 pixels (150 x 210 mm at 0.1 mm), a dithered picture with
// about a million runs, saved as a 24-bit BMP. The conversion through JobImporter is measured
// against a floor taken in the same run: decode the same file, count its runs and write the same
// number of lines of the same form into one preallocated buffer with std::to_chars. The figures
// are medians; the target is a ratio of at most 2. Each raster mode is measured the same way on
// the grey photograph before dithering, against a floor that also does that mode's own work
// (luminance, threshold, error diffusion or quantising) in the plainest way. "Open Bitmap" in the
// window is measured by window_open_bench, in a fresh process.
//
// Memory: every operator new of the process is counted, so the peak of the conversion's own
// allocations (the line store) is exact; the file bytes and the decoded images live in Qt's
// malloc'd buffers and are added from their sizes.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "bench_fixtures.h"
#include "bench_support.h"
#include "import/job_importer.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void Count(std::size_t size) {
  const std::size_t now = live_bytes.fetch_add(size) + size;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Each block carries its size in front, so that delete knows how much leaves.
void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  Count(size);
  return static_cast<char*>(block) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - 16;
  live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace lumacut {
namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 2100;

struct Fixture {
  QTemporaryDir dir;
  std::string path;
  explicit Fixture(const QImage& image) {
    path = dir.filePath("picture.bmp").toStdString();
    image.save(QString::fromStdString(path), "BMP");
  }
};

const Fixture& Picture() {
  static const Fixture fixture(bench::DitheredPicture(kWidth, kHeight));
  return fixture;
}

const Fixture& Photograph() {
  static const Fixture fixture(bench::GreyPicture(kWidth, kHeight));
  return fixture;
}

// "000.000" from thousandths of a millimetre (never negative here).
char* Thousandths(char* out, std::int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value / 1000).ptr;
  for (std::ptrdiff_t n = end - digits; n < 3; ++n) *out++ = '0';
  out = std::copy(digits, end, out);
  *out++ = '.';
  const int fraction = static_cast<int>(value % 1000);
  out[0] = static_cast<char>('0' + fraction / 100);
  out[1] = static_cast<char>('0' + fraction / 10 % 10);
  out[2] = static_cast<char>('0' + fraction % 10);
  return out + 3;
}

char* Text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

struct FloorRun {
  int row, begin, end, level;
};

// The runs of one level other than `white`, bottom row first; level(image_row, x) classifies.
template <class Level>
void FloorRuns(int width, int height, int white, Level&& level, std::vector<FloorRun>& runs) {
  for (int r = 0; r < height; ++r) {
    const int y = height - 1 - r;
    int start = 0, current = white;
    for (int x = 0; x < width; ++x) {
      const int here = level(y, x);
      if (here == current) continue;
      if (current != white) runs.push_back({r, start, x, current});
      current = here, start = x;
    }
    if (current != white) runs.push_back({r, start, width, current});
  }
}

int FloorLuminance(QRgb c) {
  const int y = 299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c);
  const int whole = y / 1000, rest = y % 1000;
  return whole + (rest > 500 || (rest == 500 && whole % 2 != 0));
}

// The floor: decode, make the mode's pixels, find the runs, write their lines.
std::size_t Floor(const std::string& path, const JobOptions& job = {}) {
  QImage image(QString::fromStdString(path), "BMP");
  image = image.convertToFormat(QImage::Format_RGB32);
  const int width = image.width(), height = image.height();
  auto pixel = [&](int y, int x) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
  };
  std::vector<FloorRun> runs;
  runs.reserve(job.raster == RasterMode::kGreyLevels ? 1 << 22 : 1 << 20);
  int levels = 2;
  switch (job.raster) {
    case RasterMode::kExact:
      FloorRuns(
          width, height, 1, [&](int y, int x) { return (pixel(y, x) & 0xFFFFFF) == 0xFFFFFF; },
          runs);
      break;
    case RasterMode::kThreshold:
    case RasterMode::kTrace:  // not rastered; measured against the potrace command elsewhere
      FloorRuns(
          width, height, 1,
          [&](int y, int x) { return FloorLuminance(pixel(y, x)) >= job.threshold; }, runs);
      break;
    case RasterMode::kDither: {
      std::vector<std::uint8_t> white(static_cast<std::size_t>(width) * height);
      std::vector<double> here(width + 2), below(width + 2);
      for (int y = 0; y < height; ++y) {
        const int step = y % 2 ? -1 : 1;
        for (int n = 0, x = step > 0 ? 0 : width - 1; n < width; ++n, x += step) {
          const double v = FloorLuminance(pixel(y, x)) + here[x + 1];
          const bool w = v >= 128;
          white[static_cast<std::size_t>(y) * width + x] = w;
          const double e = v - (w ? 255 : 0);
          here[x + 1 + step] += e * 7 / 16;
          below[x + 1 - step] += e * 3 / 16;
          below[x + 1] += e * 5 / 16;
          below[x + 1 + step] += e / 16;
        }
        here.swap(below);
        std::fill(below.begin(), below.end(), 0.0);
      }
      FloorRuns(
          width, height, 1,
          [&](int y, int x) { return white[static_cast<std::size_t>(y) * width + x]; }, runs);
      break;
    }
    case RasterMode::kGreyLevels:
      levels = job.grey_levels;
      FloorRuns(
          width, height, levels - 1,
          [&](int y, int x) {
            return (2 * FloorLuminance(pixel(y, x)) * (levels - 1) + 255) / 510;
          },
          runs);
      break;
  }
  std::vector<std::string> power(static_cast<std::size_t>(levels));
  for (int level = 0; level + 1 < levels; ++level)
    power[level] = std::to_string(
        static_cast<int>(std::nearbyint(50.0 * (levels - 1 - level) / (levels - 1))));
  const bool laser = job.form == GcodeForm::kLaserMode;
  // Left uninitialised: the floor pays only for the bytes it writes.
  std::unique_ptr<char[]> buffer(new char[runs.size() * 64 + 16]);
  char* out = buffer.get();
  if (laser) out = Text(out, "M4 S0\n");
  for (const FloorRun& run : runs) {
    out = Text(out, laser ? "G0 X" : "S0\nG0 X");
    out = Thousandths(out, run.begin * 100);
    out = Text(out, " Y");
    out = Thousandths(out, run.row * 100);
    if (laser) {
      out = Text(out, " F800\nG1 X");
    } else {
      out = Text(out, " F800\nS");
      out = Text(out, power[run.level]);
      out = Text(out, "\nG1 X");
    }
    out = Thousandths(out, run.end * 100);
    out = Text(out, " Y");
    out = Thousandths(out, run.row * 100);
    out = Text(out, " F500");
    if (laser) {
      out = Text(out, " S");
      out = Text(out, power[run.level]);
    }
    out = Text(out, "\n");
  }
  if (laser) out = Text(out, "M5\n");
  benchmark::DoNotOptimize(buffer.get());
  return static_cast<std::size_t>(out - buffer.get());
}

// A preview that paints, as the window's machine view does.
class PaintedSurface final : public MachineSurface {
 public:
  PaintedSurface() : image_(kViewWidth, kViewHeight, QImage::Format_RGB32), painter_(&image_) {
    painter_.setPen(Qt::white);
  }
  void ClearMachineView() override { image_.fill(Qt::gray); }
  void MoveTo(std::int64_t c, std::int64_t r) override { column_ = c, row_ = r; }
  void LineTo(std::int64_t c, std::int64_t r) override {
    if (c != column_ || r != row_) painter_.drawLine(QPoint(column_, row_), QPoint(c, r));
    column_ = c, row_ = r;
  }

 private:
  QImage image_;
  QPainter painter_;
  std::int64_t column_ = 0, row_ = 0;
};

struct Conversion {
  double seconds = 0;
  std::size_t lines = 0, text_bytes = 0, peak_new_bytes = 0;
};

Conversion Convert(const std::string& path, MachineSurface& surface, const JobOptions& job = {}) {
  LineList gcode, stored, log;
  NullProgress progress;
  JobImporter importer(gcode, stored, log, surface, progress, [] { return JobSpeeds{}; });
  importer.SetJobOptionsReader([&job] { return job; });
  int rows = 0;
  importer.SetRowCallback([&] { ++rows; });
  const std::size_t before = live_bytes.load();
  peak_bytes.store(before);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!importer.OpenBitmap(path, error)) std::fprintf(stderr, "%s\n", error.c_str());
  Conversion result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_new_bytes = peak_bytes.load() - before;
  result.lines = gcode.Count();
  result.text_bytes = gcode.TextBytes() + gcode.Count();  // with a line end after each line
  benchmark::DoNotOptimize(rows);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_BitmapConversionAgainstFloor(benchmark::State& state) {
  const std::string& path = Picture().path;
  NullSurface null_surface;
  PaintedSurface painted;
  std::vector<double> floor, plain, drawn;
  Conversion last;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Floor(path));
    floor.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    last = Convert(path, null_surface);
    plain.push_back(last.seconds);
    drawn.push_back(Convert(path, painted).seconds);
  }
  const double floor_ms = Median(floor) * 1e3, plain_ms = Median(plain) * 1e3,
               drawn_ms = Median(drawn) * 1e3;
  // The buffers Qt keeps outside operator new: the file's bytes and the decoded picture while it
  // is read, the one-bit image while it is scanned.
  const double file_bytes = 54.0 + (kWidth * 3 + 3) / 4 * 4.0 * kHeight;
  const double decoded_bytes = 4.0 * kWidth * kHeight;
  const double mono_bytes = (kWidth + 31) / 32 * 4.0 * kHeight;
  const double peak_bytes_total =
      std::max(file_bytes + decoded_bytes, static_cast<double>(last.peak_new_bytes) + mono_bytes);
  state.counters["runs"] = static_cast<double>(last.lines / 4);
  state.counters["gcode_text_MB"] = last.text_bytes / 1e6;
  state.counters["peak_extra_MB"] = peak_bytes_total / 1e6;
  state.counters["peak_per_text"] = peak_bytes_total / static_cast<double>(last.text_bytes);
  state.counters["floor_ms"] = floor_ms;
  state.counters["convert_ms"] = plain_ms;
  state.counters["convert_painted_ms"] = drawn_ms;
  state.counters["ratio"] = plain_ms / floor_ms;
  std::printf(
      "bitmap 1500 x 2100, %zu runs, %zu lines, G-code text %zu bytes\n"
      "median floor %.1f ms, conversion (null surface) %.1f ms, ratio %.2f (target <= 2)\n"
      "median conversion with a painting surface %.1f ms, ratio %.2f\n"
      "peak extra memory %.1f MB (line store %.1f MB + one-bit image %.2f MB; reading: %.1f MB)"
      " = %.2f x the G-code text\n",
      last.lines / 4, last.lines, last.text_bytes, floor_ms, plain_ms, plain_ms / floor_ms,
      drawn_ms, drawn_ms / floor_ms, peak_bytes_total / 1e6, last.peak_new_bytes / 1e6,
      mono_bytes / 1e6, (file_bytes + decoded_bytes) / 1e6,
      peak_bytes_total / static_cast<double>(last.text_bytes));
}
BENCHMARK(BM_BitmapConversionAgainstFloor)->Iterations(7)->Unit(benchmark::kMillisecond);

// Each raster mode on the grey photograph: 0 Exact, 1 Threshold at 128, 2 Dither, 3 Grey levels
// (256) and 4 Grey levels (16), the last two in laser mode.
void BM_RasterModeAgainstFloor(benchmark::State& state) {
  static const char* const kNames[] = {"exact", "threshold", "dither", "grey 256", "grey 16"};
  const int mode = static_cast<int>(state.range(0));
  JobOptions job;
  job.raster = mode >= 3 ? RasterMode::kGreyLevels : static_cast<RasterMode>(mode);
  job.grey_levels = mode == 4 ? 16 : 256;
  if (mode >= 3) job.form = GcodeForm::kLaserMode;
  const std::string& path = Photograph().path;
  NullSurface surface;
  std::vector<double> floor, convert;
  Conversion last;
  std::size_t floor_bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    floor_bytes = Floor(path, job);
    floor.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    last = Convert(path, surface, job);
    convert.push_back(last.seconds);
  }
  const double floor_ms = Median(floor) * 1e3, convert_ms = Median(convert) * 1e3;
  state.counters["lines"] = static_cast<double>(last.lines);
  state.counters["floor_ms"] = floor_ms;
  state.counters["convert_ms"] = convert_ms;
  state.counters["ratio"] = convert_ms / floor_ms;
  std::printf(
      "raster mode %s, photograph 1500 x 2100: %zu lines, G-code text %zu bytes (floor wrote "
      "%zu)\nmedian floor %.1f ms, conversion %.1f ms, ratio %.2f (target <= 2)\n",
      kNames[mode], last.lines, last.text_bytes, floor_bytes, floor_ms, convert_ms,
      convert_ms / floor_ms);
}
BENCHMARK(BM_RasterModeAgainstFloor)
    ->DenseRange(0, 4)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumacut
