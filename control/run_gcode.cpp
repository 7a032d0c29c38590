// "Run Gcode": the page's lines queued as many times as "Repeat" says, the closing lines after
// them, the work-area check before and the warnings at the start; then the stream.
#include "control/job_stream.h"

#include <algorithm>

#include "base/rounding.h"

namespace lumacut {

Outcome JobStreamer::RunGcodeClick(const LineList& job, double repeat, const JobStart& start) {
  return WhenLinkOpen(com_, [&] {
    // A job refused as a second stream needs no question.
    if (!StreamActive && !ClearedToRun(job)) return;
    const std::int32_t passes = RoundToInt32(repeat);
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      const std::size_t lines = job.Count();
      for (std::size_t i = 0; i < lines; ++i) QueueLine(job.At(i));
    }
    for (std::string_view line : kClosingLines) QueueLine(line);
    RunQueuedJob(job, start, {0, 0, job.Count(), std::max(passes, 0)});
  });
}

bool JobStreamer::ClearedToRun(const LineList& job) {
  const std::optional<JobExtent> extent = ExtentForCheck(job);
  return extent && ClearedForWorkArea(*extent, bed_, "Run", work_area_question_, machine_log_);
}

void JobStreamer::RunQueuedJob(const LineList& page, const JobStart& start, const JobShape& shape) {
  // A second "Run Gcode" inside a running job is refused and leaves the job's display alone.
  if (StreamActive) return StreamQueue(start.streaming);
  start_ = start;
  shape_ = shape;
  stream_page_ = page;
  job_stop_.reset();
  show_head_ = start.show_head;
  // The page as the job took it: an edit meanwhile makes it another page.
  const NotedStop ran{{}, &page, page.Rewrites(), page.Count()};
  running_job_ = true;
  StreamQueue(start.streaming);
  running_job_ = show_head_ = false;
  stream_page_ = LineList();
  noted_stop_.reset();
  if (job_stop_) {
    noted_stop_ = ran;
    noted_stop_->stop = *job_stop_;
  }
}

std::optional<JobExtent> JobStreamer::ExtentForCheck(const LineList& job) {
  // The click whose check or follow waits goes first.
  if (following_ || (page_extent_ && page_extent_->Waiting())) {
    machine_log_.Append(kSendActiveWarning);
    return std::nullopt;
  }
  if (!page_extent_) return JobWorkExtent(job);
  return page_extent_->Of(job, [this](const std::function<bool()>& ready) {
    // An emergency stop pressed meanwhile ends the click, though the walk may be done by then.
    const std::uint64_t generation = com_.WaitGeneration();
    return com_.AwaitEvent(ready, -1, kWalkLookMs) && com_.WaitGeneration() == generation;
  });
}

void JobStreamer::WarnAtJobStart(const JobStart& start) {
  if (start.form == GcodeForm::kPowerOwnLine && !LaserOn()) machine_log_.Append(kLaserOffWarning);
  if (start.form == GcodeForm::kLaserMode && start.controller_laser_mode == false &&
      laser_mode_warned_connection_ != com_.ConnectionCount()) {
    machine_log_.Append(kNoLaserModeWarning);
    laser_mode_warned_connection_ = com_.ConnectionCount();
  }
}

}  // namespace lumacut
