// "Open HPGL", "Open GCode", "Open Bitmap" and "Open Drawing" as the operator sees them: each
// measurement in a fresh window process (cold), offscreen and under a real X server (the "xcb"
// cases need one: run the program under xvfb-run; without a display they are skipped). Each child
// reports
//  - open_ms: from the click to the G-code page shown with the new job, the preview drawn;
//  - longest_gap_ms: the longest time a 1 ms timer waited during the open, that is the longest
//    freeze of the window's event loop;
//  - open_peak_MB: the peak resident memory of the open itself (the high-water mark is started
//    again just before the click), and open_growth_MB, that peak less what was resident before.
// Goals: Open HPGL of 1M commands under 250 ms; Open Bitmap 1500 x 2100 under 400 ms under X; the
// longest gap under 50 ms at any size. Each figure is printed with its ratio to its goal; Open
// GCode of 1M lines of moves and arcs also with its ratios to Open HPGL of 1M commands in the same
// run, and a file of huge arcs (radius 1e12 mm, a whole turn each) shows that an arc costs what
// the view can show of it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "bench_fixtures.h"
#include "bench_support.h"

namespace lumacut {
namespace {

constexpr double kOpenHpglGoalMs = 250;
constexpr double kOpenBitmapGoalMs = 400;
constexpr double kGapGoalMs = 50;

// In the child: builds the window, opens the file with the button's handler and prints the
// figures.
int OpenInFreshWindow(const QStringList& args) {
  if (args.size() != 2) return 2;
  const QString kind = args[0];
  const QString path = args[1];
  TForm1 form;
  form.prompts().run_file_dialog = [&path](QFileDialog&) { return path; };
  form.show();
  // Until the window is on the screen and painted.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);

  const bool peak_reset = bench::ResetPeakResident();
  const std::size_t resident_before = bench::ResidentBytes();
  QElapsedTimer clock;
  qint64 last_tick = 0, longest_gap = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest_gap = std::max(longest_gap, now - last_tick);
    last_tick = now;
  });
  probe.start();
  clock.start();
  if (kind == QLatin1String("bitmap")) {
    form.Button8Click();
  } else if (kind == QLatin1String("gcode")) {
    form.BtnOpenGcodeClick();
  } else if (kind == QLatin1String("drawing")) {
    form.BtnOpenDrawingClick();
  } else {
    form.Button18Click();
  }
  form.PageControl1->setCurrentIndex(3);  // the G-code page, shown with the new job
  form.repaint();
  QApplication::processEvents();
  const qint64 end = clock.nsecsElapsed();
  probe.stop();
  longest_gap = std::max(longest_gap, end - last_tick);
  const double peak = peak_reset ? static_cast<double>(bench::PeakResidentBytes()) : 0;
  std::printf("open_ms=%.3f gap_ms=%.3f peak_MB=%.3f growth_MB=%.3f lines=%zu\n", end / 1e6,
              longest_gap / 1e6, peak / 1e6, (peak - static_cast<double>(resident_before)) / 1e6,
              form.Memo2Lines().Count());
  return form.Memo2Lines().Empty() ? 1 : 0;
}

const bool kChild = [] {
  bench::RegisterChild(QStringLiteral("open"), OpenInFreshWindow);
  return true;
}();

