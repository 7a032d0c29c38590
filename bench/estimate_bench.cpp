// The job time estimate: what it costs (goal: under 1 s for a job of a million lines) and how far
// it lies from the time the job takes when the program's streamer sends it to the emulator at
// its real speed over a pseudo-terminal (goal: within 5 %). The emulator's own distance from the
// firmware is measured with lumacut-job-timer against both.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "base/machine_surface.h"
#include "bench_fixtures.h"
#include "control/job_stream.h"
#include "control/status_poll.h"
#include "import/job_importer.h"
#include "link/grbl_com.h"
#include "model/job_estimate.h"
#include "paced_peer_unix.h"
#include "sim/pty_emulator_server_unix.h"

namespace lumacut {
namespace {

void BM_EstimateCost(benchmark::State& state) {
  const LineList job = bench::PlotLikeJob(1'000'000);
  EstimateSetup setup;
  setup.streaming = state.range(0) ? StreamingMode::kBuffered : StreamingMode::kLineByLine;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // As the window asks for it: with the laser off, and the time with it on beside it.
    const std::optional<JobEstimate> estimate = EstimateJob(job, setup);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!estimate) state.SkipWithError("no estimate");
  }
  state.counters["ms"] = seconds * 1e3;
  state.counters["ratio_to_1s"] = seconds;
  std::printf("estimate of 1,000,000 lines, %s: %.0f ms (goal < 1000 ms, ratio %.2f)\n",
              state.range(0) ? "buffered" : "line by line", seconds * 1e3, seconds);
}
BENCHMARK(BM_EstimateCost)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// A small dithered photograph (raster) and a plot of short strokes (vector), as the window makes
// their lines with the default speeds.
LineList MakeJob(bool raster) {
  QTemporaryDir dir;
  LineList gcode, stored, log;
  NullSurface surface;
  NullProgress progress;
  JobImporter importer(gcode, stored, log, surface, progress, [] { return JobSpeeds{}; });
  std::string error;
  if (raster) {
    const std::string path = dir.filePath("photo.bmp").toStdString();
    bench::DitheredPicture(30, 20).save(QString::fromStdString(path), "BMP");
    importer.OpenBitmap(path, error);
  } else {
    const std::string path = dir.filePath("plot.plt").toStdString();
    QFile file(QString::fromStdString(path));
    // Three circles of 36 strokes and a zigzag "text" line, within a few centimetres.
    std::string bytes = "IN;SP1;";
    for (int circle = 0; circle < 3; ++circle) {
      const double cx = 400 + circle * 500, cy = 400, r = 160;
      for (int i = 0; i <= 36; ++i) {
        const double a = i * 2 * 3.14159265358979 / 36;
        bytes += (i == 0 ? "PU" : "PD") + std::to_string(int(cx + r * std::cos(a))) + "," +
                 std::to_string(int(cy + r * std::sin(a))) + ";";
      }
    }
    bytes += "PU400,800;";
    for (int i = 1; i <= 40; ++i)
      bytes += "PD" + std::to_string(400 + i * 30) + "," + std::to_string(i % 2 ? 880 : 800) + ";";
    if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    importer.BeginOpenHpgl();
    importer.LoadHpglFile(path, error);
  }
  return gcode;
}

void BM_EstimateError(benchmark::State& state) {
  const bool raster = state.range(0) == 0;
  const LineList job = MakeJob(raster);
  sim::PtyServerOptions options;
  options.emulator.speed_factor = 1;
  options.emulator.start_banner = false;
  options.emulator.record_lines = false;
  sim::PtyEmulatorServer server(options);
  std::string error;
  bench::StreamerOnLink side;
  if (!server.Start(&error) || !side.Open(server.DevicePath())) {
    state.SkipWithError("no emulator");
    return;
  }
  JobStreamer& streamer = side.streamer;
  StatusPoller& poller = side.poller;
  const std::optional<double> estimate = EstimateJobSeconds(job, {});
  double measured = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < job.Count(); ++i) streamer.QueueLine(job.At(i));
    const auto start = std::chrono::steady_clock::now();
    streamer.StreamQueue();
    server.WaitFor([](const sim::GrblEmulator& e) { return e.State() == sim::MachineState::kIdle; },
                   std::chrono::seconds(600));
    measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(measured);
    poller.TimerStatus.stop();
  }
  if (!estimate) return state.SkipWithError("no estimate");
  state.counters["lines"] = static_cast<double>(job.Count());
  state.counters["measured_s"] = measured;
  state.counters["estimate_s"] = *estimate;
  state.counters["ratio"] = *estimate / measured;
  std::printf(
      "%s job, %zu lines: streamed to the emulator in %.2f s, estimated %.2f s, ratio %.3f"
      " (goal within 5 %%)\n",
      raster ? "raster" : "vector", job.Count(), measured, *estimate, *estimate / measured);
}
BENCHMARK(BM_EstimateError)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace lumacut
#endif
