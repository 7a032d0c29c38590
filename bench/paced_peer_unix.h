#pragma once
// The Unix side of the streaming benchmarks: the emulator served on a pseudo-terminal from a
// child process, so that the processor time the benchmark reads with std::clock is the
// program's own and not the emulator's, with a clock in the child that times a job from its
// first line to the machine idle again; and the least a client can do per line on that
// terminal, the floor of the measurement.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <signal.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "control/job_stream.h"
#include "control/status_poll.h"
#include "link/grbl_com.h"
#include "sim/pty_emulator_server_unix.h"
#include "tests/doubles/displays.h"

namespace lumacut::bench {

// A 115200-baud line carries 11520 bytes a second each way (ten bits a byte).
inline constexpr double kWireBytesPerSecond = 11520;
// What the emulator answers to every line of a job.
inline constexpr std::string_view kOkReply = "ok\r\n";

// The controller of the streaming benchmarks: paced like the wire, "ok" as soon as a line is
// taken, motion instant. It stands for a controller on its own hardware, which answers the
// moment a line's end is in: so its thread spins through the last 100 us before each deadline
// rather than answer one wake-up of this machine late (a bounded spin, fine for a benchmark).
inline sim::PtyServerOptions PacedController() {
  sim::PtyServerOptions options;
  options.bytes_per_second = kWireBytesPerSecond;
  options.deadline_spin = std::chrono::microseconds(100);
  options.emulator.instant_motion = true;
  options.emulator.start_banner = false;
  options.emulator.record_lines = false;
  return options;
}

// `count` lines of the length a converted plot has.
inline LineList PlotLikeJob(int count) {
  LineList job;
  job.Append("G1 F3000");
  for (int i = 1; i < count; ++i) {
    const int x = i % 1500;
    job.Append("G1 X" + std::to_string(x / 10) + "." + std::to_string(x % 10) + "00 Y0" +
               std::to_string(i % 100) + ".500");
  }
  return job;
}

// The seconds the wire needs for the job sent one line at a time: each line with its CR, then
// its reply, one after the other.
inline double WireSeconds(const LineList& job) {
  const double bytes = static_cast<double>(job.TextBytes() + job.Count() * (1 + kOkReply.size()));
  return bytes / kWireBytesPerSecond;
}

// Wall time and the process's processor time from its construction to Report.
struct StreamMeasure {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  void Report(benchmark::State& state, const char* what, std::size_t lines) const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpu_seconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    const double rate = static_cast<double>(lines) / seconds;
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = rate;
    state.counters["cpu_percent"] = 100.0 * cpu_seconds / seconds;
    std::printf("%s: %zu lines in %.2f s, %.1f lines/s, processor %.1f %% of one core\n", what,
                lines, seconds, rate, 100.0 * cpu_seconds / seconds);
  }
};

class ForkedEmulator {
 public:
  // `setup` runs in the child once the server serves (settings a job needs, say).
  explicit ForkedEmulator(const sim::PtyServerOptions& options,
                          const std::function<void(sim::PtyEmulatorServer&)>& setup = {}) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      sim::PtyEmulatorServer server(options);
      const bool started = server.Start();
      if (started && setup) setup(server);
      const std::string path = started ? server.DevicePath() + "\n" : "\n";
      (void)!write(from_child[1], path.data(), path.size());
      // Serves and times jobs until the parent closes its end of the pipe.
      std::string command;
      while (ReadLine(to_child[0], command)) TimeJob(server, command, from_child[1]);
      server.Stop();
      _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    stop_fd_ = to_child[1];
    answer_fd_ = from_child[0];
    std::string path;
    if (ReadLine(answer_fd_, path)) path_ = path;
  }
  ~ForkedEmulator() {
    // A clock still waiting for a job that never ended would keep the child.
    if (timing_ && pid_ > 0) kill(pid_, SIGKILL);
    if (stop_fd_ >= 0) close(stop_fd_);
    if (answer_fd_ >= 0) close(answer_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  ForkedEmulator(const ForkedEmulator&) = delete;
  ForkedEmulator& operator=(const ForkedEmulator&) = delete;

  // Empty when the child could not serve.
  const std::string& DevicePath() const { return path_; }

  // Starts the job clock: it runs from the next command line that arrives until `lines` lines
  // have arrived and the machine is idle again with nothing planned or unanswered, for at most
  // `limit`. Returns once the child has armed it.
  bool StartJobClock(std::size_t lines, std::chrono::seconds limit) {
    const std::string command = std::to_string(lines) + " " + std::to_string(limit.count()) + "\n";
    std::string armed;
    timing_ =
        write(stop_fd_, command.data(), command.size()) == static_cast<ssize_t>(command.size()) &&
        ReadLine(answer_fd_, armed);
    return timing_;
  }
  // The job's seconds once the clock has stopped (a negative value when the job did not end
  // within the limit); nothing while it runs. Does not wait.
  std::optional<double> JobClockReading() {
    pollfd ready{answer_fd_, POLLIN, 0};
    if (!timing_ || poll(&ready, 1, 0) <= 0) return std::nullopt;
    std::string reading;
    timing_ = false;
    return ReadLine(answer_fd_, reading) ? std::stod(reading) : -1.0;
  }

 private:
  static bool ReadLine(int fd, std::string& line) {
    line.clear();
    char byte = 0;
    while (read(fd, &byte, 1) == 1) {
      if (byte == '\n') return true;
      line.push_back(byte);
    }
    return false;
  }
  static void TimeJob(sim::PtyEmulatorServer& server, const std::string& command, int answer_fd) {
    std::size_t lines = 0;
    long limit_s = 0;
    if (std::sscanf(command.c_str(), "%zu %ld", &lines, &limit_s) != 2) return;
    const auto limit = std::chrono::seconds(limit_s);
    const std::size_t before =
        server.WithEmulator([](const sim::GrblEmulator& e) { return e.LineCount(); });
    (void)!write(answer_fd, "armed\n", 6);
    bool ended =
        server.WaitFor([&](const sim::GrblEmulator& e) { return e.LineCount() > before; }, limit);
    const auto first = sim::Clock::now();
    ended = ended && server.WaitFor(
                         [&](const sim::GrblEmulator& e) {
                           return e.LineCount() >= before + lines &&
                                  e.State() == sim::MachineState::kIdle && e.PlannedBlocks() == 0 &&
                                  e.UnansweredLines() == 0;
                         },
                         limit);
    const double seconds =
        ended ? std::chrono::duration<double>(sim::Clock::now() - first).count() : -1.0;
    const std::string reading = std::to_string(seconds) + "\n";
    (void)!write(answer_fd, reading.data(), reading.size());
  }

  pid_t pid_ = -1;
  int stop_fd_ = -1;
  int answer_fd_ = -1;
  bool timing_ = false;
  std::string path_;
};

// Writes a line and blocks in poll() until its reply line is in: no event loop, no buffering.
class RawLineClient {
 public:
  explicit RawLineClient(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios raw{};
    if (fd_ >= 0 && tcgetattr(fd_, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(fd_, TCSANOW, &raw);
    }
  }
  ~RawLineClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawLineClient(const RawLineClient&) = delete;
  RawLineClient& operator=(const RawLineClient&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // False when no reply came within a second.
  bool SendAndWait(std::string_view line) {
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 1000) <= 0) return false;
      char bytes[64];
      const ssize_t got = read(fd_, bytes, sizeof bytes);
      if (got <= 0) return false;
      if (std::string_view(bytes, static_cast<std::size_t>(got)).find('\n') !=
          std::string_view::npos)
        return true;
    }
  }

 private:
  int fd_ = -1;
};

