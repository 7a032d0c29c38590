#pragma once
// How long a job will take: the job is streamed, in simulated time, to the controller emulator
// with the controller's own settings, as "Run Gcode" would stream it, and the clock is read when
// the last move has ended. The emulator's motion model is the firmware's (acceleration, junction
// speeds, planner look-ahead, the stop at a power change), so the figure includes what the
// streaming mode and the G-code form cost, not only the path length over the feed.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/job_options.h"
#include "base/line_list.h"
#include "sim/grbl_emulator.h"

namespace lumacut {

struct EstimateSetup {
  // "$N=V" values to apply over the firmware's defaults (those read from the controller).
  std::map<int, double> settings;
  sim::Dialect dialect = sim::Dialect::kGrbl11;
  StreamingMode streaming = StreamingMode::kLineByLine;
};

// The settings a "$$" listing's lines hold ("$110=500.000" or "$110=500.000 (x max rate, ...)");
// other lines are left out. The dialect is 0.9 when the listing describes its settings.
EstimateSetup EstimateSetupFromListing(const std::vector<std::string>& listing_lines);

// Seconds from the first line sent until the machine stops after the last. Nothing when the
// emulator would not get through the job (a line it refuses with an alarm), or when `cancel`
// became true meanwhile.
std::optional<double> EstimateJobSeconds(const LineList& job, const EstimateSetup& setup,
                                         const std::atomic<bool>* cancel = nullptr);

// "Estimated 12 min 40 s", "Estimated 45 s", "Estimated 2 h 05 min 10 s".
std::string EstimateCaption(double seconds);

// Estimates beside the window's thread, so that a job of a million lines never stalls it. A new
// Start cancels the estimate still running; only the latest one is told, on the estimator's own
// thread, from its event loop.
class JobEstimator : public QObject {
 public:
  using Done = std::function<void(std::optional<double> seconds)>;
  explicit JobEstimator(Done done, QObject* parent = nullptr);
  ~JobEstimator() override;

  // Works on a copy of `job`: the page may change meanwhile.
  void Start(const LineList& job, EstimateSetup setup);
  // Cancels the estimate running, if any; nothing is told.
  void Cancel();

 private:
  Done done_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::uint64_t generation_ = 0;
};

}  // namespace lumacut
