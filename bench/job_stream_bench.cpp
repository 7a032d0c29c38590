// Streaming a job to the emulator over a pseudo-terminal paced like a 115200-baud line (ten bits
// a byte each way; "ok" as soon as a line is taken, motion instant). References, measured in the
// same run over the same peer: a minimal client that writes a line and blocks in poll() until
// its reply (the floor), which the streamer should reach to 95 %; and the streamer with an empty
// machine log, which a log of a million lines should not slow by more than 5 %. The processor time
// of the program during the stream (std::clock; the emulator runs in a child process) should stay
// under 10 % of one core.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <chrono>
#include <cstdio>
#include <ctime>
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

using Clock = std::chrono::steady_clock;
constexpr int kJobLines = 20'000;
constexpr std::size_t kFullLog = 1'000'000;

sim::PtyServerOptions PacedController() {
  sim::PtyServerOptions options;
  options.bytes_per_second = 11520;
  options.emulator.instant_motion = true;
  options.emulator.start_banner = false;
  options.emulator.record_lines = false;
  return options;
}

// Lines of the length a converted plot has.
LineList JobLines() {
  LineList job;
  job.Append("G1 F3000");
  for (int i = 1; i < kJobLines; ++i) {
    const int x = i % 1500;
    job.Append("G1 X" + std::to_string(x / 10) + "." + std::to_string(x % 10) + "00 Y0" +
               std::to_string(i % 100) + ".500");
  }
  return job;
}

struct Measure {
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
  void Report(benchmark::State& state, const char* what, int lines) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
    const double cpu_seconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = lines / seconds;
    state.counters["cpu_percent"] = 100.0 * cpu_seconds / seconds;
    std::printf("%s: %d lines in %.2f s, %.1f lines/s, processor %.1f %% of one core\n", what,
                lines, seconds, lines / seconds, 100.0 * cpu_seconds / seconds);
  }
};

void BM_SendAndWaitFloor(benchmark::State& state) {
  bench::ForkedEmulator peer(PacedController());
  bench::RawLineClient client(peer.DevicePath());
  if (peer.DevicePath().empty() || !client.IsOpen()) {
    state.SkipWithError("no emulator");
    return;
  }
  const LineList job = JobLines();
  for (auto _ : state) {
    const Measure measure;
    std::string line;
    for (std::size_t i = 0; i < job.Count(); ++i) {
      line.assign(job.At(i));
      line.push_back('\r');
      if (!client.SendAndWait(line)) {
        state.SkipWithError("the reply did not arrive");
        return;
      }
    }
    measure.Report(state, "send-and-wait floor", kJobLines);
  }
}

void StreamJob(benchmark::State& state, std::size_t log_lines) {
  bench::ForkedEmulator peer(PacedController());
  LineList log;
  GrblCom com(log);
  if (peer.DevicePath().empty() || !com.PortOpen(QString::fromStdString(peer.DevicePath()))) {
    state.SkipWithError("no emulator");
    return;
  }
  com.PortConfigure();
  com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
  struct : StatusDisplay {
    void ShowMachineCaptions(const QString&, const QString&) override {}
    void ShowWorkCaptions(const QString&, const QString&) override {}
  } display;
  StatusPoller poller(com, log, display);
  NullProgress progress;
  JobStreamer streamer(com, poller, log, progress);
  const LineList job = JobLines();
  for (auto _ : state) {
    state.PauseTiming();
    log.Clear();
    for (std::size_t i = 0; i < log_lines; ++i) log.Append("G1 X12.300 Y045.500");
    for (std::size_t i = 0; i < job.Count(); ++i) streamer.QueueLine(job.At(i));
    state.ResumeTiming();
    const Measure measure;
    streamer.StreamQueue();
    measure.Report(state, log_lines ? "streamer, log of 1,000,000 lines" : "streamer", kJobLines);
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