// Sends every line of `job` with RawLineClient; false (the benchmark skipped) when a reply
// stays away.
inline bool SendAndWaitEach(benchmark::State& state, RawLineClient& client, const LineList& job) {
  std::string line;
  for (std::size_t i = 0; i < job.Count(); ++i) {
    line.assign(job.At(i));
    line.push_back('\r');
    if (!client.SendAndWait(line)) {
      state.SkipWithError("the reply did not arrive");
      return false;
    }
  }
  return true;
}

// The seconds a line spends in the pseudo-terminal and the two processes' wake-ups, with no
// pacing at all: what the paced floor needs above the wire's time.
inline double UnpacedRoundTripSeconds(benchmark::State& state, const LineList& job) {
  sim::PtyServerOptions options = PacedController();
  options.bytes_per_second = 0;
  ForkedEmulator peer(options);
  RawLineClient client(peer.DevicePath());
  if (peer.DevicePath().empty() || !client.IsOpen()) return 0;
  const auto start = std::chrono::steady_clock::now();
  if (!SendAndWaitEach(state, client, job)) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(job.Count());
}

// The floor: each line of `job` written and its reply awaited by RawLineClient. It also prints
// its rate against the wire's, which it should reach within 5 %, and against the wire's with
// the pseudo-terminal's own round trip added.
inline void MeasureSendAndWaitFloor(benchmark::State& state, const LineList& job) {
  const double round_trip = UnpacedRoundTripSeconds(state, job);
  ForkedEmulator peer(PacedController());
  RawLineClient client(peer.DevicePath());
  if (peer.DevicePath().empty() || !client.IsOpen()) {
    state.SkipWithError("no emulator");
    return;
  }
  const double lines = static_cast<double>(job.Count());
  const double wire_rate = lines / WireSeconds(job);
  const double wire_and_trip_rate = lines / (WireSeconds(job) + round_trip * lines);
  for (auto _ : state) {
    const StreamMeasure measure;
    if (!SendAndWaitEach(state, client, job)) return;
    measure.Report(state, "send-and-wait floor", job.Count());
    const double rate = state.counters["lines_per_s"];
    state.counters["wire_lines_per_s"] = wire_rate;
    state.counters["ratio_to_wire"] = rate / wire_rate;
    std::printf(
        "  the wire allows %.1f lines/s: floor / wire = %.3f\n"
        "  unpaced, a line's round trip takes %.0f us; wire + round trip allow %.1f lines/s: "
        "floor / that = %.3f\n",
        wire_rate, rate / wire_rate, round_trip * 1e6, wire_and_trip_rate,
        rate / wire_and_trip_rate);
  }
}

// The program's streaming side as the window puts it together, without a display: the machine
// log, the link, the status poll and the streamer, on the port at `device_path`.
struct StreamerOnLink {
  // False when the port would not open: the benchmark is to be skipped.
  bool Open(const std::string& device_path) {
    if (device_path.empty() || !com.PortOpen(QString::fromStdString(device_path))) return false;
    com.PortConfigure();
    com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
    return true;
  }
  LineList log;
  GrblCom com{log};
  test::NullDisplay display;
  StatusPoller poller{com, log, display};
  NullProgress progress;
  JobStreamer streamer{com, poller, log, progress};
};

}  // namespace lumacut::bench
