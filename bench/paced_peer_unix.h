#pragma once
// The Unix side of the streaming benchmark: the emulator served on a pseudo-terminal from a
// child process, so that the processor time the benchmark reads with std::clock is the
// program's own and not the emulator's; and the least a client can do per line on that
// terminal, the floor of the measurement.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "sim/pty_emulator_server_unix.h"

namespace lumacut::bench {

class ForkedEmulator {
 public:
  explicit ForkedEmulator(const sim::PtyServerOptions& options) {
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
      const std::string path = server.Start() ? server.DevicePath() + "\n" : "\n";
      (void)!write(from_child[1], path.data(), path.size());
      // Serves until the parent closes its end of the pipe.
      char byte = 0;
      while (read(to_child[0], &byte, 1) > 0) {
      }
      server.Stop();
      _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    stop_fd_ = to_child[1];
    char byte = 0;
    while (read(from_child[0], &byte, 1) == 1 && byte != '\n') path_.push_back(byte);
    close(from_child[0]);
  }
  ~ForkedEmulator() {
    if (stop_fd_ >= 0) close(stop_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  ForkedEmulator(const ForkedEmulator&) = delete;
  ForkedEmulator& operator=(const ForkedEmulator&) = delete;

  // Empty when the child could not serve.
  const std::string& DevicePath() const { return path_; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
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
