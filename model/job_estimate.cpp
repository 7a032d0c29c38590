#include "model/job_estimate.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <string_view>

#include "base/number_text.h"
#include "control/in_flight_window.h"
#include "control/streamed_line.h"
#include "settings/settings_table.h"

namespace lumacut {

namespace {

using sim::Clock;

// 115200 baud with a start and a stop bit: 11,520 bytes a second each way.
constexpr double kSecondsPerByte = 1.0 / 11520.0;
// What a line costs on top of its bytes before the next can go: the host's and the controller's
// turn-around, as measured against the firmware on a pseudo-terminal.
constexpr double kTurnaroundSeconds = 0.0004;
// A job whose motion would not end within this much simulated time is not estimated.
constexpr double kLongestJobSeconds = 30.0 * 24 * 3600;

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Streams the job into the emulator in simulated time, as the program's streamer does.
class VirtualStream {
 public:
  VirtualStream(const EstimateSetup& setup, const std::atomic<bool>* cancel)
      : emulator_(Options(setup)),
        cancel_(cancel),
        // Sent line by line, a line waits for the answer to the one before to come back; a
        // buffered stream sends while answers travel the other way.
        answer_cost_(Seconds(setup.streaming == StreamingMode::kLineByLine
                                 ? 4 * kSecondsPerByte + kTurnaroundSeconds
                                 : 0.0)),
        in_flight_(setup.streaming) {
    // With "." whatever the locale, as the controller reads it.
    for (const auto& [number, value] : setup.settings)
      emulator_.Receive("$" + std::to_string(number) + "=" + FormatDot(value, 6) + "\r", now_);
    // "LaserON" switched the laser on before the job; its power comes with the job's lines.
    if (setup.laser_on) emulator_.Receive("M3\r", now_);
    emulator_.TakeOutput();
  }

  std::size_t LinesNotUnderstood() const { return emulator_.UnmodelledLines(); }

  bool Send(std::string_view line) {
    if (Cancelled()) return false;
    text_.assign(line);
    text_.push_back('\r');
    const LineRoom room = RoomOf(text_);
    // Wait until the controller has answered enough lines for this one to fit.
    while (!in_flight_.Fits(room)) {
      if (!AwaitAnswer()) return false;
    }
    now_ += Seconds(static_cast<double>(room.bytes) * kSecondsPerByte);
    emulator_.Receive(text_, now_);
    in_flight_.Push(room, {});
    return Collect();
  }

  // Every answer in, then the motion to its end: the time the job took.
  std::optional<double> Finish() {
    while (!in_flight_.Empty()) {
      if (!AwaitAnswer()) return std::nullopt;
    }
    while (const std::optional<Clock::time_point> next = emulator_.NextEvent()) {
      if (!Step(*next)) return std::nullopt;
    }
    return std::chrono::duration<double>(now_ - Clock::time_point{}).count();
  }

 private:
  static sim::EmulatorOptions Options(const EstimateSetup& setup) {
    sim::EmulatorOptions options;
    options.dialect = setup.dialect;
    options.start_banner = false;
    options.record_lines = false;
    return options;
  }

  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  bool Step(Clock::time_point next) {
    if (Cancelled()) return false;
    if (std::chrono::duration<double>(next - Clock::time_point{}).count() > kLongestJobSeconds)
      return false;
    now_ = std::max(now_, next);
    emulator_.Advance(now_);
    return Collect();
  }

  // Runs the emulator to its next event until the oldest line in flight has its answer.
  bool AwaitAnswer() {
    const std::size_t before = in_flight_.Lines();
    while (in_flight_.Lines() == before) {
      const std::optional<Clock::time_point> next = emulator_.NextEvent();
      if (!next) return false;  // nothing will ever answer it
      if (!Step(*next)) return false;
    }
    return true;
  }

  // Takes the emulator's output: each "ok" answers the oldest line in flight.
  bool Collect() {
    emulator_.TakeOutputInto(pending_);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = pending_.find('\n', start);
      if (end == std::string::npos) break;
      std::string_view line(pending_.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = end + 1;
      // The stream stops at an alarm or an error, and so would the job.
      if (line.starts_with("ALARM") || line.starts_with("error")) return false;
      if (line == "ok" && !in_flight_.Empty()) {
        in_flight_.Pop();
        now_ += answer_cost_;
      }
    }
    pending_.erase(0, start);
    return true;
  }

