// What a wait costs: the process's processor time while the link waits, against the bound of 2 %
// of one core (a wait that spins on the message pump uses 100 %). Measured with std::clock(),
// which counts the processor time of the whole process on every platform.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "tests/doubles/memory_serial_device.h"
#if defined(Q_OS_UNIX)
#include "pty_link_unix.h"
#include "sim/pseudo_terminal_unix.h"
#endif

namespace lumacut {
namespace {

constexpr double kBoundPercent = 2.0;

template <typename Wait>
void MeasureCpu(benchmark::State& state, const char* what, Wait wait) {
  for (auto _ : state) {
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    wait();
    const double cpu_s = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double percent = 100.0 * cpu_s / wall_s;
    state.counters["cpu_percent"] = percent;
    state.counters["ratio_to_2pct"] = percent / kBoundPercent;
    std::printf(
        "%s: %.3f s wall, %.4f s processor = %.3f %% of one core, %.3f x the %.0f %% bound\n", what,
        wall_s, cpu_s, percent, percent / kBoundPercent, kBoundPercent);
  }
}

void BM_WaitMs3000(benchmark::State& state) {
  LineList log;
  GrblCom com(log, std::make_unique<MemorySerialDevice>());
  com.PumpMessages = true;
  MeasureCpu(state, "WaitMs(3000)", [&] { com.WaitMs(3000); });
}
BENCHMARK(BM_WaitMs3000)->Iterations(1)->Unit(benchmark::kMillisecond);

#if defined(Q_OS_UNIX)
void BM_ReadLineTimed1000SilentPeer(benchmark::State& state) {
  sim::PseudoTerminal peer;
  LineList log;
  GrblCom com(log);
  if (!bench::OpenLinkOnPseudoTerminal(state, peer, com)) return;
  std::string reply;
  MeasureCpu(state, "ReadLineTimed(1000), silent peer", [&] { com.ReadLineTimed(1000, reply); });
  if (reply != kTimeoutReply) state.SkipWithError("the silent peer was not silent");
}
BENCHMARK(BM_ReadLineTimed1000SilentPeer)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace lumacut
