// Screen work at frame rate: requests at any rate run the work at most once a frame, and the
// last request always reaches the screen; the paced progress bar ends where direct calls end.
#include "view/frame_pacer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <variant>
#include <vector>

namespace lumacut {
namespace {

TEST(FramePacer, RunsAtOnceThenOncePerFrameWithTheLastState) {
  int state = 0;
  std::vector<int> shown;
  FramePacer pacer([&] { shown.push_back(state); });
  QElapsedTimer clock;
  clock.start();
  // A burst: the first request runs at once, the rest of the burst makes one run a frame later.
  for (int i = 1; i <= 1000; ++i) {
    state = i;
    pacer.Request();
  }
  EXPECT_EQ(shown, std::vector<int>{1});
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 2000));
  EXPECT_GE(clock.elapsed(), kScreenFrame.count() - 1);
  EXPECT_EQ(shown.back(), 1000);
}

TEST(FramePacer, PacersOfDifferentFramesRunTheirWaitingWorkOnTheSameTicks) {
  // A stream changes the log, the progress bar and the position labels all the time; their
  // paints should come in the same pass, not each in its own a few milliseconds apart.
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> screen_runs, progress_runs;
  FramePacer screen([&] { screen_runs.push_back(clock.nsecsElapsed()); });
  FramePacer progress([&] { progress_runs.push_back(clock.nsecsElapsed()); }, kProgressFrame);
  QTimer changes;
  QObject::connect(&changes, &QTimer::timeout, [&] {
    screen.Request();
    progress.Request();
  });
  changes.start(2);
  QTest::qWait(800);
  changes.stop();
  ASSERT_GE(progress_runs.size(), 4u);
  // The first runs are at once; the later progress runs share their pass with a screen run. A
  // loaded machine may hold the loop past a tick, which puts one pacer off the ticks for a frame:
  // one such run in four is let pass (before the shared ticks, every other one had none).
  std::size_t shared = 0;
  for (std::size_t i = 1; i < progress_runs.size(); ++i) {
    shared += std::any_of(screen_runs.begin(), screen_runs.end(),
                          [&](qint64 at) { return std::abs(at - progress_runs[i]) < 1'000'000; });
  }
  const std::size_t later = progress_runs.size() - 1;
  EXPECT_GE(shared, later - later / 4) << "of " << later << " later progress runs";
  // Still at most once a frame.
  const double frames =
      double(screen_runs.back() - screen_runs.front()) / 1e6 / double(kScreenFrame.count());
  EXPECT_LE(double(screen_runs.size() - 1), frames + 1);
}

TEST(FramePacer, FlushRunsWaitingWorkOnce) {
  int runs = 0;
  FramePacer pacer([&] { ++runs; }, std::chrono::seconds(10));
  pacer.Request();
  pacer.Request();
  ASSERT_EQ(runs, 1);
  FramePacer::FlushAll();
  EXPECT_EQ(runs, 2);
  pacer.Flush();
  EXPECT_EQ(runs, 2);
}

TEST(FramePacer, GateOpensOncePerInterval) {
  IntervalGate gate(std::chrono::milliseconds(100));
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(gate.Due());
  EXPECT_FALSE(gate.Due());
  EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Due(); }, 2000));
  EXPECT_GE(clock.elapsed(), 100);
  EXPECT_FALSE(gate.Due());
}

TEST(PacedProgressBar, EndsWhereTheCallsMadeOneByOneEnd) {
  struct Maximum {
    int value;
  };
  using Call = std::variant<Maximum, int>;
  const std::vector<std::vector<Call>> cases = {
      // A stream: maximum, every position, back to 0.
      {Maximum{500}, 0, 1, 2, 250, 499, 0},
      // A conversion that ends on its last row.
      {Maximum{2099}, 0, 1000, 2099},
      // Positions the bar refuses (outside its range) leave the last one it took.
      {Maximum{10}, 4, 50, -3},
      // A new maximum below the waiting position: the position goes first, the bar resets.
      {Maximum{100}, 1, 80, Maximum{50}},
      // An empty range takes any position.
      {Maximum{0}, 7},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    QProgressBar direct, paced_bar;
    PacedProgressBar paced(&paced_bar);
    for (const Call& call : cases[i]) {
      if (const auto* maximum = std::get_if<Maximum>(&call)) {
        direct.setMaximum(maximum->value);
        paced.SetMaximum(maximum->value);
      } else {
        direct.setValue(std::get<int>(call));
        paced.SetPosition(std::get<int>(call));
      }
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return paced_bar.value() == direct.value() && paced_bar.maximum() == direct.maximum();
        },
        2000))
        << "case " << i << ": " << paced_bar.value() << " / " << paced_bar.maximum()
        << ", expected " << direct.value() << " / " << direct.maximum();
  }
}

}  // namespace
}  // namespace lumacut
