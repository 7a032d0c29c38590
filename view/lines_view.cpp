#include "view/lines_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace lumacut {

LinesView::LinesView(LineList& lines, QWidget* parent)
    : QAbstractScrollArea(parent), lines_(lines) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  lines_.SetObserver([this] { ListChanged(); });
  Refresh();
}

LinesView::~LinesView() { lines_.SetObserver(nullptr); }

QString LinesView::DisplayText(std::string_view line) {
  return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

int LinesView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int LinesView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

int LinesView::VisibleLineCount() const { return std::max(1, viewport()->height() / LineHeight()); }

void LinesView::ListChanged() {
  // Many appends in a row make one refresh, when the window next processes its events.
  if (refresh_queued_) return;
  refresh_queued_ = true;
  QTimer::singleShot(0, this, [this] { Refresh(); });
}

void LinesView::Refresh() {
  refresh_queued_ = false;
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  const bool grew = lines_.Count() > shown_count_;
  const int count = static_cast<int>(std::min<std::size_t>(lines_.Count(), INT32_MAX));
  bar->setRange(0, std::max(0, count - VisibleLineCount()));
  bar->setPageStep(VisibleLineCount());
  bar->setSingleStep(1);
  // Like a memo that lines are added to: the newest line stays in sight while the view is
  // at the end; a replaced page starts at the top.
  if (grew && at_end && shown_count_ != 0) bar->setValue(bar->maximum());
  if (lines_.Count() < shown_count_ || shown_count_ == 0) bar->setValue(0);
  shown_count_ = lines_.Count();
  viewport()->update();
}

void LinesView::paintEvent(QPaintEvent*) {
  if (refresh_queued_) Refresh();
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const int height = LineHeight();
  const int ascent = fontMetrics().ascent();
  const std::size_t first = static_cast<std::size_t>(FirstVisibleLine());
  const std::size_t last = std::min(lines_.Count(), first + VisibleLineCount() + 1);
  for (std::size_t i = first; i < last; ++i) {
    const int y = static_cast<int>(i - first) * height;
    painter.drawText(4, y + ascent, DisplayText(lines_.At(i)));
  }
}

void LinesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Refresh();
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
