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
#include "model/grbl_emulator.h"

namespace lumacut {

struct EstimateSetup {
  // "$N=V" values to apply over the firmware's defaults (those read from the controller).
  std::map<int, double> settings;
  sim::Dialect dialect = sim::Dialect::kGrbl11;
  StreamingMode streaming = StreamingMode::kLineByLine;
  // The laser as "LaserON" / "LaserOFF" left it. A job in the form with the power on its own
  // line burns only with it on, and then each power line waits for the motion before it.
  bool laser_on = false;
};

// A job's time, and what the figure cannot know.
struct JobEstimate {
  double seconds = 0.0;
  // Lines the controller accepts whose effect the model leaves out: the figure is a least time.
  std::size_t lines_not_understood = 0;
  // With the laser off: the time the job takes with "LaserON" pressed first, when that differs.
  std::optional<double> laser_on_seconds;
};

// The settings a "$$" listing's lines hold ("$110=500.000" or "$110=500.000 (x max rate, ...)");
// other lines are left out. The dialect is 0.9 when the listing describes its settings.
EstimateSetup EstimateSetupFromListing(const std::vector<std::string>& listing_lines);

// Seconds from the first line sent until the machine stops after the last, with the laser as
// `setup` says. Nothing when the controller would not get through the job (a line it refuses
// with an error or an alarm stops the stream), or when `cancel` became true meanwhile.
std::optional<double> EstimateJobSeconds(const LineList& job, const EstimateSetup& setup,
                                         const std::atomic<bool>* cancel = nullptr);
// The same, with what the figure leaves out; with the laser off, also the time with it on.
std::optional<JobEstimate> EstimateJob(const LineList& job, const EstimateSetup& setup,
                                       const std::atomic<bool>* cancel = nullptr);

// "Estimated 12 min 40 s", "Estimated 45 s", "Estimated 2 h 05 min 10 s".
std::string EstimateCaption(double seconds);
// "Estimated 17 s, 1 min 17 s with the laser on"; a figure that misses lines is a least time:
// "Estimated at least 12 min: 3 lines not understood".
std::string EstimateCaption(const JobEstimate& estimate);

// Estimates beside the window's thread, so that a job of a million lines never stalls it. A new
// Start cancels the estimate still running; only the latest one is told, on the estimator's own
// thread, from its event loop.
class JobEstimator : public QObject {
 public:
  using Done = std::function<void(std::optional<JobEstimate> estimate)>;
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
