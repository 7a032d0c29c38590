#pragma once
// The serial link to the controller: the port, the line reader and the waits. Every wait is a
// nested event loop woken by received data, by a precise timer at its deadline or by the link
// closing, so the window stays responsive (handlers run nested inside a wait) and a wait that
// has nothing to do costs no processor time. With PumpMessages false a wait blocks and
// dispatches nothing.
//
// A reply line holds the received bytes of value 32 and above up to the line feed that ends it;
// "#Timeout" stands for a read whose limit ran out (a line finished after the deadline counts
// as a time-out too); a read on a closed link gives the empty text at once.

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/line_list.h"
#include "link/serial_device.h"
#include "link/stopwatch.h"

namespace lumacut {

inline constexpr std::string_view kTimeoutReply = "#Timeout";
// A controller's lines are under 128 characters. A reply line keeps at most this many; the rest
// of a longer one, up to its line feed, is read and dropped, so a peer that sends without end
// cannot fill the memory.
inline constexpr std::size_t kMaxReplyLine = 1024;

enum class PortNaming { kWindows, kUnix };
#ifdef Q_OS_WIN
inline constexpr PortNaming kNativePortNaming = PortNaming::kWindows;
#else
inline constexpr PortNaming kNativePortNaming = PortNaming::kUnix;
#endif

// The device path of a port name. Windows: a name of more than 4 characters (COM10 and up) gets
// the "\\.\" prefix. Elsewhere: a bare name such as ttyUSB0 lies in /dev, a path stays as given.
QString PortDevicePath(const QString& name, PortNaming naming = kNativePortNaming);

class GrblCom : public QObject {
  Q_OBJECT
 public:
  // The machine log takes the line that reports a lost connection. Without a device the link
  // uses the serial port.
  explicit GrblCom(LineList& machine_log, std::unique_ptr<SerialDevice> device = nullptr,
                   QObject* parent = nullptr);
  ~GrblCom() override;

  // Told after the link closed itself because the device vanished (the log line is written).
  void SetLinkLostHandler(std::function<void()> handler) { link_lost_ = std::move(handler); }

  // Module-wide link state. LinkOpen and MachineLinked are set by the connect toggle;
  // PortClose clears LinkOpen, a lost device clears both.
  bool LinkOpen = false;
  bool MachineLinked = false;
  // Waits let the window process its messages only while this is true.
  bool PumpMessages = false;
  // 0 none, 1 idle, 2 run, 3 hold, 4 alarm, 5 zero: the state of the last recognised report.
  std::uint8_t ControllerState = 0;
  // Restarted by every line read.
  TStopWatch Stopwatch{false};

  // The port. PortOpen neither configures nor sets LinkOpen.
  bool PortOpen(const QString& name);
  bool PortConfigure();
  void PortClose();
  bool PortSetReadTimeout(std::int32_t milliseconds);
  std::int32_t PortBytesWaiting();
  bool PortClearInput();
  // 0 when nothing could be read.
  std::uint8_t PortReadByte();

  // One reply line; limit 0 waits for the line feed however long it takes (or until the link
  // closes).
  void ReadLineTimed(std::uint32_t limit, std::string& line);
  // Writes the text as it is (it carries its own line end); with `wait`, then reads one reply
  // line without limit. Without `wait` the reply is left as it was.
  void WritePort(std::string_view text, bool wait, std::string& reply);

  // The guarded operations every other part talks through: they act only while LinkOpen.
  void LinkClearInput();
  void LinkReceive(std::uint32_t limit, std::string& reply);
  void LinkSend(std::string_view text, bool wait, std::string& reply);
  // Reads and discards reply lines until one read runs out of time, or the link closes. A
  // controller that never stops talking is cut off after kDrainCutMs, with kDrainCutLine in the
  // machine log.
  void DrainResponses(std::uint32_t limit);
  static constexpr std::int64_t kDrainCutMs = 1000;
  static constexpr std::string_view kDrainCutLine =
      "WARNING: Controller keeps sending, replies discarded";

  // Waits. WaitTicks dispatches events only while PumpMessages; WaitMs always does.
  void WaitTicks(std::uint32_t milliseconds);
  void WaitMs(double milliseconds);
  // Lets the window process what is pending once, when PumpMessages allows it.
  void ProcessPendingMessages();

  SerialDevice& Device() { return *device_; }
  // True once the application's exit ended a wait: every wait from then on returns at once.
  bool WaitsAbandoned() const { return abandoned_; }

 signals:
  void LinkClosed();

 private:
  void OnDeviceVanished(const QString& error_text);
  // Waits for input, for `milliseconds` (-1: no limit) or for the link to close.
  void AwaitInput(std::int64_t milliseconds);
  // Lets `milliseconds` pass, dispatching events or not.
  void AwaitTime(std::int64_t milliseconds, bool dispatch);
  // One nested event loop, ended by the timer, by input or the link closing (when asked), or by
  // the application exiting.
  void RunNestedLoop(std::int64_t milliseconds, bool wake_on_input);

  LineList& machine_log_;
  std::unique_ptr<SerialDevice> device_;
  std::function<void()> link_lost_;
  // The read constant of the port's time-outs. Reads here never block on the device, so it is
  // only kept, not applied.
  std::int32_t read_timeout_ms_ = 0;
  bool abandoned_ = false;
};

}  // namespace lumacut
