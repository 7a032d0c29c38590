// The work area: where a job goes, and the question before one that leaves the area goes.
#include "control/work_area.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <functional>
#include <string>

#include "base/line_list.h"
#include "import/gcode_import.h"
#include "test_support.h"

namespace lumacut {
namespace {

using test::AppendFarJob;
using test::FarJob;
using test::Lines;

// Tables of small G-code jobs drive the path from lines to a decision: JobWorkExtent walks a job
// into the box it reaches, LeavesWorkArea compares that box with a bed, and ClearedForWorkArea
// turns the result into a question, a log line or neither. The last test covers PageExtent, which
// keeps such a walk for one page and must notice when the page changes. Its cases share one page
// and one PageExtent, so they depend on their order; the other tables' cases are independent.
TEST(JobWorkExtent, CoversEveryMoveAndSaysWhetherItLeavesTheWorkArea) {
  struct Case {
    const char* name;
    bool leaves;
    LineList job;
    // The box includes the starting point 0,0, so a lone G1 to X160.2 Y50 gives 0,0 to 160.2,50.
    // It stays in the coordinates the job started with: after G92 X50 at the start, G0 X0 reaches
    // -50.
    std::optional<JobBounds> reached;
    double tolerance = 1e-6;
  } cases[] = {
      {"inside", false, Lines({"G0 X10 Y20", "S50", "G1 X100 Y200 F500"}),
       JobBounds{0, 0, 100, 200}},
      {"touching the edges", false, Lines({"G0 X150 Y210", "S50", "G1 X0 Y0 F500"}),
       JobBounds{0, 0, 150, 210}},
      // Arcs are drawn as chords, which stay within a twentieth of a millimetre of the arc.
      {"a circle touching the edge", false,
       Lines({"G0 X140 Y100", "M3 S50", "G2 X140 Y100 I5 F500"}), JobBounds{0, 0, 150, 105}, 0.05},
      {"a circle across the edge", true, Lines({"G0 X145 Y100", "M3 S50", "G3 X145 Y100 I5 F500"}),
       JobBounds{0, 0, 155, 105}, 0.05},
      {"less than the slack beyond", false, Lines({"G0 X150.04 Y-0.04"}),
       JobBounds{0, -0.04, 150.04, 0}},
      {"just beyond", true, Lines({"G0 Y210.06"}), JobBounds{0, 0, 0, 210.06}},
      // Travel counts: a rapid move beyond the edge drives the head into the frame.
      {"negative travel", true, Lines({"G0 X-5 Y10", "S50", "G1 X20 Y10 F500"}),
       JobBounds{-5, 0, 20, 10}},
      {"beyond", true, Lines({"S50", "G1 X160.2 Y50 F500"}), JobBounds{0, 0, 160.2, 50}},
      {"relative moves", true, Lines({"G91", "G0 X100 Y10", "G1 X60 F500", "G0 Y-20"}),
       JobBounds{0, -10, 160, 10}},
      {"an offset", true, Lines({"G92 X50 Y0", "G0 X0 Y0"}), JobBounds{-50, 0, 0, 0}},
      {"inches", true, Lines({"G20", "G0 X6 Y1"}), JobBounds{0, 0, 152.4, 25.4}},
      {"no move the preview knows", false, Lines({"$H", "G28", "M5"}), std::nullopt},
      {"empty", false, Lines({}), std::nullopt},
  };
  for (const Case& c : cases) {
    // The default bed is 150 x 210 mm. The cases pin the slack between 0.04 mm, which still counts
    // as inside, and 0.06 mm, which does not.
    const JobExtent got = JobWorkExtent(c.job);
    EXPECT_EQ(got.LeavesWorkArea(WorkArea()), c.leaves) << c.name;
    // ASSERT ends the test on a mismatch, because the lines below dereference both boxes.
    ASSERT_EQ(got.reached.has_value(), c.reached.has_value()) << c.name;
    if (!got.reached) continue;
    EXPECT_NEAR(got.reached->min_x, c.reached->min_x, c.tolerance) << c.name;
    EXPECT_NEAR(got.reached->min_y, c.reached->min_y, c.tolerance) << c.name;
    EXPECT_NEAR(got.reached->max_x, c.reached->max_x, c.tolerance) << c.name;
    EXPECT_NEAR(got.reached->max_y, c.reached->max_y, c.tolerance) << c.name;
  }
}

TEST(ClearedForWorkArea, AsksOnceForAJobBeyondTheAreaAndLogsANo) {
  const JobExtent outside = JobWorkExtent(Lines({"G0 X-5", "S50", "G1 X160.2 Y50 F500"}));
  // The box spans the whole job: -5.0 comes from the rapid move, 160.2 from the burning one.
  // "Frame" is the verb passed to ClearedForWorkArea below.
  const std::string question =
      "The job reaches beyond the 150 x 210 mm work area (X -5.0 to 160.2 mm, Y 0.0 to 50.0 mm). "
      "Frame it anyway?";
  struct Case {
    const char* name;
    JobExtent extent;
    // The inside case answers no and is still cleared, which shows that the answer plays no part
    // there.
    std::optional<bool> answer;  // nullopt: nobody to ask
    bool cleared;
    std::vector<std::string> asked;
    std::vector<std::string> log;
  } cases[] = {
      {"inside", JobWorkExtent(Lines({"S50", "G1 X150 Y210 F500"})), false, true, {}, {}},
      {"yes", outside, true, true, {question}, {}},
      {"no",
       outside,
       false,
       false,
       {question},
       {"WARNING: not sent: the job reaches beyond the work area (X -5.0 to 160.2 mm, Y 0.0 to "
        "50.0 mm)"}},
      {"nobody to ask", outside, std::nullopt, true, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    // Left unset when there is no answer, which is how a caller says that nobody can be asked; the
    // job is then cleared with nothing logged.
    YesNoQuestion ask;
    if (c.answer) {
      ask = [&](const std::string& text) {
        asked.push_back(text);
        return *c.answer;
      };
    }
    LineList log;
    EXPECT_EQ(ClearedForWorkArea(c.extent, WorkArea(), "Frame", ask, log), c.cleared) << c.name;
    // Comparing the whole list also catches a question asked twice.
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(log.ToVector(), c.log) << c.name;
  }
}

TEST(ClearedForWorkArea, GoesByTheBedItIsGiven) {
  const WorkArea square = *WorkArea::Of(400, 400);
  // The sides are shown unrounded, the reach in tenths. Y420.2 is 0.075 mm beyond 420.125, just
  // more than the slack.
  const WorkArea odd = *WorkArea::Of(297.5, 420.125);
  struct Case {
    const char* name;
    LineList job;
    WorkArea bed;
    // Also gives the expected result: the answer is always no, so a job is cleared exactly when
    // nothing was asked.
    std::vector<std::string> asked;
  } cases[] = {
      {"beyond the default bed, inside the square one",
       Lines({"S50", "G1 X160.2 Y390 F500"}),
       square,
       {}},
      {"touching the square bed's far corner", Lines({"G0 X400.04 Y400"}), square, {}},
      {"beyond the square bed",
       Lines({"S50", "G1 X420 Y50 F500"}),
       square,
       {"The job reaches beyond the 400 x 400 mm work area (X 0.0 to 420.0 mm, Y 0.0 to 50.0 "
        "mm). Run it anyway?"}},
      {"a bed of fractional sides",
       Lines({"G0 Y420.2"}),
       odd,
       {"The job reaches beyond the 297.5 x 420.125 mm work area (X 0.0 to 0.0 mm, Y 0.0 to "
        "420.2 mm). Run it anyway?"}},
      {"below the origin, whatever the bed",
       Lines({"G0 X10 Y-1"}),
       square,
       {"The job reaches beyond the 400 x 400 mm work area (X 0.0 to 10.0 mm, Y -1.0 to 0.0 "
        "mm). Run it anyway?"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    LineList log;
    const bool cleared = ClearedForWorkArea(
        JobWorkExtent(c.job), c.bed, "Run",
        [&](const std::string& text) {
          asked.push_back(text);
          return false;
        },
        log);
    EXPECT_EQ(cleared, c.asked.empty()) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

TEST(LeavesWorkAreaQuestion, ShowsTenthsWithADotAndNoNegativeZero) {
  // -0.04 would round to "-0.0" and must read 0.0; 0.25 lies exactly between two tenths and goes
  // to the even one, 0.2; 1000 gets no thousands separator.
  EXPECT_EQ(LeavesWorkAreaQuestion(JobBounds{-0.04, 0.25, 1000, 211.06}, WorkArea(), "Run"),
            "The job reaches beyond the 150 x 210 mm work area (X 0.0 to 1000.0 mm, Y 0.2 to "
            "211.1 mm). Run it anyway?");
}

// Long enough that the walk runs beside the caller, who then has to wait for it.
constexpr std::size_t kBigPage = PageExtent::kWalkOnTheSpotLines + 10;

TEST(PageExtent, KeepsTheWalkOfThePageUntilThePageChanges) {
  LineList page = FarJob(160, kBigPage);
  PageExtent extent(page);
  int waits = 0;
  const PageExtent::Wait wait = [&](const std::function<bool()>& ready) {
    ++waits;
    // qWaitFor keeps handling events while it polls, and gives up after five seconds.
    return QTest::qWaitFor(ready, 5000);
  };
  auto far_x = [&](const LineList& job) {
    const std::optional<JobExtent> got = extent.Of(job, wait);
    // NaN equals nothing, so a missing extent fails each comparison.
    return got && got->reached ? got->reached->max_x : NAN;
  };
  extent.Restart();
  // Waiting here, outside `wait`, lets the walk finish first, so the count of waits below must
  // stay 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return extent.Ready(); }, 5000));
  EXPECT_EQ(far_x(page), 160);
  EXPECT_EQ(waits, 0);

  LineList taken;
  struct Case {
    const char* name;
    std::function<void()> change;
    double far_x;
    bool walked_beside;  // else walked on the spot, and not kept
  } cases[] = {
      {"a line appended", [&] { page.Append("G0 X170"); }, 170, true},
      {"cleared and filled to the same count",
       [&] {
         // The page already holds kBigPage + 1 lines from the case before, so a check of the line
         // count alone would miss this change.
         page.Clear();
         AppendFarJob(page, 180, kBigPage + 1);
       },
       180, true},
      {"replaced", [&] { page.ReplaceWith(FarJob(190, kBigPage + 1)); }, 190, true},
      {"moved away and filled to the same count",
       [&] {
         // Refilling relies on the moved-from page being empty and usable.
         taken = std::move(page);
         AppendFarJob(page, 200, kBigPage + 1);
       },
       200, true},
      // The walk of the page as it was when the walk began is dropped.
      {"changed during a walk",
       [&] {
         page.Append("G0 X1");
         // This walk sees the job that reaches 200; returning its result after the replacement
         // would give 200 instead of 210.
         extent.Restart();
         page.ReplaceWith(FarJob(210, kBigPage));
       },
       210, true},
      {"small", [&] { page.ReplaceWith(FarJob(220, 10)); }, 220, false},
  };
  for (const Case& c : cases) {
    c.change();
    waits = 0;
    EXPECT_FALSE(extent.Ready()) << c.name;
    EXPECT_EQ(far_x(page), c.far_x) << c.name;
    EXPECT_EQ(waits, c.walked_beside ? 1 : 0) << c.name;
    // A small page's extent is returned but not kept, so Ready stays false.
    EXPECT_EQ(extent.Ready(), c.walked_beside) << c.name;
    // Asked again, the page's extent is there at once.
    waits = 0;
    // A big page answers from what was kept, a small one by a second walk on the spot.
    EXPECT_EQ(far_x(page), c.far_x) << c.name;
    EXPECT_EQ(waits, 0) << c.name;
  }

  // Another list is walked on the spot, and leaves what is kept for the page alone.
  page.ReplaceWith(FarJob(230, kBigPage));
  extent.Restart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return extent.Ready(); }, 5000));
  waits = 0;
  // This list has as many lines as the page, so only its identity tells them apart. Being big does
  // not make it wait.
  EXPECT_EQ(far_x(FarJob(240, kBigPage)), 240);
  EXPECT_EQ(far_x(page), 230);
  EXPECT_EQ(waits, 0);

  // A wait that was ended gives nothing. The walk may also have ended before anything had to be
  // waited for (a fast worker), and then its extent is there.
  page.Append("G0 X1");
  bool waited = false;
  // Gives up at once without looking at the predicate, as a cancelled wait would.
  const auto ended = extent.Of(page, [&](const std::function<bool()>&) {
    waited = true;
    return false;
  });
  EXPECT_EQ(ended.has_value(), !waited);
}

}  // namespace
}  // namespace lumacut
