#include "control/status_poll.h"

namespace lumacut {

namespace {

AxisPosition Plus(const AxisPosition& a, const AxisPosition& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

AxisPosition Minus(const AxisPosition& a, const AxisPosition& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

StatusPoller::StatusPoller(GrblCom& com, LineList& machine_log, StatusDisplay& display,
                           QObject* parent)
    : QObject(parent), com_(com), machine_log_(machine_log), display_(display) {
  TimerStatus.setInterval(kTickMs);
  TimerStatus.setTimerType(Qt::PreciseTimer);
  connect(&TimerStatus, &QTimer::timeout, this, &StatusPoller::TimerStatusTimer);
}

void StatusPoller::TimerStatusTimer() {
  // A tick that comes while another tick waits for its report would read that report away
  // from it; it is skipped instead.
  if (in_tick_) return;
  in_tick_ = true;
  std::string reply;
  switch (PollStep) {
    case 0:
      PollStep = 1;
      break;
    case 1:
      com_.LinkClearInput();
      com_.LinkSend("?", false, reply);
      PollStep = 2;
      break;
    default: {
      const std::uint8_t previous = com_.ControllerState;
      com_.LinkReceive(20, reply);
      DecodeStatusReport(reply);
      if (com_.ControllerState == kStateAlarm && previous != kStateAlarm)
        machine_log_.Append("ALARM state, reset machine and perform home cycle");
      if (com_.ControllerState == kStateHold && previous != kStateHold)
        machine_log_.Append("HOLD state, press CONTINUE or click READY panel");
      PollStep = 1;
      break;
    }
  }
  in_tick_ = false;
}

void StatusPoller::DecodeStatusReport(const std::string& line) {
  StatusReport report = ParseStatusReport(line);
  if (report.form == ReportForm::kNone) return;
  if (report.form == ReportForm::kBroken) {
    machine_log_.Append("Error");
    return;
  }
  StatusFields = std::move(report.fields);
  if (report.state == kStateNone) return;
  com_.ControllerState = report.state;
  if (report.state == kStateIdle || report.state == kStateZero) StopPolling();

  std::optional<AxisPosition> machine = report.mpos;
  std::optional<AxisPosition> work = report.wpos;
  if (report.form == ReportForm::kGrbl11) {
    // GRBL 1.1 sends one of the two positions and, now and then, the offset between them.
    if (report.wco) work_offset_ = *report.wco;
    if (!machine && work) machine = Plus(*work, work_offset_);
    if (!work && machine) work = Minus(*machine, work_offset_);
  }
  if (machine) {
    MachinePos = *machine;
    ShowMachinePos();
    com_.ProcessPendingMessages();
  }
  if (work) {
    WorkPos = *work;
    ShowWorkPos();
    com_.ProcessPendingMessages();
  }
}

void StatusPoller::ShowMachinePos() {
  display_.ShowMachineCaptions(PositionCaption(MachinePos.x), PositionCaption(MachinePos.y));
  com_.ProcessPendingMessages();
}

void StatusPoller::ShowWorkPos() {
  display_.ShowWorkCaptions(PositionCaption(WorkPos.x), PositionCaption(WorkPos.y));
  com_.ProcessPendingMessages();
}

void StatusPoller::StopPolling() {
  TimerStatus.stop();
  com_.DrainResponses(30);
}

void StatusPoller::StartPolling() {
  // An operation that ends after the program's exit ended its waits restarts nothing.
  if (com_.WaitsAbandoned()) return;
  PollStep = 0;
  TimerStatus.start();
}

}  // namespace lumacut