struct Inputs {
  QTemporaryDir dir;
  // The file of this name, written by `make` the first time it is asked for.
  QString Text(const QString& name, const std::function<std::string()>& make) {
    const QString path = dir.filePath(name);
    if (!QFile::exists(path)) {
      const std::string bytes = make();
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    return path;
  }
  QString Plot(int commands) {
    return Text(QStringLiteral("plot%1.plt").arg(commands),
                [commands] { return bench::PlotBytes(commands); });
  }
  QString Program(int lines) {
    return Text(QStringLiteral("program%1.nc").arg(lines),
                [lines] { return bench::GcodeBytes(lines); });
  }
  // Whole turns of radius 1e12 mm about centres far off the bed, each from and back to a point
  // on it: the view shows a few millimetres of each.
  QString HugeArcs(int arcs) {
    return Text(QStringLiteral("huge-arcs%1.nc").arg(arcs), [arcs] {
      std::string bytes = "G21 G90 M4 S500 F1200\nG0 X10 Y10\n";
      for (int i = 0; i < arcs; ++i)
        bytes += i % 2 ? "G2 X10 Y10 I1000000000000\n" : "G3 X10 Y10 J-1000000000000\n";
      return bytes;
    });
  }
  QString Drawing(int paths, int segments) {
    return Text(QStringLiteral("drawing%1x%2.svg").arg(paths).arg(segments),
                [paths, segments] { return bench::SvgBytes(paths, segments); });
  }
  QString Picture(int width, int height) {
    const QString path = dir.filePath(QStringLiteral("picture%1x%2.bmp").arg(width).arg(height));
    if (!QFile::exists(path)) bench::DitheredPicture(width, height).save(path, "BMP");
    return path;
  }
};

Inputs& Files() {
  static Inputs inputs;
  return inputs;
}

struct OpenFigures {
  double open_ms = 0, gap_ms = 0;
};

// The figures of Open HPGL by platform and size, for the G-code cases measured after them.
std::map<std::string, OpenFigures>& HpglFigures() {
  static std::map<std::string, OpenFigures> figures;
  return figures;
}

std::string FiguresKey(const char* platform, int size) {
  return std::string(platform) + "/" + std::to_string(size);
}

std::optional<OpenFigures> OpenInFreshProcess(benchmark::State& state, const QString& kind,
                                              const QString& platform, const QString& path,
                                              const char* what, double open_goal_ms) {
  auto values = bench::RunChildPerIteration(state, QStringLiteral("open"), {kind, path}, platform,
                                            {"open_ms", "gap_ms", "peak_MB", "growth_MB", "lines"},
                                            "open_ms", 1e-3);
  if (values.empty()) return std::nullopt;
  using bench::Median;
  const double open_ms = Median(values["open_ms"]), gap_ms = Median(values["gap_ms"]),
               peak_mb = Median(values["peak_MB"]), growth_mb = Median(values["growth_MB"]);
  state.counters["open_ms"] = open_ms;
  state.counters["longest_gap_ms"] = gap_ms;
  state.counters["open_peak_MB"] = peak_mb;
  state.counters["open_growth_MB"] = growth_mb;
  state.counters["lines"] = Median(values["lines"]);
  // A drawing's open has its goal against the SVG engine, measured by svg_drawing_bench.
  char goal[64] = "";
  if (open_goal_ms > 0)
    std::snprintf(goal, sizeof goal, ", ratio to the %.0f ms goal %.2f", open_goal_ms,
                  open_ms / open_goal_ms);
  std::printf(
      "%s (%s, fresh process): median open %.1f ms%s; longest event-loop gap %.1f ms, ratio to "
      "the %.0f ms goal %.2f; open's peak resident %.1f MB (%.1f MB above the window before it)\n",
      what, platform.toLatin1().constData(), open_ms, goal, gap_ms, kGapGoalMs, gap_ms / kGapGoalMs,
      peak_mb, growth_mb);
  return OpenFigures{open_ms, gap_ms};
}

void OpenHpgl(benchmark::State& state, const char* platform) {
  const int commands = static_cast<int>(state.range(0));
  const std::string what = "Open HPGL " + std::to_string(commands / 1000000) + "M commands";
  if (const auto figures = OpenInFreshProcess(state, QStringLiteral("hpgl"),
                                              QString::fromLatin1(platform), Files().Plot(commands),
                                              what.c_str(), kOpenHpglGoalMs * (commands / 1e6)))
    HpglFigures()[FiguresKey(platform, commands)] = *figures;
}

// Held to the goals of a plot of as many commands, and compared with it when it ran before.
void OpenGcode(benchmark::State& state, const char* platform) {
  const int lines = static_cast<int>(state.range(0));
  const std::string what =
      "Open GCode " + std::to_string(lines / 1000000) + "M lines of moves and arcs";
  const auto figures =
      OpenInFreshProcess(state, QStringLiteral("gcode"), QString::fromLatin1(platform),
                         Files().Program(lines), what.c_str(), kOpenHpglGoalMs * (lines / 1e6));
  const auto plot = HpglFigures().find(FiguresKey(platform, lines));
  if (!figures || plot == HpglFigures().end()) return;
  std::printf(
      "%s (%s) against Open HPGL of as many commands: open ratio %.2f (%.1f / %.1f ms), "
      "longest gap ratio %.2f (%.1f / %.1f ms)\n",
      what.c_str(), platform, figures->open_ms / plot->second.open_ms, figures->open_ms,
      plot->second.open_ms, figures->gap_ms / plot->second.gap_ms, figures->gap_ms,
      plot->second.gap_ms);
}

void OpenHugeArcs(benchmark::State& state, const char* platform) {
  const int arcs = static_cast<int>(state.range(0));
  const std::string what = "Open GCode " + std::to_string(arcs) + " arcs of radius 1e12 mm";
  // Held to the goal of a plot of a million commands: far fewer lines, but each a whole turn.
  OpenInFreshProcess(state, QStringLiteral("gcode"), QString::fromLatin1(platform),
                     Files().HugeArcs(arcs), what.c_str(), kOpenHpglGoalMs);
}

void OpenDrawing(benchmark::State& state, const char* platform) {
  const int paths = static_cast<int>(state.range(0)), segments = static_cast<int>(state.range(1));
  const std::string what = "Open Drawing " + std::to_string(paths) + " paths of " +
                           std::to_string(segments) + " segments";
  OpenInFreshProcess(state, QStringLiteral("drawing"), QString::fromLatin1(platform),
                     Files().Drawing(paths, segments), what.c_str(), 0);
}

void OpenBitmap(benchmark::State& state, const char* platform) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::string what =
      "Open Bitmap " + std::to_string(width) + " x " + std::to_string(height) + " dithered";
  OpenInFreshProcess(state, QStringLiteral("bitmap"), QString::fromLatin1(platform),
                     Files().Picture(width, height), what.c_str(),
                     kOpenBitmapGoalMs * (width * double(height)) / (1500.0 * 2100.0));
}

