// "Open HPGL" and "Open Bitmap" as the operator sees them: each measurement in a fresh window
// process (cold), offscreen and under a real X server (the "xcb" cases need one: run the program
// under xvfb-run; without a display they are skipped). Each child reports
//  - open_ms: from the click to the G-code page shown with the new job, the preview drawn;
//  - longest_gap_ms: the longest time a 1 ms timer waited during the open, that is the longest
//    freeze of the window's event loop;
//  - open_peak_MB: the peak resident memory of the open itself (the high-water mark is started
//    again just before the click), and open_growth_MB, that peak less what was resident before.
// Goals: Open HPGL of 1M commands under 250 ms; Open Bitmap 1500 x 2100 under 400 ms under X; the
// longest gap under 50 ms at any size. Each figure is printed with its ratio to its goal.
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
  const bool bitmap = args[0] == QLatin1String("bitmap");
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
  if (bitmap) {
    form.Button8Click();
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
  QString Plot(int commands) {
    const QString path = dir.filePath(QStringLiteral("plot%1.plt").arg(commands));
    if (!QFile::exists(path)) {
      const std::string bytes = bench::PlotBytes(commands);
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    return path;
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

void OpenInFreshProcess(benchmark::State& state, const QString& kind, const QString& platform,
                        const QString& path, const char* what, double open_goal_ms) {
  auto values = bench::RunChildPerIteration(state, QStringLiteral("open"), {kind, path}, platform,
                                            {"open_ms", "gap_ms", "peak_MB", "growth_MB", "lines"},
                                            "open_ms", 1e-3);
  if (values.empty()) return;
  using bench::Median;
  const double open_ms = Median(values["open_ms"]), gap_ms = Median(values["gap_ms"]),
               peak_mb = Median(values["peak_MB"]), growth_mb = Median(values["growth_MB"]);
  state.counters["open_ms"] = open_ms;
  state.counters["longest_gap_ms"] = gap_ms;
  state.counters["open_peak_MB"] = peak_mb;
  state.counters["open_growth_MB"] = growth_mb;
  state.counters["lines"] = Median(values["lines"]);
  std::printf(
      "%s (%s, fresh process): median open %.1f ms, ratio to the %.0f ms goal %.2f; "
      "longest event-loop gap %.1f ms, ratio to the %.0f ms goal %.2f; open's peak "
      "resident %.1f MB (%.1f MB above the window before it)\n",
      what, platform.toLatin1().constData(), open_ms, open_goal_ms, open_ms / open_goal_ms, gap_ms,
      kGapGoalMs, gap_ms / kGapGoalMs, peak_mb, growth_mb);
}

void OpenHpgl(benchmark::State& state, const char* platform) {
  const int commands = static_cast<int>(state.range(0));
  const std::string what = "Open HPGL " + std::to_string(commands / 1000000) + "M commands";
  OpenInFreshProcess(state, QStringLiteral("hpgl"), QString::fromLatin1(platform),
                     Files().Plot(commands), what.c_str(), kOpenHpglGoalMs * (commands / 1e6));
}

void OpenBitmap(benchmark::State& state, const char* platform) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::string what =
      "Open Bitmap " + std::to_string(width) + " x " + std::to_string(height) + " dithered";
  OpenInFreshProcess(state, QStringLiteral("bitmap"), QString::fromLatin1(platform),
                     Files().Picture(width, height), what.c_str(),
                     kOpenBitmapGoalMs * (width * double(height)) / (1500.0 * 2100.0));
}

// Five fresh processes for each case, offscreen and under X.
const bool kRegistered = [] {
  for (const char* platform : {"offscreen", "xcb"}) {
    const std::string suffix = std::string("/") + platform;
    benchmark::RegisterBenchmark(("OpenHpgl" + suffix).c_str(), OpenHpgl, platform)
        ->Arg(1'000'000)
        ->Arg(3'000'000)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("OpenBitmap" + suffix).c_str(), OpenBitmap, platform)
        ->Args({1500, 2100})
        ->Args({4000, 2000})
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace lumacut
