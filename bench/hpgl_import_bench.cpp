// HPGL import on a big plot: a million PU/PD commands with coordinate lists, about 20 MB.
//  - Convert: the core reading and converting the bytes in memory, no preview.
//  - Floor: writing the same number of G-code lines of the same form into one preallocated
//    buffer with std::to_chars and nothing else. Convert should stay within 2x of it.
//  - ConvertWithPreview: the conversion drawing the window's preview image as it goes.
// "Open HPGL" in the window is measured by window_open_bench, in a fresh process.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench_fixtures.h"
#include "bench_support.h"
#include "import/hpgl_import.h"
#include "view/machine_canvas.h"

namespace lumacut {
namespace {

constexpr int kCommands = 1'000'000;

struct Plot {
  std::string bytes;
  std::size_t lines = 0;    // G-code lines it converts to
  std::size_t g_lines = 0;  // of which G0/G1 moves
};

const Plot& BigPlot() {
  static const Plot plot = [] {
    Plot p;
    p.bytes = bench::PlotBytes(kCommands);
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
// The conversion drawing the window's preview image as it goes.
void ConvertWithPreview(benchmark::State& state) {
  const Plot& plot = BigPlot();
  LineList commands, gcode;
  SplitHpglCommands(plot.bytes, commands);
  MachineCanvas canvas;
  for (auto _ : state) {
    gcode.Clear();
    HpglConverter converter;
    std::string error;
    converter.ConvertAll(commands, JobSpeeds{}, gcode, canvas, error);
    canvas.TakeChanged();
  }
}
BENCHMARK(ConvertWithPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(SplitOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
  bench::ReportRatio("Convert", "Floor");
  bench::ReportRatio("ConvertWithPreview", "Floor");
  return true;
}();

}  // namespace
}  // namespace lumacut
