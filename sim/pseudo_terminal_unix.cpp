/*
 * Opens a master and slave pair in raw mode and moves bytes through the master end. The slave must
 * be granted and unlocked before it is opened, and a failure at any step of Open ends in Close,
 * which also serves the destructor and a repeated Open. Reads wait in poll first, so a time-out
 * yields an empty string.
 */
#include "sim/pseudo_terminal_unix.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumacut::sim {

PseudoTerminal::~PseudoTerminal() { Close(); }

bool PseudoTerminal::Open(std::string* error) {
  Close();
  auto fail = [&](const char* what) {
    // Built before Close, whose own calls could change errno.
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    Close();
    return false;
  };
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_fd_ < 0) return fail("posix_openpt");
  if (grantpt(master_fd_) != 0) return fail("grantpt");
  if (unlockpt(master_fd_) != 0) return fail("unlockpt");
  const char* name = ptsname(master_fd_);
  if (!name) return fail("ptsname");
  device_path_ = name;
  keep_slave_fd_ = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY);
  if (keep_slave_fd_ < 0) return fail("open slave");
  termios raw{};
  if (tcgetattr(keep_slave_fd_, &raw) != 0) return fail("tcgetattr");
  // Otherwise the terminal would echo bytes, translate line ends and hold input until a line is
  // complete.
  cfmakeraw(&raw);
  if (tcsetattr(keep_slave_fd_, TCSANOW, &raw) != 0) return fail("tcsetattr");
  return true;
}

void PseudoTerminal::Close() {
  if (keep_slave_fd_ >= 0) ::close(keep_slave_fd_);
  if (master_fd_ >= 0) ::close(master_fd_);
  // Reset so that a second Close cannot hit a descriptor number reused since.
  keep_slave_fd_ = -1;
  master_fd_ = -1;
}

bool PseudoTerminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A non-blocking master is full: wait up to 100 ms for room, then retry, with no overall
      // limit.
      if (errno == EAGAIN) {
        pollfd p{master_fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string PseudoTerminal::Read(std::chrono::milliseconds timeout) {
  std::string out;
  pollfd p{master_fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0 || !(p.revents & POLLIN)) return out;
  char buffer[4096];
  ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
  if (n > 0) out.assign(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string PseudoTerminal::ReadExactly(std::size_t count, std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One Read takes up to 4096 bytes, so the result may exceed `count`: with 5 asked and 8 waiting,
  // all 8 come back.
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    out += Read(left);
  }
  return out;
}

}  // namespace lumacut::sim
