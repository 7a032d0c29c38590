/*
 * Paints the pad and turns a left-button press and release into at most one click. A press stores
 * the arrow under the pointer in FPressedArrow, which the next paint reads to pick the lit colour.
 * The release clears it and emits ArrowClick only if the pointer is still over that same arrow, so
 * sliding off cancels. Hit testing covers more than the painted triangles.
 */
#include "app/vr_joypad.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace lumacut {

VrJoypad::VrJoypad(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  resize(45, 45);
}

void VrJoypad::SetLowColor(const QColor& color) {
  FLowColor = color;
  update();
}

void VrJoypad::SetHighColor(const QColor& color) {
  FHighColor = color;
  update();
}

int VrJoypad::ArrowAt(QPoint point) const {
  if (!rect().contains(point)) return kNone;
  // The half pixel measures from the pixel's middle, which keeps both sides symmetric: at width
  // 45, column 0 gives -22 and column 44 gives 22.
  const double dx = point.x() + 0.5 - width() / 2.0;
  const double dy = point.y() + 0.5 - height() / 2.0;
  // The centre sixth of the pad on each side belongs to no arrow.
  const double deadZone = std::min(width(), height()) / 6.0;
  if (std::max(std::abs(dx), std::abs(dy)) < deadZone) return kNone;
  // On an exact diagonal the vertical arrow wins: offsets (10, -10) give kUp.
  if (std::abs(dy) >= std::abs(dx)) return dy < 0 ? kUp : kDown;
  return dx < 0 ? kLeft : kRight;
}

void VrJoypad::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  const QPointF centre(width() / 2.0, height() / 2.0);
  painter.setPen(QPen(FLowColor.darker(200), 1.0));
  painter.setBrush(Qt::black);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), side / 8, side / 8);

  // Each arrow is a triangle pointing outwards from the centre, drawn for "up" and turned.
  const double tip = side * 0.44;
  const double base = side * 0.2;
  const double halfWidth = side * 0.2;
  const QPolygonF up({QPointF(0, -tip), QPointF(halfWidth, -base), QPointF(-halfWidth, -base)});
  const struct {
    int arrow;
    double degrees;
  } turns[] = {{kUp, 0}, {kRight, 90}, {kDown, 180}, {kLeft, 270}};
  painter.setPen(Qt::NoPen);
  for (const auto& turn : turns) {
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    // The rotation set last acts on the points first, so the triangle turns about the centre; with
    // y downwards, 90 degrees takes up to right.
    transform.rotate(turn.degrees);
    painter.setBrush(turn.arrow == FPressedArrow ? FHighColor : FLowColor);
    painter.drawPolygon(transform.map(up));
  }
  painter.setBrush(FLowColor.darker(250));
  painter.drawEllipse(centre, side / 10, side / 10);
}

void VrJoypad::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FPressedArrow = ArrowAt(event->position().toPoint());
  update();
}

void VrJoypad::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int pressed = FPressedArrow;
  // Cleared before the signal, so a directly connected slot already finds the pad released.
  FPressedArrow = kNone;
  update();
  if (pressed != kNone && pressed == ArrowAt(event->position().toPoint())) emit ArrowClick(pressed);
}

}  // namespace lumacut
