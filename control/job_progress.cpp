#include "control/job_progress.h"

#include <cstdio>

namespace lumacut {

namespace {

std::string Clock(std::int64_t milliseconds) {
  const long long seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", seconds / 60, seconds % 60);
  return clock;
}

}  // namespace

std::string JobProgressText(std::size_t done, std::size_t total, std::int64_t elapsed_ms,
                            std::int64_t running_ms) {
  std::string text =
      std::to_string(done) + " / " + std::to_string(total) + " lines, " + Clock(elapsed_ms);
  if (running_ms >= kTimeLeftAfterMs && done > 0 && done < total) {
    // Lines of one job take much the same time each: a raster's rows, a plot's short strokes.
    const double left_ms = static_cast<double>(running_ms) * static_cast<double>(total - done) /
                           static_cast<double>(done);
    text += ", " + Clock(static_cast<std::int64_t>(left_ms + 500)) + " left";
  }
  return text;
}

}  // namespace lumacut
