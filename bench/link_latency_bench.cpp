// How soon a reply reaches the program: from the peer writing the last byte of a line on the
// pseudo-terminal to ReadLineTimed returning that line through the serial port. Reference: a
// median under 1 ms. The peer is a thread of its own, as a real controller is another machine.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "pty_link_unix.h"
#include "sim/pseudo_terminal_unix.h"

namespace lumacut {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kReferenceMs = 1.0;
constexpr int kReplies = 300;

// Writes one line each time it is asked, a little after being asked, and notes the moment.
class PeerThread {
 public:
  explicit PeerThread(sim::PseudoTerminal& pty) : pty_(pty), thread_([this] { Run(); }) {}
  ~PeerThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void AskForLine() {
    {
      std::lock_guard lock(mutex_);
      asked_ = true;
    }
    wake_.notify_one();
  }
  Clock::time_point LastWrite() const { return last_write_.load(); }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return asked_ || stop_; });
      if (stop_) return;
      asked_ = false;
      lock.unlock();
      // Let the reader settle into its wait first.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      last_write_.store(Clock::now());
      pty_.Write("ok\r\n");
      lock.lock();
    }
  }

  sim::PseudoTerminal& pty_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool stop_ = false;
  std::atomic<Clock::time_point> last_write_{};
  std::thread thread_;
};

void BM_ReplyLatencyOverPseudoTerminal(benchmark::State& state) {
  sim::PseudoTerminal pty;
  LineList log;
  GrblCom com(log);
  if (!bench::OpenLinkOnPseudoTerminal(state, pty, com)) return;
  PeerThread peer(pty);
  for (auto _ : state) {
    std::vector<double> latencies;
    latencies.reserve(kReplies);
    std::string reply;
    for (int i = 0; i < kReplies; ++i) {
      peer.AskForLine();
      com.ReadLineTimed(1000, reply);
      const Clock::time_point returned = Clock::now();
      if (reply != "ok") {
        state.SkipWithError("the reply did not arrive");
        return;
      }
      latencies.push_back(
          std::chrono::duration<double, std::milli>(returned - peer.LastWrite()).count());
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p90 = latencies[latencies.size() * 9 / 10];
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = p90;
    state.counters["ratio_to_1ms"] = median / kReferenceMs;
    std::printf(
        "reply latency over %d lines: median %.3f ms, 90th percentile %.3f ms, "
        "%.3f x the %.0f ms reference\n",
        kReplies, median, p90, median / kReferenceMs, kReferenceMs);
  }
}
BENCHMARK(BM_ReplyLatencyOverPseudoTerminal)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumacut
#endif
