// A job of layers against a plot of the same lines: a drawing of 100,000 short paths in 8
// colours (8 layers) made into its job and its preview (the layers planned and written, drawn on
// the machine view's canvas), with the cut order off (/0) and on (/1), against today's conversion
// of an HPGL plot of the same strokes (one PU and one PD a path, a pen for each colour) with the
// same preview, in the same run. Goal: the job within 1.2 x of the plot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "import/hpgl_import.h"
#include "plan/drawing_job.h"
#include "view/machine_canvas.h"

namespace lumacut {
namespace {

constexpr int kPaths = 100'000, kColours = 8;

struct Job {
  Drawing drawing;
  std::string plot;  // the same strokes as HPGL
};

// Paths of one to four strokes of up to 2 mm anywhere on the 150 x 210 mm bed, every fourth one
// closed, coordinates on the plotter's 1/40 mm grid so the plot holds them exactly.
const Job& TheJob() {
  static const Job job = [] {
    Job j;
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t range) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<std::int64_t>((seed >> 8) % range);
    };
    const std::uint32_t colours[kColours] = {0x000000, 0xFF0000, 0x00A000, 0x0000FF,
                                             0xFF00FF, 0x00A0A0, 0xFF8000, 0x804000};
    int pen = 0;
    for (int k = 0; k < kPaths; ++k) {
      DrawingPath path;
      const int colour = static_cast<int>(next(kColours));
      path.colour = colours[colour];
      path.closed = k % 4 == 0;
      std::int64_t x = 200 + next(5600), y = 200 + next(8000);
      const int strokes = path.closed ? 3 : 1 + static_cast<int>(next(4));
      std::string plot = "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD";
      for (int s = 0; s <= strokes; ++s) {
        if (s > 0) {
          x += next(161) - 80;
          y += next(161) - 80;
          plot += (s > 1 ? "," : "") + std::to_string(x) + "," + std::to_string(y);
        }
        path.points.push_back({static_cast<double>(x) / 40.0, static_cast<double>(y) / 40.0});
      }
      if (path.closed) {
        plot += "," + std::to_string(static_cast<std::int64_t>(path.points[0].x * 40)) + "," +
                std::to_string(static_cast<std::int64_t>(path.points[0].y * 40));
      }
      if (colour + 1 != pen) {
        pen = colour + 1;
        j.plot += "SP" + std::to_string(pen) + ";";
      }
      j.plot += plot + ";";
      j.drawing.paths.push_back(std::move(path));
    }
    j.plot += "PU;";
    return j;
  }();
  return job;
}

void HpglPlot(benchmark::State& state) {
  const Job& job = TheJob();
  MachineCanvas canvas;
  LineList gcode;
  for (auto _ : state) {
    gcode.Clear();
    canvas.ClearMachineView();
    HpglConverter converter;
    std::string error;
    converter.ConvertText(HpglPlotText(job.plot), JobSpeeds{}, gcode, canvas, error,
                          HpglConverter::Making::kLinesAndPreview);
    canvas.TakeChanged();
  }
  state.counters["lines"] = static_cast<double>(gcode.Count());
}

void LayeredJob(benchmark::State& state) {
  const Job& job = TheJob();
  LayerSettings settings;
  settings.order_cuts = state.range(0) != 0;
  MachineCanvas canvas;
  LineList gcode;
  std::vector<std::string> log;
  std::size_t layers = 0;
  for (auto _ : state) {
    gcode.Clear();
    log.clear();
    canvas.ClearMachineView();
    const DrawingJob drawing_job = NewDrawingJob(job.drawing, settings);
    WriteDrawingJob(drawing_job, GcodeForm::kPowerOwnLine, {}, gcode, canvas, log);
    canvas.TakeChanged();
    layers = drawing_job.layers.size();
  }
  state.counters["lines"] = static_cast<double>(gcode.Count());
  state.counters["layers"] = static_cast<double>(layers);
  if (!log.empty()) state.SetLabel(log.front());
}

BENCHMARK(HpglPlot)->Unit(benchmark::kMillisecond);
BENCHMARK(LayeredJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
  bench::ReportRatio("LayeredJob/0", "HpglPlot");  // goal: 1.2 or less
  bench::ReportRatio("LayeredJob/1", "HpglPlot");
  return true;
}();

}  // namespace
}  // namespace lumacut
