#include "view/machine_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumacut {

MachineView::MachineView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  canvas_.SetChangeObserver([this] { update(); });
}

void MachineView::paintEvent(QPaintEvent*) {
  canvas_.TakeChanged();
  QPainter painter(this);
  painter.drawImage(0, 0, canvas_.Image());
}

void MachineView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMoved(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

}  // namespace lumacut
