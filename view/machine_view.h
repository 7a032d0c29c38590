#pragma once
// The paint box `pb`: shows the machine canvas and reports the pointer's position. New strokes
// reach the screen at frame rate, and only the rectangle they touched is painted again.

#include <QRect>
#include <QWidget>
#include <functional>

#include "view/frame_pacer.h"
#include "view/machine_canvas.h"

namespace lumacut {

class MachineView : public QWidget {
  Q_OBJECT
 public:
  explicit MachineView(QWidget* parent = nullptr);
  MachineCanvas& Canvas() { return canvas_; }

 signals:
  void MouseMoved(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  MachineCanvas canvas_;
  FramePacer repaint_{[this] { update(canvas_.TakeChanged()); }};
};

}  // namespace lumacut
