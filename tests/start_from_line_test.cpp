// "Run from this line": the preamble that puts the controller into the state the lines before the
// chosen one had left it in, for the program's own G-code forms and for files from elsewhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "control/start_from_line.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

LineList ListOf(const Lines& lines) {
  LineList list;
  for (const std::string& line : lines) list.Append(line);
  return list;
}

TEST(StartFromLine, PreambleRestoresWhatTheLinesBeforeHadSet) {
  // The default form as "Open HPGL" writes it.
  const Lines plot = {"S0", "G0 X010.000 Y010.000 F800", "S50", "G1 X070.000 Y010.000 F500",
                      "G1 X070.000 Y070.000 F500"};
  // The laser-mode form.
  const Lines laser_mode = {"M4 S0",
                            "G0 X010.000 Y010.000 F800",
                            "G1 X070.000 Y010.000 F500 S50",
                            "G0 X040.000 Y064.000 F800",
                            "G1 X066.000 Y016.000 F500 S50",
                            "M5"};
  // `laser_before` is the digit of the M3 or M4 in force before the job starts, nullopt for none.
  // An M5 inside the job outranks it: the case that passes '3' but meets M5 gets no M3 back, while
  // the modal G1 case, with no laser word of its own, turns '4' into `M4 S20`.
  struct Case {
    const char* name;
    Lines job;
    std::size_t first;
    std::optional<char> laser_before;
    Lines expected;  // the preamble, then the job's lines from `first` on
  } cases[] = {
      {"default form, laser switched on by LaserON",
       plot,
       4,
       '3',
       {"M5", "G21", "G90", "F500", "S50", "G0 X70.000 Y10.000", "M3 S50",
        "G1 X070.000 Y070.000 F500"}},
      {"default form, laser off",
       plot,
       4,
       std::nullopt,
       {"M5", "G21", "G90", "F500", "S50", "G0 X70.000 Y10.000", "G1 X070.000 Y070.000 F500"}},
      {"laser mode: S on every burning move, travel feed last",
       laser_mode,
       4,
       std::nullopt,
       {"M5", "G21", "G90", "F800", "S50", "G0 X40.000 Y64.000", "M4 S50",
        "G1 X066.000 Y016.000 F500 S50", "M5"}},
      {"G91: the travel goes to the sum of the moves, then the job is relative again",
       {"G21", "G91", "G0 X10 Y5 F1000", "G1 X5 F300", "G1 Y5"},
       4,
       std::nullopt,
       {"M5", "G21", "G90", "F300", "G0 X15.000 Y5.000", "G91", "G1 Y5"}},
      {"laser switched on several lines before, power changed since",
       {"G21", "M3 S300", "G1 X10 F600", "G1 X20", "S500", "G1 X30"},
       5,
       std::nullopt,
       {"M5", "G21", "G90", "F600", "S500", "G0 X20.000", "M3 S500", "G1 X30"}},
      {"laser switched off again before the line",
       {"M3 S300", "G1 X10 Y1 F600", "M5", "G0 X0 Y0"},
       3,
       '3',
       {"M5", "G21", "G90", "F600", "S300", "G0 X10.000 Y1.000", "G0 X0 Y0"}},
      {"a modal G1 goes in front of the first line that moves by it",
       {"G1 F500 S20", "X10 Y10", "(edge)", "S30", "X20"},
       2,
       '4',
       {"M5", "G21", "G90", "F500", "S20", "G0 X10.000 Y10.000", "M4 S20", "(edge)", "S30",
        "G1 X20"}},
      {"a modal arc and inches: the travel in the job's units",
       {"G20", "G2 X1 Y1 I1 F10", "X2 Y0 I1"},
       2,
       std::nullopt,
       {"M5", "G20", "G90", "F10", "G0 X1.0000 Y1.0000", "G2 X2 Y0 I1"}},
      {"words not followed: dwell, tool and line numbers ignored, air assist restored, the place "
       "found again after G28 (Z, which it moved, is left where it is)",
       {"G21 G90", "M8", "T1 G4 P0.5", "N10 G1 X10 Y10 F500", "G28", "G0 X5 Y5", "G1 X6"},
       6,
       std::nullopt,
       {"M5", "G21", "M8", "G90", "F500", "G0 X5.000 Y5.000", "G1 X6"}},
      {"G92 names where the head stands; the controller keeps the offset",
       {"G0 X50 Y50", "G92 X0 Y0", "G1 X10 F100", "G1 Y10"},
       3,
       std::nullopt,
       {"M5", "G21", "G90", "F100", "G0 X10.000 Y0.000", "G1 Y10"}},
      {"a program's end resets the modes as the controller does",
       {"G91 G1 X5 F200", "M3 S100", "M30", "X1"},
       3,
       std::nullopt,
       {"M5", "G21", "G17", "G54", "G94", "M9", "G90", "F200", "S100", "G0 X5.000", "G1 X1"}},
      {"the first line: the job as it stands", plot, 0, '3', plot},
      {"past the end: nothing", plot, 5, '3', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobFromLine run = StartFromLine(ListOf(c.job), c.first, c.laser_before);
    EXPECT_EQ(run.refusal, "");
    // Comparing the whole list pins the order as well: the laser comes on only after the G0, and
    // G91 returns only after it, because the travel is written in absolute coordinates.
    EXPECT_EQ(run.lines.ToVector(), c.expected);
    // Both sizes are unsigned, so a `first` beyond the end would wrap around in the subtraction;
    // it counts as no remaining lines instead.
    const std::size_t rest = c.first < c.job.size() ? c.job.size() - c.first : 0;
    EXPECT_EQ(run.preamble, c.expected.size() - rest);
  }
}

TEST(StartFromLine, StartWhoseXOrYIsNotKnownIsRefused) {
  struct Case {
    Lines job;
    std::size_t first;
    std::string culprit;
  } cases[] = {
      {{"G0 X5 Y5", "G53 G0 X0 Y0", "G1 X6 F100"}, 2, "line 2"},
      {{"G0 X5 Y5 F300", "G38.2 Y-10", "G1 X6"}, 2, "line 2"},
      {{"G0 X5 Y5", "$H", "G0 X1", "G1 X6 F100"}, 3, "line 2"},
      {{"G0 X5 Y5", "G10 L20 P1 X0", "G0 X1", "G1 X6 F100"}, 3, "line 2"},
  };
  for (const Case& c : cases) {
    const JobFromLine run = StartFromLine(ListOf(c.job), c.first);
    SCOPED_TRACE(c.job[1]);
    EXPECT_EQ(run.refusal, "WARNING: cannot run from line " + std::to_string(c.first + 1) + ": " +
                               c.culprit + " moves the head where this program cannot follow it");
    // A refused start hands back no lines at all, not even the part of the preamble that could be
    // worked out.
    EXPECT_TRUE(run.lines.Empty());
  }
  // An absolute move of both axes after it finds the place again.
  EXPECT_EQ(StartFromLine(ListOf({"G53 G0 X0 Y0", "G0 X1 Y2", "G1 X6 F100"}), 2).refusal, "");
}

TEST(FirstLineNotBurnt, TheHeadsPlaceOnceStoppedPicksAmongTheAnsweredMoves) {
  // A raster row and its return, as a converted bitmap streams them: answered up to line 7.
  const LineList job = {"G21",       "G90",         "F600",  "G0 X0 Y0", "G1 X10 S300",
                        "G1 X20 S0", "G1 X30 S500", "G0 Y1", "G1 X0"};
  struct Case {
    const char* name;
    std::size_t answered;
    AxisPosition head;
    std::size_t line;  // 0-based
  } cases[] = {
      {"mid-move: that line burns again", 7, {15, 0, 0}, 5},
      {"at a move's end: the next line", 7, {20, 0, 0}, 6},
      {"where the first planned move begins", 7, {0, 0, 0}, 4},
      {"all planned moves done", 7, {30, 0, 0}, 7},
      {"within the report's rounding", 7, {25.004, 0.03, 0}, 6},
      {"on no move (an arc, a wrong zero): the oldest of them", 7, {5, 5, 0}, 4},
      {"nothing moved before the answered line", 2, {0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstLineNotBurnt(job, c.answered, c.head), c.line);
  }
  // Only the moves the planner may have held are looked at.
  LineList long_job = {"G90", "G0 X0 Y0"};
  // The list grows to 42 lines, and X0.5 lies on the very first G1, at index 2.
  for (int i = 1; i <= 40; ++i) long_job.Append("G1 X" + std::to_string(i));
  // That move is too old to be considered, so no candidate matches and the oldest one in the
  // window is returned. This tells the two apart only while kPlannedMovesAtMost is below 40.
  EXPECT_EQ(FirstLineNotBurnt(long_job, long_job.Count(), {0.5, 0, 0}),
            long_job.Count() - kPlannedMovesAtMost);
}

}  // namespace
}  // namespace lumacut
