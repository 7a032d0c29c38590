/*
 * Shows the canvas image on screen with a cross for the laser head over it, and turns mouse input
 * into signals. Changes on the canvas request a paced repaint of the touched rectangle, while head
 * moves and drags call update themselves. A drag only shifts how the image is painted; the canvas
 * stays as it is, and the total offset goes out as a signal on release.
 */
#include "view/machine_view.h"

#include "base/rounding.h"
#include "view/ds_ruler.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace lumacut {

MachineView::MachineView(QWidget* parent) : QWidget(parent) {
  // Qt does not erase the widget before a paint, so paintEvent has to cover the exposed area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  canvas_.SetChangeObserver([this] { repaint_.Request(); });
}

namespace {

constexpr int kHeadMarkArm = 6;  // pixels from the centre to each end of the cross

}  // namespace

void MachineView::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect();
  QPainter painter(this);
  if (dragged_by_.isNull()) {
    painter.drawImage(area.topLeft(), canvas_.Image(), area);
  } else {
    // The preview as it would lie, moved whole: the job's lines follow on release.
    painter.fillRect(area, canvas_.BeyondBed());
    painter.drawImage(dragged_by_, canvas_.Image());
  }
  // Drawn last so it lies over the image, and not shifted by a drag.
  if (!head_) return;
  painter.setPen(QPen(QColor(255, 64, 64), 1));
  const QPoint c = *head_;
  painter.drawLine(c.x() - kHeadMarkArm, c.y(), c.x() + kHeadMarkArm, c.y());
  painter.drawLine(c.x(), c.y() - kHeadMarkArm, c.x(), c.y() + kHeadMarkArm);
}

QRect MachineView::HeadMarkRect() const {
  if (!head_) return {};
  // Both end pixels count, so the sides are 6 + 1 + 6 = 13 pixels.
  return QRect(head_->x() - kHeadMarkArm, head_->y() - kHeadMarkArm, 2 * kHeadMarkArm + 1,
               2 * kHeadMarkArm + 1);
}

void MachineView::ShowHead(std::optional<QPointF> millimetres) {
  head_mm_ = millimetres;
  std::optional<QPoint> pixel;
  if (millimetres) {
    // A head far off the view is marked at the edge it lies beyond.
    const double column = std::clamp(bed_.Column(millimetres->x()), -1.0, 1.0 * kViewWidth);
    // At row -1 the cross's lower arm still reaches rows 0 to 5. Clamping first also keeps the
    // rounded value within int.
    const double row = std::clamp(bed_.Row(millimetres->y()), -1.0, 1.0 * kViewHeight);
    pixel = QPoint(static_cast<int>(std::lround(column)), static_cast<int>(std::lround(row)));
  }
  if (pixel == head_) return;
  // Taken before head_ changes, so the update erases the old cross as well as drawing the new one.
  const QRect before = HeadMarkRect();
  head_ = pixel;
  update(before.united(HeadMarkRect()));
}

void MachineView::SetBed(const WorkArea& bed) {
  bed_ = bed;
  // The head may not have moved, but its pixel depends on bed_, which must be set first.
  ShowHead(head_mm_);
}

void MachineView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMoved(p.x(), p.y());
  if (drag_from_ && draggable_ && (event->buttons() & Qt::LeftButton)) {
    dragged_by_ = p - *drag_from_;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void FitRulersToBed(const WorkArea& bed, TdsRuler& under, TdsRuler& beside) {
  // Whole millimetres, so that every tick of the rulers stands where the view shows its value.
  const int width_mm = static_cast<int>(bed.WidthMm());
  const int height_mm = static_cast<int>(bed.HeightMm());
  const int width = RoundToInt32(width_mm * bed.PixelsPerMm());
  const int height = RoundToInt32(height_mm * bed.PixelsPerMm());
  under.resize(width, under.height());
  under.SetRulerEnd(width_mm);
  // Read before the resize: with y 10 and height 400 the bottom is 410, so a new height of 300
  // puts y at 110.
  const int bottom = beside.y() + beside.height();
  beside.setGeometry(beside.x(), bottom - height, beside.width(), height);
  beside.SetRulerEnd(height_mm);
}

void MachineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drag_from_ = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void MachineView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && drag_from_) {
    const QPoint by = event->position().toPoint() - *drag_from_;
    drag_from_.reset();
    if (!dragged_by_.isNull()) {
      dragged_by_ = {};
      update();
    }
    if (!by.isNull()) emit Dragged(by.x(), by.y());
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace lumacut
