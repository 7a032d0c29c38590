/*
 * Checks a job's progress caption against a table of line counts and times, from the first line to
 * the last, including pauses and a negative clock.
 */
#include "control/job_progress.h"

#include <gtest/gtest.h>

namespace lumacut {
namespace {

TEST(JobProgress, TextShowsTheTimeLeftOnceThePaceMeansSomething) {
  struct Case {
    const char* name;
    std::size_t done, total;
    // The caption shows elapsed_ms, pauses included, but the pace comes from running_ms: 1250
    // lines in 20 s leave 3750 lines, so 1:00, even when 80 s have elapsed.
    std::int64_t elapsed_ms, running_ms;
    const char* text;
  };
  // Elapsed time is cut to whole seconds, so 9,999 ms reads 0:09. Minutes run on past 59: 990
  // lines at 6 s each give 99:00.
  const Case cases[] = {
      {"at the start", 0, 5000, 0, 0, "0 / 5000 lines, 0:00"},
      {"too early for a pace", 400, 5000, 9'999, 9'999, "400 / 5000 lines, 0:09"},
      {"a quarter after 20 s", 1250, 5000, 20'000, 20'000, "1250 / 5000 lines, 0:20, 1:00 left"},
      {"a pause is not pace", 1250, 5000, 80'000, 20'000, "1250 / 5000 lines, 1:20, 1:00 left"},
      {"paused too early", 1250, 5000, 80'000, 5'000, "1250 / 5000 lines, 1:20"},
      {"rounded to the second", 3, 10, 12'000, 12'000, "3 / 10 lines, 0:12, 0:28 left"},
      {"an hour and more", 10, 1000, 60'000, 60'000, "10 / 1000 lines, 1:00, 99:00 left"},
      {"nothing answered yet", 0, 5000, 30'000, 30'000, "0 / 5000 lines, 0:30"},
      {"all done", 5000, 5000, 30'000, 30'000, "5000 / 5000 lines, 0:30"},
      {"a clock that went back", 5, 10, -5, -5, "5 / 10 lines, 0:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobProgressText(c.done, c.total, c.elapsed_ms, c.running_ms), c.text) << c.name;
  }
}

}  // namespace
}  // namespace lumacut
