/*
 * Asks before a job leaves the work area, and keeps the extent of a long page at hand for that
 * check. At most one worker runs; it walks its own copy of the page and shares only the Walk with
 * the caller. The other members have no lock, so calls belong on one thread. A result carries the
 * version of the page it was made from and counts only while that still matches.
 */
#include "control/work_area.h"

#include "base/number_text.h"

namespace lumacut {

namespace {

std::string ReachText(const JobBounds& reached) {
  auto mm = [](double value) { return FormatDot(value, 1); };
  return "(X " + mm(reached.min_x) + " to " + mm(reached.max_x) + " mm, Y " + mm(reached.min_y) +
         " to " + mm(reached.max_y) + " mm)";
}

}  // namespace

std::string LeavesWorkAreaQuestion(const JobBounds& reached, const WorkArea& bed,
                                   std::string_view verb) {
  return "The job reaches beyond the " + bed.SizeText() + " work area " + ReachText(reached) +
         ". " + std::string(verb) + " it anyway?";
}

bool ClearedForWorkArea(const JobExtent& extent, const WorkArea& bed, std::string_view verb,
                        const YesNoQuestion& ask, LineList& machine_log) {
  if (!extent.LeavesWorkArea(bed) || !ask) return true;
  if (ask(LeavesWorkAreaQuestion(*extent.reached, bed, verb))) return true;
  machine_log.Append(std::string(kOutsideWorkAreaLine) + " " + ReachText(*extent.reached));
  return false;
}

// Only a reference is kept, so the page has to outlive this object.
PageExtent::PageExtent(const LineList& page) : page_(page) {}

PageExtent::~PageExtent() { StopWalk(); }

void PageExtent::Restart() {
  Collect();
  const Version now = PageVersion();
  if ((known_ && known_->first == now) || (walk_ && walk_->version == now)) return;
  StopWalk();
  if (page_.Count() < kWalkOnTheSpotLines) return;
  walk_ = std::make_unique<Walk>();
  walk_->version = now;
  // The copy shares the page's lines; the page may change meanwhile, the copy does not.
  worker_ = std::thread([walk = walk_.get(), lines = page_] {
    walk->extent = JobWorkExtent(lines, &walk->cancel);
    // Stored last, with release: a thread that reads true with acquire also sees the finished
    // extent.
    walk->done.store(true, std::memory_order_release);
  });
}

bool PageExtent::Ready() {
  Collect();
  return known_ && known_->first == PageVersion();
}

std::optional<JobExtent> PageExtent::Of(const LineList& job, const Wait& wait) {
  if (&job != &page_) return JobWorkExtent(job);
  // The page may change while the window answers: then the walk of what it became is waited for.
  for (;;) {
    if (page_.Count() < kWalkOnTheSpotLines) return JobWorkExtent(page_);
    Restart();
    if (Ready()) return known_->second;
    ++waiting_;
    // Restart may run during the wait and drop or replace walk_, so the pointer is tested each
    // time and the loop then checks the page afresh.
    const bool waited =
        wait([this] { return !walk_ || walk_->done.load(std::memory_order_acquire); });
    --waiting_;
    if (!waited) return std::nullopt;
  }
}

void PageExtent::Collect() {
  if (!walk_ || !walk_->done.load(std::memory_order_acquire)) return;
  // Joined before the Walk goes, as the worker holds a bare pointer to it; assigning to a thread
  // still joinable would end the program.
  worker_.join();
  known_.emplace(walk_->version, walk_->extent);
  walk_.reset();
}

void PageExtent::StopWalk() {
  if (!walk_) return;
  walk_->cancel = true;
  worker_.join();
  walk_.reset();
}

}  // namespace lumacut
