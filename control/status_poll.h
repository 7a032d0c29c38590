#pragma once
// The status poll: while the machine moves, a 25 ms timer sends "?" on every second tick. Every
// report that arrives, asked or not, goes from the link's reader to the decoder, which turns it
// into the controller state and the positions on the window's labels. The poll stops itself once
// a report says the controller is idle. A report whose numbers are no positions (not finite, or
// beyond kMaxPositionMm) is ignored, so that no such number reaches a label or a G-code line.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_list.h"
#include "control/status_report.h"
#include "link/grbl_com.h"
#include "link/poll_control.h"

namespace lumacut {

// Where the positions are shown: the window's four labels.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  // Captions of MPosX and MPosY.
  virtual void ShowMachineCaptions(const QString& x, const QString& y) = 0;
  // Captions of posX and PosY.
  virtual void ShowWorkCaptions(const QString& x, const QString& y) = 0;
  // The overrides a GRBL 1.1 report gave.
  virtual void ShowOverrides(const Overrides&) {}
};

// False when a position in the report is not finite or lies beyond StatusPoller::kMaxPositionMm:
// the poller ignores such a report.
bool PlausibleReport(const StatusReport& report);

// Where the head is shown while a job streams: the machine view's cross, in work millimetres
// (the coordinates the job and its preview are drawn in); nullopt takes the mark away.
class HeadDisplay {
 public:
  virtual ~HeadDisplay() = default;
  virtual void ShowHead(std::optional<AxisPosition> work) = 0;
};

class StatusPoller : public QObject, public PollControl {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 25;

  static constexpr double kMaxPositionMm = 100'000;
  static constexpr std::string_view kImplausibleReportLine =
      "WARNING: status report with impossible positions ignored: ";

  StatusPoller(GrblCom& com, LineList& machine_log, StatusDisplay& display,
               QObject* parent = nullptr);
  ~StatusPoller() override;

  // Off until StartPolling; its ticks run TimerStatusTimer.
  QTimer TimerStatus;
  // 0 start, 1 send the request, 2 take the input that has arrived.
  std::uint8_t PollStep = 0;
  AxisPosition MachinePos;
  AxisPosition WorkPos;

  // One step of the poll cycle.
  void TimerStatusTimer();
  void DecodeStatusReport(const std::string& line);
  // A report from the link's reader: decoded, and the state change logged.
  void ReportArrived(const std::string& line);
  void ShowMachinePos();
  void ShowWorkPos();
  // The overrides of a 1.1 report, shown when they changed.
  void ShowOverrides(const std::optional<Overrides>& reported);
  // Switches the timer off and discards the replies still arriving.
  void StopPolling() override;
  // Restarts from the first step: the first "?" goes out on the second tick.
  void StartPolling() override;

  // While set, every work position a report gives goes to `head` too.
  void FollowHead(HeadDisplay* head) { head_ = head; }
  // Called after every report that set MachinePos and WorkPos, before they are shown.
  void SetPositionsHandler(std::function<void()> handler) {
    positions_handler_ = std::move(handler);
  }

  // MPos - WPos of the last report, whichever form gave them: where the work zero lies in
  // machine coordinates.
  AxisPosition ReportedOffset() const;
  // The last work offset a GRBL 1.1 report gave (zero until one did).
  const AxisPosition& WorkOffset() const { return work_offset_; }
  // The last overrides a GRBL 1.1 report gave (100 % each until one did, and after a reset).
  const Overrides& LastOverrides() const { return overrides_; }

 private:
  GrblCom& com_;
  LineList& machine_log_;
  StatusDisplay& display_;
  AxisPosition work_offset_;
  Overrides overrides_;
  std::uint64_t overrides_banners_ = 0;
  HeadDisplay* head_ = nullptr;
  std::function<void()> positions_handler_;
  bool in_tick_ = false;
  bool implausible_logged_ = false;
};

}  // namespace lumacut
