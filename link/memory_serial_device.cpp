#include "link/memory_serial_device.h"

#include <thread>

namespace lumacut {

bool MemorySerialDevice::Open(const QString& path) {
  if (fail_open_ || path.isEmpty()) return false;
  opened_path_ = path;
  open_ = true;
  return true;
}

bool MemorySerialDevice::Configure() { return open_ && !fail_configure_; }

void MemorySerialDevice::Close() {
  open_ = false;
  input_.clear();
}

bool MemorySerialDevice::ReadByte(std::uint8_t& byte) {
  if (!open_ || input_.empty()) return false;
  byte = input_.front();
  input_.pop_front();
  return true;
}

bool MemorySerialDevice::Write(std::string_view bytes) {
  if (!open_) return false;
  // The record goes in before the responder runs, so a responder that looks at the writes finds
  // this one already there.
  writes_.push_back({std::chrono::steady_clock::now(), std::string(bytes)});
  if (responder_) responder_(bytes);
  return true;
}

bool MemorySerialDevice::ClearInput() {
  if (!open_) return false;
  input_.clear();
  ++clear_count_;
  return true;
}

bool MemorySerialDevice::WaitForData(int milliseconds) {
  if (!open_) return false;
  if (input_.empty() && milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return !input_.empty();
}

void MemorySerialDevice::Feed(std::string_view bytes) {
  if (!open_) return;
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  emit DataArrived();
}

void MemorySerialDevice::Vanish(const QString& error_text) {
  if (!open_) return;
  // Closed before the signal, so a slot already sees a closed device with no input left.
  Close();
  emit Vanished(error_text);
}

std::string MemorySerialDevice::WrittenBytes() const {
  std::string all;
  for (const auto& write : writes_) all += write.bytes;
  return all;
}

}  // namespace lumacut
