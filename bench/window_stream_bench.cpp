// Streaming a job through the real window in its own look, as the operator does: "Open Comport"
// on the paced emulator, the job on the G-code page, "Run Gcode", with the "Machine Log" page
// showing and then the "Overview" page. Run it under a real X server to see what a user sees:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/window_stream_bench
// References, in the same run over the same peer: the send-and-wait floor for lines/s, and the
// window's processor time (std::clock; the emulator runs in a child process) during the stream,
// under 5 % of one core with the log showing, under 3 % with the overview, printed against the
// floor's own (which pays the pseudo-terminal's wake-ups too) as well.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QApplication>
#include <QTabWidget>
#include <cstdio>

#include "app/carbon_style.h"
#include "app/unit1.h"
#include "bench_support.h"
#include "control/job_stream.h"
#include "paced_peer_unix.h"

namespace lumacut {
namespace {

constexpr int kJobLines = 5'000;
constexpr int kOverviewPage = 0;
constexpr int kMachineLogPage = 4;

void BM_SendAndWaitFloor(benchmark::State& state) {
  bench::MeasureSendAndWaitFloor(state, bench::PlotLikeJob(kJobLines));
}

void StreamThroughWindow(benchmark::State& state, int page) {
  bench::ForkedEmulator peer(bench::PacedController());
  if (peer.DevicePath().empty()) {
    state.SkipWithError("no emulator");
    return;
  }
  // The look the program starts with: the style sheet makes every paint dearer.
  ApplyCarbonStyle(*qApp);
  TForm1 form({QString::fromStdString(peer.DevicePath())});
  QStringList boxes;
  form.prompts().show_box = [&boxes](QMessageBox::Icon, const QString&, const QString& text) {
    boxes.push_back(text);
  };
  form.show();
  QApplication::processEvents();
  form.Button1Click();  // "Open Comport": the start-up wait and the settings listing
  if (!form.Link().LinkOpen) {
    state.SkipWithError("the window did not connect");
    return;
  }
  form.PageControl1->setCurrentIndex(page);
  const std::size_t streamed = kJobLines + std::size(JobStreamer::kClosingLines);
  for (auto _ : state) {
    form.Memo2Lines().ReplaceWith(bench::PlotLikeJob(kJobLines));
    form.Memo1Lines().Clear();
    QApplication::processEvents();
    const bench::StreamMeasure measure;
    form.Button19Click();  // "Run Gcode"
    measure.Report(state, page == kOverviewPage ? "window, Overview" : "window, Machine Log",
                   streamed);
    if (!boxes.isEmpty() || form.Memo1Lines().Count() < streamed) {
      state.SkipWithError("the job did not stream");
      return;
    }
  }
}

void BM_WindowStreamMachineLog(benchmark::State& state) {
  StreamThroughWindow(state, kMachineLogPage);
}
void BM_WindowStreamOverview(benchmark::State& state) { StreamThroughWindow(state, kOverviewPage); }

BENCHMARK(BM_SendAndWaitFloor)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WindowStreamMachineLog)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WindowStreamOverview)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

const bool registered = [] {
  bench::ReportRatio("BM_WindowStreamMachineLog", "BM_SendAndWaitFloor");
  bench::ReportRatio("BM_WindowStreamOverview", "BM_SendAndWaitFloor");
  return true;
}();

}  // namespace
}  // namespace lumacut
#endif
