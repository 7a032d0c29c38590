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

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/pty_emulator_server_unix.h"

namespace lumacut::bench {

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

}  // namespace lumacut::bench
