#pragma once
// What the program's close does to the machine before the port closes. A machine that may still
// move or burn is stopped as "Emergency Stop" stops it (the laser off, nothing left queued); an
// idle machine whose laser the program switched on gets the laser-off line of "LaserOFF"; an
// idle machine with the laser off is sent nothing, and so is a link that has gone. Every wait
// keeps its own bound: a controller that does not answer holds the close for no longer than the
// stop's waits.
//
// The close may come from inside a handler's wait; that handler resumes after the close, finds
// the port closed and sends nothing more.

#include <string_view>

#include "base/line_list.h"
#include "control/job_stream.h"
#include "control/manual_control.h"
#include "link/grbl_com.h"
#include "settings/settings_exchange.h"

namespace lumacut {

inline constexpr std::string_view kStoppingBeforeClosingLine =
    "Stopping the machine before closing";

// Whether the machine may still be moving or burning: a job or frame streams (or is paused), a
// jog, "Goto XY" or "Home" runs, the settings are being written, an emergency stop is under way,
// or the last report said Run or Hold.
bool MachineMayMove(const GrblCom& com, const JobStreamer& streamer, const ManualControl& manual,
                    const SettingsExchange& settings);

// Run by the close, before the port closes.
void LeaveMachineSafe(GrblCom& com, JobStreamer& streamer, ManualControl& manual,
                      const SettingsExchange& settings, LineList& machine_log);

}  // namespace lumacut
