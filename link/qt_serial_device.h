/*
 * Puts a QSerialPort behind the link's byte pipe. OnError only notes a fatal error; ReportLoss
 * later closes the port and emits Vanished.
 */
#pragma once
// The serial device of the program: a QSerialPort.

#include <QSerialPort>

#include "link/serial_device.h"

namespace lumacut {

class QtSerialDevice final : public SerialDevice {
  Q_OBJECT
 public:
  explicit QtSerialDevice(QObject* parent = nullptr);
  ~QtSerialDevice() override;

  bool Open(const QString& path) override;
  QString OpenFailure() const override { return open_failure_; }
  bool Configure() override;
  void Close() override;
  bool IsOpen() const override { return port_.isOpen(); }
  std::int64_t BytesWaiting() override;
  bool ReadByte(std::uint8_t& byte) override;
  bool Write(std::string_view bytes) override;
  bool ClearInput() override;
  bool WaitForData(int milliseconds) override;

 private:
  void OnError(QSerialPort::SerialPortError error);
  void ReportLoss();

  QSerialPort port_;
  // Set from a fatal error until ReportLoss, Open or Close clears it; further errors are ignored
  // meanwhile.
  bool loss_pending_ = false;
  bool write_straight_ = false;
  QString open_failure_;
  QString loss_text_;
};

}  // namespace lumacut
