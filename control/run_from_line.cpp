// "Run from this line": the preamble that puts the controller into the state the lines before
// the start had left it in, found beside the window for a long page, then the rest of the job.
#include "control/job_stream.h"

#include <atomic>
#include <thread>

namespace lumacut {

Outcome JobStreamer::RunFromLineClick(const LineList& job, std::size_t first,
                                      const JobStart& start) {
  return WhenLinkOpen(com_, [&] {
    if (first >= job.Count()) return;
    std::optional<JobFromLine> followed;
    if (!StreamActive) {
      if (!ClearedToRun(job)) return;
      followed = FollowToLine(job, first);
      if (!followed) return;
      if (followed->refusal.empty() && !ClearedForWorkZero(job, first)) return;
    }
    // Refused as a second stream is, also when one started while the page was walked or followed.
    if (StreamActive) {
      machine_log_.Append(kSendActiveWarning);
      return;
    }
    const JobFromLine& run = *followed;
    if (!run.refusal.empty()) {
      machine_log_.Append(run.refusal);
      return;
    }
    machine_log_.Append("Running from line " + std::to_string(first + 1) + " of " +
                        std::to_string(job.Count()));
    for (std::size_t i = 0; i < run.lines.Count(); ++i) QueueLine(run.lines.At(i));
    for (std::string_view line : kClosingLines) QueueLine(line);
    RunQueuedJob(job, start, {run.preamble, first, job.Count(), 1});
  });
}

std::optional<JobFromLine> JobStreamer::FollowToLine(const LineList& job, std::size_t first) {
  // The laser as it stands now is what the job's first line would have found.
  const std::optional<char> laser = LaserOnCode();
  if (first < PageExtent::kWalkOnTheSpotLines) return StartFromLine(job, first, laser);
  const UnderWay::Run following(following_);
  JobFromLine run;
  std::atomic<bool> done = false;
  std::atomic<bool> cancel = false;
  // The copy shares the page's lines; the page may change meanwhile, the copy does not.
  std::thread worker([&, lines = job] {
    run = StartFromLine(lines, first, laser, &cancel);
    done.store(true, std::memory_order_release);
  });
  const std::uint64_t generation = com_.WaitGeneration();
  const bool waited =
      com_.AwaitEvent([&] { return done.load(std::memory_order_acquire); }, -1, kWalkLookMs) &&
      com_.WaitGeneration() == generation;
  cancel = true;
  worker.join();
  if (!waited) return std::nullopt;
  return run;
}

}  // namespace lumacut
