#pragma once
// "Frame": before burning, the head goes once around the rectangle the job will burn, with the
// laser off and at travel speed, so the operator sees where the job lands on the material; then
// it comes back to where it started.

#include <string>
#include <vector>

#include "base/job_options.h"
#include "base/line_list.h"
#include "control/job_stream.h"
#include "import/gcode_import.h"
#include "link/outcome.h"

namespace lumacut {

// The lines of one trip round `box` from the head's work position (start_x, start_y), at
// `travel_rate` mm/min: the laser switched off first (laser mode: "M4 S0", so that it stays
// ready for a laser-mode job; otherwise "M5") and again at the end.
std::vector<std::string> FrameLines(const JobBounds& box, double start_x, double start_y,
                                    int travel_rate, GcodeForm form);

// "Frame": streams the trip round the rectangle that `job` burns, through the streamer, so it
// is refused while a job runs, stopped by the emergency stop and followed by the head display.
// A job that burns nothing has nothing to frame; the machine log says so. A job that leaves the
// work area is asked about first, through the streamer's question.
Outcome FrameClick(GrblCom& com, JobStreamer& streamer, LineList& machine_log, const LineList& job,
                   double start_x, double start_y, int travel_rate, GcodeForm form,
                   bool show_head = false);

inline constexpr std::string_view kNothingToFrameLine =
    "WARNING: nothing to frame: the job burns nothing";

}  // namespace lumacut
