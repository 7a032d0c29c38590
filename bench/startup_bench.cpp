// Start-up: from launching the program to its window's first paint, under the platform the
// benchmark runs on (offscreen by default, or a real X server under xvfb-run). The window must
// be shown within 300 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace {

void StartupToFirstPaint(benchmark::State& state) {
  const QString program = QStringLiteral(LUMACUT_APP_EXE);
  for (auto _ : state) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("--startup-probe")});
    bool shown = false;
    while (!shown && process.waitForReadyRead(10000)) {
      shown = process.readAllStandardOutput().contains("shown");
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    process.waitForFinished(5000);
    if (!shown) state.SkipWithError("the window never reported its first paint");
  }
}
BENCHMARK(StartupToFirstPaint)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
