/*
 * Paints the window's two pictures in memory with QPainter. Each image function starts from a
 * transparent square, draws filled shapes from back to front and returns the QImage; a thin
 * wrapper turns that into the QIcon or QPixmap the widgets take.
 */
#include "app/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace lumacut {

namespace {

QImage TransparentImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so without this fill the area around the shapes would
  // show garbage.
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

QImage WindowIconImage() {
  QImage image = TransparentImage(16);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath triangle;
  triangle.moveTo(8.0, 0.5);
  triangle.lineTo(15.5, 15.0);
  triangle.lineTo(0.5, 15.0);
  triangle.closeSubpath();
  painter.setPen(QPen(QColor(128, 96, 0), 1.0));
  painter.setBrush(QColor(255, 208, 0));
  painter.drawPath(triangle);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(32, 32, 32));
  painter.drawEllipse(QPointF(8.0, 10.0), 2.5, 2.5);
  return image;
}

QIcon WindowIcon() { return QIcon(QPixmap::fromImage(WindowIconImage())); }

QImage EmergencyStopImage() {
  QImage image = TransparentImage(24);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(128, 0, 0), 1.0));
  painter.setBrush(QColor(220, 0, 0));
  // Centre 12 and radius 11 reach from 1 to 23, and half the pen adds 0.5, so the disc fits within
  // 24 pixels.
  painter.drawEllipse(QPointF(12.0, 12.0), 11.0, 11.0);
  painter.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(7.5, 7.5), QPointF(16.5, 16.5));
  painter.drawLine(QPointF(16.5, 7.5), QPointF(7.5, 16.5));
  return image;
}

QPixmap EmergencyStopPicture() { return QPixmap::fromImage(EmergencyStopImage()); }

}  // namespace lumacut
