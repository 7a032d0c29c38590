#pragma once
// The Unix side of a pseudo-terminal pair: this object holds the master end; the program under
// test opens the other end by its device path, as it would open a USB serial adapter. Used by the
// emulator's server and by tests that play the controller's side byte by byte.

#include <chrono>
#include <string>
#include <string_view>

namespace lumacut::sim {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Opens a new pair in raw mode. False with a message on failure.
  bool Open(std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return master_fd_ >= 0; }
  int MasterFd() const { return master_fd_; }
  // The device path of the end the program opens, such as /dev/pts/4.
  const std::string& DevicePath() const { return device_path_; }

  // Writes all bytes to the program's side (blocking until the kernel took them).
  bool Write(std::string_view bytes);
  // Reads what the program wrote, waiting at most `timeout` for the first byte; "" on time-out.
  std::string Read(std::chrono::milliseconds timeout);
  // Reads until `count` bytes arrived or `timeout` passed in total.
  std::string ReadExactly(std::size_t count, std::chrono::milliseconds timeout);

 private:
  int master_fd_ = -1;
  // Kept open so that the pair survives while the program has not opened its end yet, and so
  // that the master does not see a hang-up between two opens of the program's end.
  int keep_slave_fd_ = -1;
  std::string device_path_;
};

}  // namespace lumacut::sim
