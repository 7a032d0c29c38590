// The G-code reader under its users, on a program of a million lines of moves and arcs: the
// preview following it (reading only) and drawing it, and "Run from this line" following it to
// its last line. Each is printed with its ratio to splitting the same bytes into lines, the
// floor every reading of a file stands on, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "base/line_list.h"
#include "base/machine_surface.h"
#include "bench_fixtures.h"
#include "bench_support.h"
#include "control/start_from_line.h"
#include "import/gcode_import.h"

namespace lumacut {
namespace {

constexpr int kLines = 1'000'000;

const std::string& Program() {
  static const std::string bytes = bench::GcodeBytes(kLines);
  return bytes;
}

const LineList& Job() {
  static const LineList job = [] {
    LineList lines;
    std::size_t long_line = 0;
    SplitGcodeLines(Program(), lines, long_line);
    return lines;
  }();
  return job;
}

void BM_SplitLines(benchmark::State& state) {
  for (auto _ : state) {
    LineList lines;
    std::size_t long_line = 0;
    benchmark::DoNotOptimize(SplitGcodeLines(Program(), lines, long_line));
  }
}

void BM_PreviewFollows(benchmark::State& state) {
  const LineList& job = Job();
  for (auto _ : state) {
    GcodePreview preview = GcodePreview::Follower();
    std::size_t refused = 0;
    for (std::size_t i = 0; i < job.Count(); ++i) refused += !preview.Interpret(job.At(i));
    benchmark::DoNotOptimize(refused);
  }
}

void BM_PreviewDraws(benchmark::State& state) {
  const LineList& job = Job();
  for (auto _ : state) {
    NullSurface surface;
    benchmark::DoNotOptimize(PreviewGcode(job, surface));
  }
}

void BM_RunFromLastLine(benchmark::State& state) {
  const LineList& job = Job();
  for (auto _ : state) {
    const JobFromLine run = StartFromLine(job, job.Count() - 1, '4');
    benchmark::DoNotOptimize(run.preamble);
  }
}

const bool kRegistered = [] {
  for (auto* b : {benchmark::RegisterBenchmark("SplitLines", BM_SplitLines),
                  benchmark::RegisterBenchmark("PreviewFollows", BM_PreviewFollows),
                  benchmark::RegisterBenchmark("PreviewDraws", BM_PreviewDraws),
                  benchmark::RegisterBenchmark("RunFromLastLine", BM_RunFromLastLine)})
    b->Unit(benchmark::kMillisecond);
  for (const char* name : {"PreviewFollows", "PreviewDraws", "RunFromLastLine"})
    bench::ReportRatio(name, "SplitLines");
  return true;
}();

}  // namespace
}  // namespace lumacut
