#include "link/qt_serial_device.h"

#include "link/port_write.h"

namespace lumacut {

namespace {

// Write time-out: what a stuck device gets before the bytes are given up on.
constexpr int kWriteTimeoutMs = 1000;

// Errors after which the port delivers nothing any more. A pseudo-terminal whose other end
// closed, for one, reports a read error on every pass of the event loop.
bool IsFatal(QSerialPort::SerialPortError error) {
  return error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
         error == QSerialPort::WriteError;
}

}  // namespace

QtSerialDevice::QtSerialDevice(QObject* parent) : SerialDevice(parent) {
  connect(&port_, &QSerialPort::readyRead, this, &SerialDevice::DataArrived);
  connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialDevice::OnError);
}

QtSerialDevice::~QtSerialDevice() { port_.close(); }

bool QtSerialDevice::Open(const QString& path) {
  if (port_.isOpen()) Close();
  if (path.isEmpty()) return false;
  port_.setPortName(path);
  loss_pending_ = false;
  open_failure_.clear();
  const bool opened = port_.open(QIODevice::ReadWrite);
  write_straight_ = opened && CanWriteWithoutWaiting(port_.handle());
  if (!opened && port_.error() != QSerialPort::DeviceNotFoundError) {
    open_failure_ = port_.errorString();
    // What usually helps: another program (or a lock left by one) holds the port; on Unix a
    // refusal is mostly the user missing from the group that owns the serial devices, on
    // Windows it means the port is in use.
    const bool held = open_failure_.contains(QStringLiteral("lock"), Qt::CaseInsensitive) ||
                      open_failure_.contains(QStringLiteral("busy"), Qt::CaseInsensitive) ||
                      port_.error() == QSerialPort::OpenError;
#ifdef Q_OS_WIN
    const bool needs_group = false;
#else
    const bool needs_group = !held && port_.error() == QSerialPort::PermissionError;
#endif
    if (needs_group) {
      open_failure_ += QStringLiteral(" (add your user to the dialout group)");
    } else if (held || port_.error() == QSerialPort::PermissionError) {
      open_failure_ += QStringLiteral(" (close the program that uses the port)");
    }
  }
  port_.clearError();
  return opened;
}

bool QtSerialDevice::Configure() {
  bool ok = true;
  ok = port_.setBaudRate(115200) && ok;
  ok = port_.setDataBits(QSerialPort::Data8) && ok;
  ok = port_.setParity(QSerialPort::NoParity) && ok;
  ok = port_.setStopBits(QSerialPort::OneStop) && ok;
  ok = port_.setFlowControl(QSerialPort::NoFlowControl) && ok;
  // Modem lines as a terminal program leaves them. A pseudo-terminal has none, so a failure
  // here is not a configuration fault.
  port_.setDataTerminalReady(true);
  port_.setRequestToSend(true);
  port_.clearError();
  return ok;
}

void QtSerialDevice::Close() {
  loss_pending_ = false;
  write_straight_ = false;
  port_.close();
  port_.clearError();
}

std::int64_t QtSerialDevice::BytesWaiting() { return port_.isOpen() ? port_.bytesAvailable() : 0; }

bool QtSerialDevice::ReadByte(std::uint8_t& byte) {
  char c = 0;
  if (!port_.isOpen() || !port_.getChar(&c)) return false;
  byte = static_cast<std::uint8_t>(c);
  return true;
}

bool QtSerialDevice::Write(std::string_view bytes) {
  if (!port_.isOpen()) return false;
  // A line a few milliseconds apart from the next: through the port's buffer it would switch
  // the write notifier on and off and wake the event loop twice for each one. Straight to the
  // device when nothing is queued before it; whatever the device does not take at once (and
  // every error) goes the port's way.
  if (write_straight_ && port_.bytesToWrite() == 0)
    bytes.remove_prefix(WriteWithoutWaiting(port_.handle(), bytes));
  if (bytes.empty()) return true;
  const qint64 written = port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  port_.flush();
  // Only a device that stopped taking bytes leaves any behind; it gets the write time-out.
  if (port_.bytesToWrite() > 0) port_.waitForBytesWritten(kWriteTimeoutMs);
  if (loss_pending_) ReportLoss();
  return written == static_cast<qint64>(bytes.size());
}

bool QtSerialDevice::ClearInput() { return port_.isOpen() && port_.clear(QSerialPort::Input); }

bool QtSerialDevice::WaitForData(int milliseconds) {
  if (!port_.isOpen()) return false;
  if (port_.bytesAvailable() > 0) return true;
  port_.waitForReadyRead(milliseconds);
  if (loss_pending_) ReportLoss();
  return port_.isOpen() && port_.bytesAvailable() > 0;
}

void QtSerialDevice::OnError(QSerialPort::SerialPortError error) {
  if (!IsFatal(error) || loss_pending_ || !port_.isOpen()) return;
  loss_pending_ = true;
  loss_text_ = port_.errorString();
  // Not closed here: this runs inside the port's own notifier. The event loop comes back to it
  // at once; a blocking wait reports it when it returns.
  QMetaObject::invokeMethod(this, &QtSerialDevice::ReportLoss, Qt::QueuedConnection);
}

void QtSerialDevice::ReportLoss() {
  if (!loss_pending_) return;
  loss_pending_ = false;
  port_.close();
  port_.clearError();
  emit Vanished(loss_text_);
}

}  // namespace lumacut
