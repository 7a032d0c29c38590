/*
 * Decides from the streamer, manual control, settings exchange and last reported state whether the
 * machine is busy, then picks one of three endings: full stop, laser off, or nothing.
 */
#include "control/closing.h"

#include "link/controller_state.h"

namespace lumacut {

bool MachineMayMove(const GrblCom& com, const JobStreamer& streamer, const ManualControl& manual,
                    const SettingsExchange& settings) {
  // The reported state counts too, even when none of the program's own activities is under way.
  return streamer.StreamActive || streamer.Stopping() || manual.MoveUnderway() ||
         settings.Writing() || com.ControllerState == GrblState::kRun ||
         com.ControllerState == GrblState::kHold;
}

void LeaveMachineSafe(GrblCom& com, JobStreamer& streamer, ManualControl& manual,
                      const SettingsExchange& settings, LineList& machine_log) {
  if (!com.LinkOpen || !com.MachineLinked) return;
  if (MachineMayMove(com, streamer, manual, settings)) {
    machine_log.Append(kStoppingBeforeClosingLine);
    // The stop's reset switches the laser off as well.
    streamer.EmergencyStop();
    return;
  }
  if (streamer.LaserOn()) manual.LaserOff();
}

}  // namespace lumacut
