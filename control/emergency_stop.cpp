// "Emergency Stop": feed hold, soft reset, resume and unlock, whatever is running.
#include "control/job_stream.h"

#include "control/status_report.h"
#include "link/realtime_commands.h"

namespace lumacut {

void JobStreamer::EmergencyStop() {
  const UnderWay::Run stop(stops_);
  // Nothing of a failing stop is reported: it ends where it failed.
  try {
    machine_log_.Append("Stop JOB");
    running_.JobEnded(true);
    progress_.SetPosition(0);
    CommandQueue.Clear();
    // Whatever waits below this handler returns as soon as it is done.
    com_.EndWaits();
    // The poll shows the machine during the two waits, and its reports end the first.
    poll_.StartPolling();
    std::uint64_t reports = com_.ReportCount();
    HoldWatch hold;
    // Only a 1.1 controller got a "$J=": 0.9 would read the byte into its next line.
    if (jog_connection_ != 0 && jog_connection_ == com_.ConnectionCount())
      com_.LinkSend(kJogCancel);
    com_.LinkSend(kFeedHold);
    // A reset while the head still decelerates would abort the cycle and lock the machine.
    com_.AwaitEvent(
        [&] {
          if (com_.ReportCount() == reports) return false;
          reports = com_.ReportCount();
          return hold.Stopped(com_.LastReport());
        },
        kHoldLimitMs);
    const std::uint64_t banners = com_.BannerCount();
    com_.LinkSend(kSoftReset);
    laser_on_ = false;  // the reset switches the laser off
    // The controller discards what comes before its start-up is done.
    com_.AwaitEvent([&] { return com_.BannerCount() != banners; }, kRestartLimitMs);
    poll_.StopPolling();
    CommandQueue.Clear();
    com_.LinkSend(kCycleStart);
    com_.LinkClearInput();
    com_.LinkSend("$X\r");  // lift the alarm lock
    StreamActive = false;
  } catch (...) {
  }
}

Outcome JobStreamer::EmergencyStopClick() {
  return WhenLinkOpen(com_, [&] { EmergencyStop(); });
}

}  // namespace lumacut
