/*
 * Turns the burnt bounds of a job into a short G-code trip and streams it through the job's own
 * queue. FrameClick checks the link, a running stream, the extent and the work area in that order,
 * and queues lines only when all of them pass.
 */
#include "control/frame.h"

#include "base/number_text.h"
#include "control/program_modes.h"

namespace lumacut {

std::vector<std::string> FrameLines(const JobBounds& box, double start_x, double start_y,
                                    int travel_rate, GcodeForm form) {
  const std::string laser_off = form == GcodeForm::kLaserMode ? "M4 S0" : "M5";
  // Feed is modal in G-code, so only the first move carries F. A box of X 10 to 50 and Y 20 to 40
  // visits (10,20), (50,20), (50,40), (10,40), (10,20), then the start.
  auto move = [](double x, double y) { return "G1 X" + FormatDot2(x) + " Y" + FormatDot2(y); };
  // G1 rather than G0: a rapid move ignores the feed and runs at the machine's fastest.
  return {
      laser_off,
      // The controller may still be in a G-code file's inches or relative distances.
      std::string(kProgramModesLine),
      move(box.min_x, box.min_y) + " F" + std::to_string(travel_rate),
      move(box.max_x, box.min_y),
      move(box.max_x, box.max_y),
      move(box.min_x, box.max_y),
      move(box.min_x, box.min_y),
      move(start_x, start_y),
      "M5",
  };
}

Outcome FrameClick(GrblCom& com, JobStreamer& streamer, LineList& machine_log, const LineList& job,
                   double start_x, double start_y, int travel_rate, GcodeForm form,
                   bool show_head) {
  return WhenLinkOpen(com, [&] {
    if (streamer.StreamActive) {
      machine_log.Append(JobStreamer::kSendActiveWarning);
      return;
    }
    // Without an extent the click ends here with no log line of its own.
    const std::optional<JobExtent> extent = streamer.ExtentForCheck(job);
    if (!extent) return;
    if (!extent->burnt) {
      machine_log.Append(kNothingToFrameLine);
      return;
    }
    if (!ClearedForWorkArea(*extent, streamer.Bed(), "Frame", streamer.WorkAreaQuestion(),
                            machine_log))
      return;
    for (const std::string& line : FrameLines(*extent->burnt, start_x, start_y, travel_rate, form))
      streamer.QueueLine(line);
    streamer.StreamQueueFollowingHead(show_head);
  });
}

}  // namespace lumacut
