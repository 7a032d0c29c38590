/*
 * Copies the canvas image to the widget and paints the head's cross over it. Canvas strokes ask
 * the pacer for a repaint, while ShowHead invalidates its own rectangles directly; both end in
 * paintEvent.
 */
#include "view/machine_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace lumacut {

MachineView::MachineView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  // Fires only for the first change after TakeChanged, which the pacer's callback calls and so
  // re-arms it.
  canvas_.SetChangeObserver([this] { repaint_.Request(); });
}

namespace {

constexpr int kHeadMarkArm = 6;  // pixels from the centre to each end of the cross

}  // namespace

void MachineView::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect();
  QPainter painter(this);
  painter.drawImage(area.topLeft(), canvas_.Image(), area);
  if (!head_) return;
  painter.setPen(QPen(QColor(255, 64, 64), 1));
  const QPoint c = *head_;
  painter.drawLine(c.x() - kHeadMarkArm, c.y(), c.x() + kHeadMarkArm, c.y());
  painter.drawLine(c.x(), c.y() - kHeadMarkArm, c.x(), c.y() + kHeadMarkArm);
}

QRect MachineView::HeadMarkRect() const {
  if (!head_) return {};
  // The extra 1 counts the centre pixel: a head at column 20 covers 14 to 26, 13 pixels.
  return QRect(head_->x() - kHeadMarkArm, head_->y() - kHeadMarkArm, 2 * kHeadMarkArm + 1,
               2 * kHeadMarkArm + 1);
}

void MachineView::ShowHead(std::optional<QPointF> millimetres) {
  std::optional<QPoint> pixel;
  if (millimetres) {
    // A head far off the bed is marked at the edge it lies beyond.
    const double column = std::clamp(millimetres->x() * kViewPixelsPerMm, -1.0, 1.0 * kViewWidth);
    // Work y grows upwards but rows grow downwards, so y 0 lands on row kViewHeight, just below
    // the last one.
    const double row =
        std::clamp(kViewHeight - millimetres->y() * kViewPixelsPerMm, -1.0, 1.0 * kViewHeight);
    pixel = QPoint(static_cast<int>(std::lround(column)), static_cast<int>(std::lround(row)));
  }
  if (pixel == head_) return;
  // Must be read before head_ changes, or the old cross would stay on screen.
  const QRect before = HeadMarkRect();
  head_ = pixel;
  update(before.united(HeadMarkRect()));
}

void MachineView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMoved(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

}  // namespace lumacut
