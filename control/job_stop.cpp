// Where a job that ended early stopped, and the check before a "Run from this line" that the
// work zero is still where that job had it.
#include "control/job_stream.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"

namespace lumacut {

bool JobStreamer::ClearedForWorkZero(const LineList& page, std::size_t first) {
  // A start with no stop of this page noted (the program started afresh, the page changed, or
  // its last job ran to its end) has nothing to be checked against: it goes as it always did.
  if (!noted_stop_ || noted_stop_->page != &page || noted_stop_->rewrites != page.Rewrites() ||
      noted_stop_->count != page.Count())
    return true;
  const JobStop& stop = noted_stop_->stop;
  if (!stop.work_offset) return true;
  // The positions as they are now: a controller that stays silent leaves the last ones known,
  // and the stream finds out soon enough that it does not answer.
  const std::uint64_t generation = com_.WaitGeneration();
  com_.AskForReport(RunningJob::kFirstReportMs);
  if (com_.WaitGeneration() != generation) return false;
  const std::optional<AxisPosition> shift = WorkZeroShift(stop, poll_.ReportedOffset());
  if (!shift) return true;
  // No is the answer when nobody is there to ask: the rest of the job would burn elsewhere.
  if (work_area_question_ && work_area_question_(WorkZeroMovedQuestion(*shift, first))) return true;
  machine_log_.Append(kWorkZeroMovedWarning);
  return false;
}

std::optional<AxisPosition> JobStreamer::WorkZeroShift(const std::optional<JobStop>& stop,
                                                       const AxisPosition& now) {
  if (!stop || !stop->work_offset) return std::nullopt;
  const AxisPosition shift{now.x - stop->work_offset->x, now.y - stop->work_offset->y, 0};
  // The slack keeps a difference of exactly the tolerance, as decimals give it, within it.
  constexpr double kSlack = 1e-9;
  if (std::fabs(shift.x) <= kWorkZeroToleranceMm + kSlack &&
      std::fabs(shift.y) <= kWorkZeroToleranceMm + kSlack)
    return std::nullopt;
  return shift;
}

std::string JobStreamer::WorkZeroMovedQuestion(const AxisPosition& shift, std::size_t first) {
  return "The work zero has moved by X " + FormatDot(shift.x, 3) + " Y " + FormatDot(shift.y, 3) +
         " mm since the job stopped (a reset of the controller, such as \"Emergency Stop\", "
         "forgets the zero set with \"Zero XY\"). Move the head to the job's zero and press "
         "\"Zero XY\" before you carry on. Run from line " +
         std::to_string(first + 1) + " anyway?";
}

void JobStreamer::NoteJobStop(std::size_t first_not_done, bool motion_cut) {
  if (!running_job_ || shape_.page_lines <= shape_.first_line) return;
  const std::size_t pass_lines = shape_.page_lines - shape_.first_line;
  const std::size_t done = first_not_done > shape_.preamble ? first_not_done - shape_.preamble : 0;
  const std::size_t pass = done / pass_lines;
  // Stopped in the closing lines: the job itself was done.
  if (pass >= static_cast<std::size_t>(shape_.passes)) return;
  // Without a report while the job ran there is no offset to compare with later: a run from
  // this stop then goes unchecked, as before.
  std::size_t line = shape_.first_line + done % pass_lines;
  // Lines answered but still planned were thrown away unburnt: where the head stood once stopped
  // tells which of them it had reached.
  if (motion_cut && job_head_)
    line = std::max(shape_.first_line, FirstLineNotBurnt(stream_page_, line, *job_head_));
  job_stop_ = JobStop{line, shape_.page_lines, static_cast<std::int32_t>(pass) + 1, shape_.passes,
                      job_offset_};
}

std::string JobStreamer::JobStopText(const JobStop& stop) {
  std::string text =
      "Stopped at line " + std::to_string(stop.line + 1) + " of " + std::to_string(stop.lines);
  if (stop.passes > 1)
    text += " in pass " + std::to_string(stop.pass) + " of " + std::to_string(stop.passes);
  return text + " (the first line not done)";
}

}  // namespace lumacut
