// HPGL import on a big plot: a million PU/PD commands with coordinate lists, about 20 MB.
//  - Convert: the core reading and converting the bytes in memory, no preview.
//  - Floor: writing the same number of G-code lines of the same form into one preallocated
//    buffer with std::to_chars and nothing else. Convert should stay within 3x of it.
//  - OpenHpglWindow: the whole "Open HPGL" in the window, page filled and preview drawn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/unit1.h"
#include "bench_support.h"
#include "import/hpgl_import.h"

namespace lumacut {
namespace {

constexpr int kCommands = 1'000'000;

struct Plot {
  std::string bytes;
  std::size_t lines = 0;    // G-code lines it converts to
  std::size_t g_lines = 0;  // of which G0/G1 moves
};

// A deterministic plot inside the bed, drawn the way plotter files are: pen-up moves to
// anywhere, then pen-down runs of one to four short strokes (up to 2 mm each), as text and
// curves come out of a drawing program.
const Plot& BigPlot() {
  static const Plot plot = [] {
    Plot p;
    p.bytes.reserve(24u * kCommands);
    std::uint64_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::uint32_t>(seed >> 33) % range;
    };
    int x = 0, y = 0;
    for (int i = 0; i < kCommands; ++i) {
      const bool down = i % 2 == 1;
      p.bytes += down ? "PD" : "PU";
      const int points = down ? 1 + static_cast<int>(next(4)) : 1;
      for (int k = 0; k < points; ++k) {
        if (down) {
          x = std::clamp<int>(x + static_cast<int>(next(161)) - 80, 0, 6000);
          y = std::clamp<int>(y + static_cast<int>(next(161)) - 80, 0, 8400);
        } else {
          x = static_cast<int>(next(6000));
          y = static_cast<int>(next(8400));
        }
        if (k) p.bytes += ',';
        p.bytes += std::to_string(x);
        p.bytes += ',';
        p.bytes += std::to_string(y);
      }
      p.bytes += ";\n";
    }
    LineList commands, gcode;
    SplitHpglCommands(p.bytes, commands);
    HpglConverter converter;
    NullSurface surface;
    std::string error;
    converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error);
    p.lines = gcode.Count();
    for (std::size_t i = 0; i < gcode.Count(); ++i) p.g_lines += gcode.At(i)[0] == 'G';
    return p;
  }();
  return plot;
}

void SetRates(benchmark::State& state, std::size_t input_bytes, std::size_t lines) {
  state.counters["input_MB/s"] = benchmark::Counter(
      static_cast<double>(input_bytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void Convert(benchmark::State& state) {
  const Plot& plot = BigPlot();
  // The page and the stored commands are long-lived lists in the program: they keep their room
  // from one conversion to the next, as the floor keeps its buffer.
  LineList commands, gcode;
  for (auto _ : state) {
    commands.Clear();
    gcode.Clear();
    SplitHpglCommands(plot.bytes, commands);
    HpglConverter converter;
    NullSurface surface;
    std::string error;
    converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error);
    benchmark::DoNotOptimize(gcode.TextBytes());
  }
  SetRates(state, plot.bytes.size(), plot.lines);
}

char* Coordinate(char* p, std::uint32_t units) {
  // Three digits before the point at least, three after it.
  const std::uint32_t whole = units / 40, thousandths = (units % 40) * 25;
  if (whole < 100) *p++ = '0';
  if (whole < 10) *p++ = '0';
  p = std::to_chars(p, p + 12, whole).ptr;
  *p++ = '.';
  if (thousandths < 100) *p++ = '0';
  if (thousandths < 10) *p++ = '0';
  return std::to_chars(p, p + 4, thousandths).ptr;
}

void Floor(benchmark::State& state) {
  const Plot& plot = BigPlot();
  std::string buffer(plot.lines * 32, '\0');
  for (auto _ : state) {
    char* p = buffer.data();
    std::uint32_t x = 17;
    for (std::size_t i = 0; i < plot.g_lines; ++i) {
      x = x * 1103515245u + 12345u;
      std::memcpy(p, (i & 1) ? "G1 X" : "G0 X", 4);
      p = Coordinate(p + 4, (x >> 8) % 6000);
      std::memcpy(p, " Y", 2);
      p = Coordinate(p + 2, (x >> 4) % 8400);
      std::memcpy(p, " F", 2);
      p = std::to_chars(p + 2, p + 8, (i & 1) ? 500 : 800).ptr;
      *p++ = '\n';
    }
    for (std::size_t i = plot.g_lines; i < plot.lines; ++i) {
      std::memcpy(p, (i & 1) ? "S50\n" : "S0\n\0", 4);
      p += (i & 1) ? 4 : 3;
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  SetRates(state, plot.bytes.size(), plot.lines);
}

void OpenHpglWindow(benchmark::State& state) {
  const Plot& plot = BigPlot();
  const QString path = QDir::temp().filePath(QStringLiteral("lumacut-bench-big.plt"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(plot.bytes.data(), static_cast<qint64>(plot.bytes.size()));
  }
  TForm1 form;
  form.prompts().run_file_dialog = [&path](QFileDialog&) { return path; };
  form.show();
  QApplication::processEvents();
  for (auto _ : state) {
    form.Button18Click();
    form.PageControl1->setCurrentIndex(3);  // the G-code page, shown with the new job
    form.repaint();
    QApplication::processEvents();
    benchmark::DoNotOptimize(form.Memo2Lines().Count());
  }
  state.counters["lines"] = static_cast<double>(form.Memo2Lines().Count());
  state.counters["peak_MB"] = static_cast<double>(bench::PeakResidentBytes()) / 1e6;
  QFile::remove(path);
}

void SplitOnly(benchmark::State& state) {
  const Plot& plot = BigPlot();
  LineList commands;
  for (auto _ : state) {
    commands.Clear();
    SplitHpglCommands(plot.bytes, commands);
  }
}
void ConvertOnly(benchmark::State& state) {
  const Plot& plot = BigPlot();
  LineList commands, gcode;
  SplitHpglCommands(plot.bytes, commands);
  for (auto _ : state) {
    gcode.Clear();
    HpglConverter converter;
    NullSurface surface;
    std::string error;
    converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error);
  }
}
BENCHMARK(SplitOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenHpglWindow)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
  bench::ReportRatio("Convert", "Floor");
  return true;
}();

}  // namespace
}  // namespace lumacut
