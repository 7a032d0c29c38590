#pragma once
// The byte pipe under the link: a serial port in the program, an in-memory peer in fast tests.
// Everything happens on the GUI thread; DataArrived and Vanished are emitted from the event loop
// (or from inside WaitForData).

#include <QObject>
#include <QString>
#include <cstdint>
#include <string_view>

namespace lumacut {

class SerialDevice : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SerialDevice() override = default;

  // Opens the device at its system path. False when it is missing, busy or the path is empty.
  virtual bool Open(const QString& path) = 0;
  // Why the last Open failed, with what helps, for a device that exists: "Permission denied
  // (add your user to the dialout group)". Empty when it succeeded or the device is missing.
  virtual QString OpenFailure() const { return {}; }
  // 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control. Every setting is tried
  // even when an earlier one failed; false when any failed.
  virtual bool Configure() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Received bytes that can be read now without waiting.
  virtual std::int64_t BytesWaiting() = 0;
  // One received byte, or nothing when none is waiting.
  virtual bool ReadByte(std::uint8_t& byte) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  // Discards everything received and not read yet.
  virtual bool ClearInput() = 0;
  // Blocks, dispatching no events, until bytes are waiting or `milliseconds` passed (-1: no
  // limit). True when bytes are waiting.
  virtual bool WaitForData(int milliseconds) = 0;

 signals:
  // New bytes are waiting.
  void DataArrived();
  // The device reported a fault it will not recover from (unplugged, gone); it is closed now.
  void Vanished(const QString& error_text);
};

}  // namespace lumacut
