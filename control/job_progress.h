#pragma once
// The running job's progress text: how many lines are done, the time since the job started and,
// once the job has run long enough for its pace to mean something, the time left at that pace.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumacut {

// The pace of the first seconds says little: the controller's planner fills first, and the
// first moves are often travel to the work.
inline constexpr std::int64_t kTimeLeftAfterMs = 10'000;

// "120 / 5000 lines, 0:42", then ", 9:12 left" once `running_ms` (the time since the start
// without the time paused) has reached kTimeLeftAfterMs and some but not all lines are done.
// `elapsed_ms` includes the pauses, as a clock on the wall would.
std::string JobProgressText(std::size_t done, std::size_t total, std::int64_t elapsed_ms,
                            std::int64_t running_ms);

}  // namespace lumacut
