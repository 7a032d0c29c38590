/*
 * Hands bytes given to Feed out again through ReadByte in the order they came, and keeps each
 * Write with its time. The input mutex guards the queue between a feeding thread and one asleep in
 * WaitForData. Open must succeed first; until then reads, writes and feeds do nothing.
 */
#include "tests/doubles/memory_serial_device.h"

#include <algorithm>

namespace lumacut {

bool MemorySerialDevice::Open(const QString& path) {
  if (fail_open_ || path.isEmpty()) return false;
  opened_path_ = path;
  std::lock_guard<std::mutex> lock(input_mutex_);
  open_ = true;
  return true;
}

bool MemorySerialDevice::Configure() { return open_ && !fail_configure_; }

void MemorySerialDevice::Close() {
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    open_ = false;
    input_.clear();
  }
  input_changed_.notify_all();
}

std::int64_t MemorySerialDevice::BytesWaiting() {
  std::lock_guard<std::mutex> lock(input_mutex_);
  return static_cast<std::int64_t>(input_.size());
}

bool MemorySerialDevice::ReadByte(std::uint8_t& byte) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  if (!open_ || input_.empty()) return false;
  byte = input_.front();
  input_.pop_front();
  return true;
}

bool MemorySerialDevice::Write(std::string_view bytes) {
  if (!open_) return false;
  writes_.push_back({std::chrono::steady_clock::now(), std::string(bytes)});
  // No lock is held here, so the responder may call Feed, which takes the input mutex.
  if (responder_) responder_(bytes);
  return true;
}

bool MemorySerialDevice::ClearInput() {
  std::lock_guard<std::mutex> lock(input_mutex_);
  if (!open_) return false;
  input_.clear();
  ++clear_count_;
  return true;
}

bool MemorySerialDevice::WaitForData(int milliseconds) {
  std::unique_lock<std::mutex> lock(input_mutex_);
  // A negative time counts as zero. Close ends the wait too, and the result is then false.
  input_changed_.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                          [this] { return !open_ || !input_.empty(); });
  return open_ && !input_.empty();
}

void MemorySerialDevice::Feed(std::string_view bytes) {
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    if (!open_) return;
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  input_changed_.notify_all();
  // Sent after the lock is released: a directly connected slot may call ReadByte, which takes the
  // same mutex.
  emit DataArrived();
}

void MemorySerialDevice::Vanish(const QString& error_text) {
  if (!open_) return;
  // Closing first means slots find the port shut and unread bytes gone; a second Vanish sends
  // nothing.
  Close();
  emit Vanished(error_text);
}

std::string MemorySerialDevice::WrittenBytes() const {
  std::string all;
  for (const auto& write : writes_) all += write.bytes;
  return all;
}

}  // namespace lumacut
