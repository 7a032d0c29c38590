// The line list on a G-code page of a million lines (about 26 MB):
//  - Copy: what a copy of the page costs the thread that takes it (the estimator takes one on the
//    window's thread when a job is loaded). The copies are kept, as the worker keeps its copy, so
//    that each one lands in memory not touched before, as in the window.
//  - EstimatorStart: JobEstimator::Start on that page, the window's part of it.
//  - Append, AppendWritten: filling a list that kept its room, the importers' hot path.
//  - ReadAll: At() over every line, the streamer's and the views' hot path.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "model/job_estimate.h"

namespace lumacut {
namespace {

constexpr std::size_t kLines = 1'000'000;

char* WriteMove(char* out, std::size_t i) {
  std::memcpy(out, (i & 1) ? "G1 X" : "G0 X", 4);
  out = std::to_chars(out + 4, out + 12, 100000 + (i * 7919) % 300000).ptr;
  std::memcpy(out, " Y", 2);
  out = std::to_chars(out + 2, out + 10, 100000 + (i * 104729) % 400000).ptr;
  std::memcpy(out, " F500", 5);
  return out + 5;
}

const LineList& Page() {
  static const LineList page = [] {
    LineList lines;
    for (std::size_t i = 0; i < kLines; ++i)
      lines.AppendWritten(32, [i](char* out) { return WriteMove(out, i); });
    return lines;
  }();
  return page;
}

void Copy(benchmark::State& state) {
  const LineList& page = Page();
  std::vector<LineList> copies;
  copies.reserve(state.max_iterations);
  for (auto _ : state) {
    copies.push_back(page);
    benchmark::DoNotOptimize(copies.back().Count());
  }
}

void EstimatorStart(benchmark::State& state) {
  const LineList& page = Page();
  JobEstimator estimator([](std::optional<JobEstimate>) {});
  for (auto _ : state) {
    estimator.Start(page, EstimateSetup{});
    state.PauseTiming();
    estimator.Cancel();
    state.ResumeTiming();
  }
}

void Append(benchmark::State& state) {
  const LineList& page = Page();
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (std::size_t i = 0; i < kLines; ++i) lines.emplace_back(page.At(i));
  LineList list;
  for (auto _ : state) {
    list.Clear();
    for (const std::string& line : lines) list.Append(line);
    benchmark::DoNotOptimize(list.TextBytes());
  }
}

void AppendWritten(benchmark::State& state) {
  LineList list;
  for (auto _ : state) {
    list.Clear();
    for (std::size_t i = 0; i < kLines; ++i)
      list.AppendWritten(32, [i](char* out) { return WriteMove(out, i); });
    benchmark::DoNotOptimize(list.TextBytes());
  }
}

void ReadAll(benchmark::State& state) {
  const LineList& page = Page();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < page.Count(); ++i) bytes += page.At(i).size() + page.At(i)[0];
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(Copy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(EstimatorStart)->Unit(benchmark::kMillisecond);
BENCHMARK(Append)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumacut
