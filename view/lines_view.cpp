#include "view/lines_view.h"

#include <cstdlib>
#include <utility>

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace lumacut {

// A scroll bar that repaints only when it looks different: a log that grows by a few lines a
// frame changes the range every frame, while the handle of a long list stays where it is.
// Between BeginChange and EndChange it looks once, at the end.
class SteadyScrollBar final : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;
  void BeginChange() { ++changing_; }
  void EndChange() {
    if (--changing_ == 0) ShowChange();
  }

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderOrientationChange) {
      QScrollBar::sliderChange(change);
    } else if (changing_ == 0) {
      ShowChange();
    }
  }

 private:
  struct Look {
    QRect handle;
    // The arrows look disabled at either end.
    bool at_minimum = false;
    bool at_maximum = false;
    bool operator==(const Look&) const = default;
  };

  void ShowChange() {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const Look look{
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
    if (look == shown_) return;
    shown_ = look;
    update();
  }

  int changing_ = 0;
  Look shown_{QRect(), true, true};
};

LinesView::LinesView(LineList& lines, QWidget* parent)
    : QAbstractScrollArea(parent), lines_(lines) {
  bar_ = new SteadyScrollBar(Qt::Vertical, this);
  setVerticalScrollBar(bar_);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  // The paint fills the background itself, a line at a time (see paintEvent).
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  lines_.SetObserver([this] { refresh_.Request(); });
  Refresh();
}

LinesView::~LinesView() { lines_.SetObserver(nullptr); }

QString LinesView::DisplayText(std::string_view line) {
  return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

int LinesView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int LinesView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

int LinesView::LineAt(const QPoint& point) const {
  if (point.y() < 0) return -1;
  const std::size_t line = static_cast<std::size_t>(FirstVisibleLine()) +
                           static_cast<std::size_t>(point.y() / LineHeight());
  return line < lines_.Count() ? static_cast<int>(line) : -1;
}

int LinesView::VisibleLineCount() const { return std::max(1, viewport()->height() / LineHeight()); }

void LinesView::Refresh() {
  const std::size_t before = shown_count_;
  const bool grew = lines_.Count() > before;
  const bool appended_only = lines_.Rewrites() == shown_rewrites_ && lines_.Count() >= before;
  shown_count_ = lines_.Count();
  shown_rewrites_ = lines_.Rewrites();
  const int count = static_cast<int>(std::min<std::size_t>(lines_.Count(), INT32_MAX));
  const int maximum = std::max(0, count - VisibleLineCount());
  // Where the view stands: the scroll bar says it, or for a hidden view what it was kept at.
  int first = behind_ ? hidden_first_ : bar_->value();
  const bool at_end = first >= (behind_ ? hidden_maximum_ : bar_->maximum());
  first = std::min(first, maximum);
  // Like a memo that lines are added to: the newest line stays in sight while the view is
  // at the end; a replaced page starts at the top.
  if (grew && at_end && before != 0) first = maximum;
  if (lines_.Count() < before || before == 0) first = 0;
  // A hidden view (the log behind another page) keeps only where it stands, and catches up
  // when it is shown: a stream's appends would otherwise rework its scroll bar every frame for
  // nobody to see.
  if (!isVisible()) {
    behind_ = true;
    hidden_first_ = first;
    hidden_maximum_ = maximum;
    return;
  }
  const bool caught_up = std::exchange(behind_, false);
  SteadyScrollBar* const bar = bar_;
  bar->BeginChange();
  bar->setRange(0, maximum);
  bar->setPageStep(VisibleLineCount());
  bar->setSingleStep(1);
  bar->setValue(first);
  bar->EndChange();
  if (!appended_only || caught_up) {
    viewport()->update();
  } else if (grew) {
    // What was painted stays (scrolled, when the view followed the end); only the rows of the
    // new lines that are in sight are painted.
    const std::size_t top = static_cast<std::size_t>(FirstVisibleLine());
    const std::size_t from = std::max(before, top);
    const std::size_t to = std::min(lines_.Count(), top + VisibleLineCount() + 1);
    if (from < to) {
      const int height = LineHeight();
      viewport()->update(0, static_cast<int>(from - top) * height, viewport()->width(),
                         static_cast<int>(to - from) * height);
    }
  }
}

void LinesView::scrollContentsBy(int, int dy) {
  // A scroll by less than a page moves the pixels already painted and paints the rest.
  if (std::abs(dy) <= VisibleLineCount()) {
    viewport()->scroll(0, dy * LineHeight());
  } else {
    viewport()->update();
  }
}

void LinesView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
  painter.setPen(palette().color(QPalette::Text));
  const int height = LineHeight();
  const int ascent = fontMetrics().ascent();
  const QRect area = event->rect();
  const std::size_t first = static_cast<std::size_t>(FirstVisibleLine());
  // Row by row: Qt hands a fill of a hundred rows or more to its thread pool, and waking the
  // pool costs more than the fill.
  for (int row = area.top() / height; row * height <= area.bottom(); ++row) {
    const int y = row * height;
    painter.fillRect(QRect(area.left(), y, area.width(), height), background);
    const std::size_t i = first + static_cast<std::size_t>(row);
    if (i < lines_.Count()) painter.drawText(4, y + ascent, DisplayText(lines_.At(i)));
  }
}

void LinesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Refresh();
}

void LinesView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  if (behind_) Refresh();
}

void LinesView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
    // The whole text goes to the clipboard: the operator keeps a log or a job elsewhere.
    QApplication::clipboard()->setText(QString::fromLatin1(lines_.JoinedText()));
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace lumacut
