// Opening SVG drawings: one of 100,000 paths (/0) and one of 20 MB (/1), each against Qt's SVG
// engine alone on the same file, in the same run.
//  - EngineFloor: the file read, parsed by QSvgRenderer and drawn into a paint engine that does
//    nothing: what any reader built on the engine pays at least.
//  - ReadSvg: the file read into a drawing (parse, recording, chords in millimetres).
//  - Open: what "Open Drawing" does beside the window: the drawing read, then its lines written
//    while its preview is drawn on three layers of the machine view. Goal: within 1.5 x of the
//    floor.
// The window's answering during the open is measured by window_open_bench.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <string>
#include <thread>

#include "bench_fixtures.h"
#include "bench_support.h"
#include "import/drawing_file.h"
#include "import/drawing_gcode.h"
#include "view/machine_canvas.h"

namespace lumacut {
namespace {

struct Fixture {
  QTemporaryDir dir;
  std::string paths[2];
};

const Fixture& Files() {
  static const Fixture* fixture = [] {
    auto* f = new Fixture;
    const std::string svgs[2] = {bench::SvgBytes(100'000, 3), bench::SvgBytes(12'000, 60)};
    for (int i = 0; i < 2; ++i) {
      f->paths[i] = f->dir.filePath(QStringLiteral("drawing%1.svg").arg(i)).toStdString();
      QFile file(QString::fromStdString(f->paths[i]));
      file.open(QIODevice::WriteOnly);
      file.write(svgs[i].data(), static_cast<qint64>(svgs[i].size()));
      std::printf("drawing %d: %.1f MB\n", i, static_cast<double>(svgs[i].size()) / 1e6);
    }
    return f;
  }();
  return *fixture;
}

class NullEngine final : public QPaintEngine {
 public:
  NullEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  Type type() const override { return QPaintEngine::User; }
};

class NullDevice final : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    return metric == PdmDevicePixelRatioScaled ? static_cast<int>(devicePixelRatioFScale())
           : metric == PdmDevicePixelRatio     ? 1
                                               : 96;
  }

 private:
  mutable NullEngine engine_;
};

void EngineFloor(benchmark::State& state) {
  const std::string& path = Files().paths[state.range(0)];
  for (auto _ : state) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    QSvgRenderer renderer;
    renderer.load(file.readAll());
    NullDevice device;
    QPainter painter(&device);
    renderer.render(&painter, renderer.viewBoxF());
  }
}

void ReadSvg(benchmark::State& state) {
  const std::string& path = Files().paths[state.range(0)];
  std::size_t points = 0;
  for (auto _ : state) {
    Drawing drawing;
    std::string error;
    if (!ReadDrawingFile(path, drawing, error)) state.SkipWithError(error.c_str());
    points = 0;
    for (const DrawingPath& p : drawing.paths) points += p.points.size();
  }
  state.counters["points"] = static_cast<double>(points);
}

void Open(benchmark::State& state) {
  const std::string& path = Files().paths[state.range(0)];
  std::size_t lines = 0;
  for (auto _ : state) {
    Drawing drawing;
    std::string error;
    if (!ReadDrawingFile(path, drawing, error)) state.SkipWithError(error.c_str());
    // As the importer does: the preview drawn on its layer while the lines are written.
    LineList gcode;
    MachineCanvas::Layer layers[3];
    const std::vector<MachineSurface*> parts = {&layers[0], &layers[1], &layers[2]};
    std::thread drawer([&] { DrawDrawingPreviewInParts(drawing, parts); });
    WriteDrawingLines(drawing, JobSpeeds{}, GcodeForm::kPowerOwnLine, gcode);
    drawer.join();
    lines = gcode.Count();
  }
  state.counters["lines"] = static_cast<double>(lines);
}

const Drawing& ReadOnce(int i) {
  static Drawing drawings[2];
  if (drawings[i].paths.empty()) {
    std::string error;
    ReadDrawingFile(Files().paths[i], drawings[i], error);
  }
  return drawings[i];
}
void LinesOnly(benchmark::State& state) {
  const Drawing& drawing = ReadOnce(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    LineList gcode;
    WriteDrawingLines(drawing, JobSpeeds{}, GcodeForm::kPowerOwnLine, gcode);
  }
}
void PreviewOnly(benchmark::State& state) {
  const Drawing& drawing = ReadOnce(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MachineCanvas::Layer layer;
    DrawDrawingPreview(drawing, layer, {0, drawing.paths.size()});
  }
}
BENCHMARK(LinesOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PreviewOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSvg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
  for (const char* size : {"/0", "/1"}) {
    bench::ReportRatio(std::string("ReadSvg") + size, std::string("EngineFloor") + size);
    bench::ReportRatio(std::string("Open") + size, std::string("EngineFloor") + size);
  }
  return true;
}();

}  // namespace
}  // namespace lumacut
