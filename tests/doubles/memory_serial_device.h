#pragma once
// A serial device in memory, for tests that need no real port: the test (or an emulator it
// drives) feeds the received bytes and sees every write with the moment it was made. Feed may
// come from another thread; it ends a WaitForData at once.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial_device.h"

namespace lumacut {

class MemorySerialDevice final : public SerialDevice {
  Q_OBJECT
 public:
  struct WriteRecord {
    std::chrono::steady_clock::time_point when;
    std::string bytes;
  };

  using SerialDevice::SerialDevice;

  bool Open(const QString& path) override;
  bool Configure() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  std::int64_t BytesWaiting() override;
  bool ReadByte(std::uint8_t& byte) override;
  bool Write(std::string_view bytes) override;
  bool ClearInput() override;
  // Blocks until bytes are fed, the device closes or the time is up.
  bool WaitForData(int milliseconds) override;

  // Bytes from the peer; DataArrived follows at once.
  void Feed(std::string_view bytes);
  // The device disappears as an unplugged adapter would.
  void Vanish(const QString& error_text);

  // Called with each write, after it was recorded: a peer that answers at once.
  void SetResponder(std::function<void(std::string_view)> responder) {
    responder_ = std::move(responder);
  }
  void FailOpen(bool fail) { fail_open_ = fail; }
  void FailConfigure(bool fail) { fail_configure_ = fail; }

  const QString& OpenedPath() const { return opened_path_; }
  const std::vector<WriteRecord>& Writes() const { return writes_; }
  std::string WrittenBytes() const;
  int ClearCount() const { return clear_count_; }

 private:
  bool open_ = false;
  bool fail_open_ = false;
  bool fail_configure_ = false;
  QString opened_path_;
  mutable std::mutex input_mutex_;
  std::condition_variable input_changed_;
  std::deque<std::uint8_t> input_;  // guarded by input_mutex_, as is open_ while waiting
  std::vector<WriteRecord> writes_;
  std::function<void(std::string_view)> responder_;
  int clear_count_ = 0;
};

}  // namespace lumacut