// Five fresh processes for each case, offscreen and under X; each G-code case after the plot of
// as many commands, which it is compared with.
const bool kRegistered = [] {
  for (const char* platform : {"offscreen", "xcb"}) {
    const std::string suffix = std::string("/") + platform;
    auto fresh = [](benchmark::internal::Benchmark* b) {
      b->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    fresh(benchmark::RegisterBenchmark(("OpenHpgl" + suffix).c_str(), OpenHpgl, platform)
              ->Arg(1'000'000)
              ->Arg(3'000'000));
    fresh(benchmark::RegisterBenchmark(("OpenGcode" + suffix).c_str(), OpenGcode, platform)
              ->Arg(1'000'000));
    fresh(
        benchmark::RegisterBenchmark(("OpenGcodeHugeArcs" + suffix).c_str(), OpenHugeArcs, platform)
            ->Arg(100'000));
    fresh(benchmark::RegisterBenchmark(("OpenBitmap" + suffix).c_str(), OpenBitmap, platform)
              ->Args({1500, 2100})
              ->Args({4000, 2000}));
    // The drawings of svg_drawing_bench: 100,000 paths, and 20 MB.
    fresh(benchmark::RegisterBenchmark(("OpenDrawing" + suffix).c_str(), OpenDrawing, platform)
              ->Args({100'000, 3})
              ->Args({12'000, 60}));
    bench::ReportRatio("OpenGcode" + suffix + "/1000000", "OpenHpgl" + suffix + "/1000000");
  }
  return true;
}();

}  // namespace
}  // namespace lumacut
