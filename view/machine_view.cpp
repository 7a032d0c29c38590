#include "view/machine_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace lumacut {

MachineView::MachineView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  canvas_.SetChangeObserver([this] { repaint_.Request(); });
}

void MachineView::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect();
  QPainter painter(this);
  painter.drawImage(area.topLeft(), canvas_.Image(), area);
}

void MachineView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMoved(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

}  // namespace lumacut
