#include "link/grbl_com.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "link/qt_serial_device.h"

namespace lumacut {

namespace {

// Longest single timer or blocking wait; longer waits go round again.
constexpr std::int64_t kLongestWaitMs = 60'000;

}  // namespace

QString PortDevicePath(const QString& name, PortNaming naming) {
  if (naming == PortNaming::kWindows)
    return name.size() > 4 ? QStringLiteral("\\\\.\\") + name : name;
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return name;
  return QStringLiteral("/dev/") + name;
}

GrblCom::GrblCom(LineList& machine_log, std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent), machine_log_(machine_log), device_(std::move(device)) {
  if (!device_) device_ = std::make_unique<QtSerialDevice>();
  connect(device_.get(), &SerialDevice::Vanished, this, &GrblCom::OnDeviceVanished);
}

GrblCom::~GrblCom() = default;

bool GrblCom::PortOpen(const QString& name) {
  if (name.isEmpty()) return false;
  if (device_->Open(PortDevicePath(name))) return true;
  // A port that is not there stays silent; one that is there but refuses says why.
  const QString failure = device_->OpenFailure();
  if (!failure.isEmpty()) {
    machine_log_.Append(
        QStringLiteral("WARNING: cannot open %1: %2").arg(name, failure).toStdString());
  }
  return false;
}

bool GrblCom::PortConfigure() { return device_->Configure(); }

void GrblCom::PortClose() {
  device_->Close();
  LinkOpen = false;
  emit LinkClosed();
}

bool GrblCom::PortSetReadTimeout(std::int32_t milliseconds) {
  read_timeout_ms_ = milliseconds;
  return device_->IsOpen();
}

std::int32_t GrblCom::PortBytesWaiting() {
  const std::int64_t waiting = device_->BytesWaiting();
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(waiting, 0, std::numeric_limits<std::int32_t>::max()));
}

bool GrblCom::PortClearInput() { return device_->ClearInput(); }

std::uint8_t GrblCom::PortReadByte() {
  std::uint8_t byte = 0;
  return device_->ReadByte(byte) ? byte : 0;
}

void GrblCom::ReadLineTimed(std::uint32_t limit, std::string& line) {
  Stopwatch.Start();
  // This read keeps its own start: a read nested inside its wait restarts the shared stopwatch,
  // and must not move this read's deadline.
  const TStopWatch clock = Stopwatch;
  PortSetReadTimeout(1);
  line.clear();
  std::string collected;
  std::uint8_t last = 0;
  const bool limited = limit != 0;
  const std::int64_t deadline = clock.CurrentMilliseconds() + limit;
  std::int64_t now = 0;
  for (;;) {
    if (!device_->IsOpen() || abandoned_) return;
    if (PortBytesWaiting() > 0) {
      last = PortReadByte();
      if (last >= 32 && collected.size() < kMaxReplyLine)
        collected.push_back(static_cast<char>(last));
    } else {
      // The deadline has passed once the truncated count exceeds it.
      AwaitInput(limited ? clock.MillisecondsUntil(deadline + 1) : -1);
    }
    now = clock.CurrentMilliseconds();
    if (last == 10) break;
    if (limited && now > deadline) break;
  }
  if (limited && now > deadline) collected = kTimeoutReply;
  line = std::move(collected);
}

void GrblCom::WritePort(std::string_view text, bool wait, std::string& reply) {
  device_->Write(text);
  if (wait) ReadLineTimed(0, reply);
}

void GrblCom::LinkClearInput() {
  if (LinkOpen) PortClearInput();
}

void GrblCom::LinkReceive(std::uint32_t limit, std::string& reply) {
  reply.clear();
  if (LinkOpen) ReadLineTimed(limit, reply);
}

void GrblCom::LinkSend(std::string_view text, bool wait, std::string& reply) {
  reply.clear();
  if (LinkOpen) WritePort(text, wait, reply);
}

void GrblCom::DrainResponses(std::uint32_t limit) {
  if (!MachineLinked) return;
  const TStopWatch clock(true);
  std::string reply;
  do {
    if (clock.CurrentMilliseconds() >= kDrainCutMs) {
      machine_log_.Append(kDrainCutLine);
      return;
    }
    // Lines that keep coming never leave a read waiting; the window gets its turn here.
    ProcessPendingMessages();
    LinkReceive(limit, reply);
  } while (reply != kTimeoutReply && LinkOpen && MachineLinked && !abandoned_);
}

void GrblCom::WaitTicks(std::uint32_t milliseconds) { AwaitTime(milliseconds, PumpMessages); }

void GrblCom::WaitMs(double milliseconds) {
  // The elapsed count is in whole milliseconds: the wait ends at the first one not below x.
  if (!(milliseconds > 0)) return;
  const double whole = std::ceil(std::min(milliseconds, 9.0e15));
  AwaitTime(static_cast<std::int64_t>(whole), true);
}

void GrblCom::ProcessPendingMessages() {
  if (PumpMessages && !abandoned_) QCoreApplication::processEvents();
}

void GrblCom::OnDeviceVanished(const QString& error_text) {
  PortClose();
  MachineLinked = false;
  machine_log_.Append("ERROR: Connection lost: " + error_text.toStdString());
  if (link_lost_) link_lost_();
}

void GrblCom::AwaitInput(std::int64_t milliseconds) {
  if (milliseconds == 0) return;
  if (PumpMessages) {
    RunNestedLoop(milliseconds, true);
    return;
  }
  const std::int64_t slice =
      milliseconds < 0 ? kLongestWaitMs : std::min(milliseconds, kLongestWaitMs);
  device_->WaitForData(static_cast<int>(slice));
}

void GrblCom::AwaitTime(std::int64_t milliseconds, bool dispatch) {
  const TStopWatch clock(true);
  for (;;) {
    const std::int64_t left = clock.MillisecondsUntil(milliseconds);
    if (left <= 0 || abandoned_) return;
    if (dispatch) {
      RunNestedLoop(std::min(left, kLongestWaitMs), false);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kLongestWaitMs)));
    }
  }
}

void GrblCom::RunNestedLoop(std::int64_t milliseconds, bool wake_on_input) {
  QEventLoop loop;
  bool woken = false;
  auto wake = [&] {
    woken = true;
    loop.quit();
  };
  if (wake_on_input) {
    connect(device_.get(), &SerialDevice::DataArrived, &loop, wake);
    connect(this, &GrblCom::LinkClosed, &loop, wake);
  }
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  if (milliseconds >= 0) {
    connect(&timer, &QTimer::timeout, &loop, wake);
    timer.start(static_cast<int>(std::min(milliseconds, kLongestWaitMs)));
  }
  loop.exec();
  // Only the application's exit ends every running event loop without waking ours.
  if (!woken) abandoned_ = true;
}

}  // namespace lumacut