  sim::GrblEmulator emulator_;
  const std::atomic<bool>* cancel_;
  const Clock::duration answer_cost_;
  Clock::time_point now_{};
  // What the estimate keeps of a line in flight: nothing beyond its room.
  struct Sent {};
  InFlightWindow<Sent> in_flight_;
  std::string pending_;
  std::string text_;
};

}  // namespace

EstimateSetup EstimateSetupFromListing(const std::vector<std::string>& listing_lines) {
  EstimateSetup setup;
  for (const std::string& line : listing_lines) {
    const std::optional<ListedSetting> setting = ReadListedSetting(line);
    if (!setting) continue;
    setup.settings[setting->number] = setting->value;
    if (setting->described) setup.dialect = sim::Dialect::kGrbl09;
  }
  return setup;
}

namespace {

std::optional<JobEstimate> RunEstimate(const LineList& job, const EstimateSetup& setup,
                                       const std::atomic<bool>* cancel) {
  VirtualStream stream(setup, cancel);
  std::string sent;
  for (std::size_t i = 0; i < job.Count(); ++i) {
    const std::string_view line = job.At(i);
    if (!Streamed(line)) continue;
    LineForController(line, sent);
    if (sent.empty()) continue;
    if (!stream.Send(sent)) return std::nullopt;
  }
  const std::optional<double> seconds = stream.Finish();
  if (!seconds) return std::nullopt;
  return JobEstimate{*seconds, stream.LinesNotUnderstood(), std::nullopt};
}

// "12 min 40 s"; a least time is rounded down, and to the minute once it is a minute or more, so
// that it does not look exact: "12 min".
std::string Duration(double seconds, bool at_least) {
  const double clamped = std::max(0.0, seconds);
  const long long total = at_least ? static_cast<long long>(std::floor(std::min(clamped, 1e15)))
                                   : std::llround(clamped);
  const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
  char text[64];
  if (hours > 0 && at_least) {
    std::snprintf(text, sizeof text, "%lld h %02lld min", hours, minutes);
  } else if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", hours, minutes, rest);
  } else if (minutes > 0 && at_least) {
    std::snprintf(text, sizeof text, "%lld min", minutes);
  } else if (minutes > 0) {
    std::snprintf(text, sizeof text, "%lld min %lld s", minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%lld s", rest);
  }
  return text;
}

}  // namespace

std::optional<double> EstimateJobSeconds(const LineList& job, const EstimateSetup& setup,
                                         const std::atomic<bool>* cancel) {
  const std::optional<JobEstimate> estimate = RunEstimate(job, setup, cancel);
  if (!estimate) return std::nullopt;
  return estimate->seconds;
}

std::optional<JobEstimate> EstimateJob(const LineList& job, const EstimateSetup& setup,
                                       const std::atomic<bool>* cancel) {
  if (setup.laser_on) return RunEstimate(job, setup, cancel);
  // The time with the laser on is worked out beside the other, so that both take as long as one.
  EstimateSetup laser_on = setup;
  laser_on.laser_on = true;
  std::future<std::optional<JobEstimate>> burning_run =
      std::async(std::launch::async, [&] { return RunEstimate(job, laser_on, cancel); });
  std::optional<JobEstimate> estimate = RunEstimate(job, setup, cancel);
  const std::optional<JobEstimate> burning = burning_run.get();
  if (!estimate || (cancel && cancel->load())) return std::nullopt;
  // A job that switches the laser on itself takes the same time either way: one figure then.
  if (burning && Duration(burning->seconds, false) != Duration(estimate->seconds, false))
    estimate->laser_on_seconds = burning->seconds;
  return estimate;
}

std::string EstimateCaption(double seconds) { return "Estimated " + Duration(seconds, false); }

std::string EstimateCaption(const JobEstimate& estimate) {
  const bool at_least = estimate.lines_not_understood > 0;
  std::string caption = std::string("Estimated ") + (at_least ? "at least " : "") +
                        Duration(estimate.seconds, at_least);
  if (estimate.laser_on_seconds)
    caption += ", " + Duration(*estimate.laser_on_seconds, at_least) + " with the laser on";
  if (at_least) {
    caption += ": " + std::to_string(estimate.lines_not_understood) +
               (estimate.lines_not_understood == 1 ? " line" : " lines") + " not understood";
  }
  return caption;
}

JobEstimator::JobEstimator(Done done, QObject* parent) : QObject(parent), done_(std::move(done)) {}

JobEstimator::~JobEstimator() { Cancel(); }

void JobEstimator::Cancel() {
  ++generation_;
  if (cancel_) cancel_->store(true);
  if (worker_.joinable()) worker_.join();
  cancel_.reset();
}

void JobEstimator::Start(const LineList& job, EstimateSetup setup) {
  Cancel();
  const std::uint64_t generation = generation_;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  worker_ =
      std::thread([this, lines = job, setup = std::move(setup), cancel = cancel_, generation] {
        const std::optional<JobEstimate> estimate = EstimateJob(lines, setup, cancel.get());
        if (cancel->load()) return;
        // Told from the event loop of the estimator's thread; a later Start or the estimator's end
        // (which joins this thread first) makes it tell nothing.
        QMetaObject::invokeMethod(
            this,
            [this, estimate, generation] {
              if (generation != generation_) return;
              if (worker_.joinable()) worker_.join();
              done_(estimate);
            },
            Qt::QueuedConnection);
      });
}

}  // namespace lumacut
