#pragma once
// A job that reaches beyond the work area would drive the head into the machine's frame or burn
// past the material, where the machine view shows nothing: "Run Gcode" and "Frame" ask first.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/line_list.h"
#include "import/gcode_import.h"

namespace lumacut {

// Asks the operator a question with Yes and No; true for Yes.
using YesNoQuestion = std::function<bool(const std::string& text)>;

// "The job reaches beyond the 150 x 210 mm work area (X -5.0 to 160.2 mm, Y 0.0 to 50.0 mm).
// Run it anyway?", with `verb` ("Run", "Frame") at the start of the last sentence.
std::string LeavesWorkAreaQuestion(const JobBounds& reached, const WorkArea& bed,
                                   std::string_view verb);

// True when the job may go: it stays inside the bed, nobody is there to ask, or `ask` says Yes.
// On No the machine log says why nothing was sent.
bool ClearedForWorkArea(const JobExtent& extent, const WorkArea& bed, std::string_view verb,
                        const YesNoQuestion& ask, LineList& machine_log);

inline constexpr std::string_view kOutsideWorkAreaLine =
    "WARNING: not sent: the job reaches beyond the work area";

// The extent of the G-code page, kept for the page as it stands: a job of millions of lines takes
// a few hundred milliseconds to walk, too long for the window's thread. A worker walks the page
// whenever it changes; a check that comes before the walk has ended waits for it while the
// window answers.
class PageExtent {
 public:
  // Waits, letting the window answer, until `ready` holds; false when the wait was ended first.
  using Wait = std::function<bool(const std::function<bool()>& ready)>;
  // A page of fewer lines is walked when asked: that takes a few milliseconds.
  static constexpr std::size_t kWalkOnTheSpotLines = 50'000;

  explicit PageExtent(const LineList& page);
  ~PageExtent();
  PageExtent(const PageExtent&) = delete;
  PageExtent& operator=(const PageExtent&) = delete;

  // The page may have changed: unless its extent is known or on its way, a worker walks it, and
  // the walk of what the page was before is dropped.
  void Restart();
  // The extent of the page as it stands is known (a small page's is not kept).
  bool Ready();
  // The extent of `job`. The page's comes from the last walk when it was of the page as it
  // stands, or else once a walk of it has ended, waited for with `wait`; a small page and any
  // other list are walked on the spot. Nothing when the wait was ended.
  std::optional<JobExtent> Of(const LineList& job, const Wait& wait);
  // A check waits for a walk now.
  bool Waiting() const { return waiting_ > 0; }

 private:
  // What tells one content of the page from another: only appends keep the rewrites, and they
  // change the count.
  struct Version {
    std::uint64_t rewrites = 0;
    std::size_t count = 0;
    bool operator==(const Version&) const = default;
  };
  struct Walk {
    Version version;
    std::atomic<bool> cancel = false;
    std::atomic<bool> done = false;
    JobExtent extent;  // the worker's, once done
  };
  Version PageVersion() const { return {page_.Rewrites(), page_.Count()}; }
  // Keeps the result of a walk that has ended.
  void Collect();
  void StopWalk();

  const LineList& page_;
  std::optional<std::pair<Version, JobExtent>> known_;
  std::unique_ptr<Walk> walk_;
  std::thread worker_;
  int waiting_ = 0;
};

}  // namespace lumacut
