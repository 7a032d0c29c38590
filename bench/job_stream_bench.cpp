// Streaming a job to the emulator over a pseudo-terminal paced like a 115200-baud line (ten bits
// a byte each way; "ok" as soon as a line is taken, motion instant). References, measured in the
// same run over the same peer: a minimal client that writes a line and blocks in poll() until
// its reply (the floor), which runs within 5 % of the wire's own rate and which the streamer
// should reach to 95 %; and the streamer with an empty machine log, which a log of a million
// lines should not slow by more than 5 %. The processor time of the program during the stream
// (std::clock; the emulator runs in a child process) should stay under 10 % of one core.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <cstdio>
#include <string>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "bench_support.h"
#include "control/job_stream.h"
#include "control/status_poll.h"
#include "link/grbl_com.h"
#include "paced_peer_unix.h"

namespace lumacut {
namespace {

constexpr int kJobLines = 20'000;
constexpr std::size_t kFullLog = 1'000'000;

void BM_SendAndWaitFloor(benchmark::State& state) {
  bench::MeasureSendAndWaitFloor(state, bench::PlotLikeJob(kJobLines));
}

void StreamJob(benchmark::State& state, std::size_t log_lines) {
  bench::ForkedEmulator peer(bench::PacedController());
  bench::StreamerOnLink side;
  if (!side.Open(peer.DevicePath())) {
    state.SkipWithError("no emulator");
    return;
  }
  LineList& log = side.log;
  JobStreamer& streamer = side.streamer;
  StatusPoller& poller = side.poller;
  const LineList job = bench::PlotLikeJob(kJobLines);
  for (auto _ : state) {
    state.PauseTiming();
    log.Clear();
    for (std::size_t i = 0; i < log_lines; ++i) log.Append("G1 X12.300 Y045.500");
    for (std::size_t i = 0; i < job.Count(); ++i) streamer.QueueLine(job.At(i));
    state.ResumeTiming();
    const bench::StreamMeasure measure;
    streamer.StreamQueue();
    measure.Report(state, log_lines ? "streamer, log of 1,000,000 lines" : "streamer", kJobLines);
    // Against the wire as well, for the floor's own distance from it.
    const double wire_rate = static_cast<double>(job.Count()) / bench::WireSeconds(job);
    state.counters["ratio_to_wire"] = state.counters["lines_per_s"] / wire_rate;
    std::printf("  streamer / wire = %.3f\n", state.counters["lines_per_s"] / wire_rate);
    if (log.Count() != log_lines + kJobLines) {
      for (std::size_t i = log.Count() > 5 ? log.Count() - 5 : 0; i < log.Count(); ++i)
        std::printf("log: %s\n", std::string(log.At(i)).c_str());
      state.SkipWithError("the job did not stream");
    }
    poller.TimerStatus.stop();
  }
}

void BM_JobStream(benchmark::State& state) { StreamJob(state, 0); }
void BM_JobStreamWithFullLog(benchmark::State& state) { StreamJob(state, kFullLog); }

BENCHMARK(BM_SendAndWaitFloor)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_JobStream)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_JobStreamWithFullLog)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

const bool registered = [] {
  bench::ReportRatio("BM_JobStream", "BM_SendAndWaitFloor");
  bench::ReportRatio("BM_JobStreamWithFullLog", "BM_JobStream");
  return true;
}();

}  // namespace
}  // namespace lumacut
#endif
