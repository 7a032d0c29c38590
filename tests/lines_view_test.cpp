// The memo view paints only what changed: lines appended while it follows the end scroll the
// pixels already painted, a replaced list is painted anew. What the screen shows must always be
// what a full paint of the same state shows.
#include "view/lines_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <string>

#include "view/frame_pacer.h"

namespace lumacut {
namespace {

class LinesViewTest : public ::testing::Test {
 protected:
  LinesViewTest() : view(lines) {
    view.resize(260, 200);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Brings the screen up to date: the waiting frame, then the paint it asked for.
  void ShowFrame() {
    FramePacer::FlushAll();
    QApplication::processEvents();
  }
  // What the window system holds for a view now.
  static QImage OnScreen(LinesView& v) {
    return v.screen()->grabWindow(v.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  // What a paint of the whole view draws.
  static QImage FullPaint(LinesView& v) {
    return v.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Pixels where the screen and a full paint differ (or -1 when the sizes do).
  int Differences() { return Differences(view); }
  static int Differences(LinesView& v) {
    const QImage screen = OnScreen(v), painted = FullPaint(v);
    if (screen.size() != painted.size()) return -1;
    int count = 0;
    for (int y = 0; y < screen.height(); ++y) {
      for (int x = 0; x < screen.width(); ++x) count += screen.pixel(x, y) != painted.pixel(x, y);
    }
    return count;
  }
  void Append(int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) lines.Append(prefix + std::to_string(lines.Count()));
  }

  LineList lines;
  LinesView view;
};

TEST_F(LinesViewTest, LineUnderThePointerCountsFromTheFirstLineInSight) {
  Append(100, "line ");
  ShowFrame();
  view.verticalScrollBar()->setValue(40);
  const int height = view.fontMetrics().lineSpacing();
  EXPECT_EQ(view.LineAt(QPoint(5, 0)), 40);
  EXPECT_EQ(view.LineAt(QPoint(5, 3 * height + height / 2)), 43);
  EXPECT_EQ(view.LineAt(QPoint(5, -1)), -1);
  // At the end: below the last line there is none.
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  const int last_row = 99 - view.FirstVisibleLine();
  EXPECT_EQ(view.LineAt(QPoint(5, last_row * height)), 99);
  EXPECT_EQ(view.LineAt(QPoint(5, (last_row + 1) * height)), -1);
}

TEST_F(LinesViewTest, ScreenMatchesAFullPaintWhateverTheChanges) {
  const int page = view.VisibleLineCount();
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"a few lines into an empty view", [&] { Append(3, "G1 X"); }},
      {"the view filled past its end", [&] { Append(page + 2, "G1 Y"); }},
      {"one line while following the end", [&] { Append(1, "ok "); }},
      {"several lines in one frame", [&] { Append(5, "S"); }},
      {"more than a page in one frame", [&] { Append(3 * page, "M"); }},
      {"replaced by as many other lines",
       [&] {
         LineList other;
         for (std::size_t i = 0; i < lines.Count(); ++i) other.Append("other " + std::to_string(i));
         lines.ReplaceWith(std::move(other));
       }},
      {"scrolled up by the operator, then lines below the view",
       [&] {
         view.verticalScrollBar()->setValue(2);
         Append(4, "below ");
       }},
      {"emptied", [&] { lines.Clear(); }},
  };
  for (const Step& step : steps) {
    step.change();
    ShowFrame();
    EXPECT_EQ(Differences(), 0) << step.what;
  }
}

TEST_F(LinesViewTest, TheLastAppendsReachTheViewWhenTheirFrameIsDue) {
  Append(200, "line ");
  ShowFrame();
  const int first = view.FirstVisibleLine();
  EXPECT_EQ(first + view.VisibleLineCount(), 200);
  // No flush: the frame that was waiting brings the view to the new end by itself.
  Append(10, "late ");
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.FirstVisibleLine() == first + 10; }, 2000));
}

TEST_F(LinesViewTest, AViewHiddenWhileLinesCameStandsWhereAShownOneWould) {
  // Two views made together see the same frames; one is hidden meanwhile, the other stays.
  struct Case {
    const char* what;
    std::function<void(LineList&)> before;  // while both are shown
    std::function<void(LineList&)> hidden;  // a frame of changes while one is hidden
  } cases[] = {
      {"filled from empty a few lines a frame", [](LineList&) {},
       [](LineList& l) {
         for (int i = 0; i < 3; ++i) l.Append("ok " + std::to_string(l.Count()));
       }},
      {"following the end",
       [](LineList& l) {
         for (int i = 0; i < 5; ++i) l.Append("before " + std::to_string(i));
       },
       [](LineList& l) {
         for (int i = 0; i < 7; ++i) l.Append("hidden " + std::to_string(l.Count()));
       }},
      {"a page put in", [](LineList& l) { l.Append("old"); },
       [](LineList& l) {
         LineList page;
         for (int i = 0; i < 90; ++i) page.Append("G1 X" + std::to_string(i));
         l.ReplaceWith(std::move(page));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineList hidden_lines, shown_lines;
    LinesView hidden(hidden_lines), shown(shown_lines);
    for (LinesView* v : {&hidden, &shown}) {
      v->resize(260, 200);
      v->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    }
    c.before(hidden_lines);
    c.before(shown_lines);
    ShowFrame();
    hidden.hide();
    for (int frame = 0; frame < 20; ++frame) {
      c.hidden(hidden_lines);
      c.hidden(shown_lines);
      ShowFrame();
    }
    hidden.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
    ShowFrame();
    EXPECT_EQ(hidden.FirstVisibleLine(), shown.FirstVisibleLine());
    EXPECT_EQ(Differences(hidden), 0);
  }
}

}  // namespace
}  // namespace lumacut
