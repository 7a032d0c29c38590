#pragma once
// The paint box `pb`: shows the machine canvas and reports the pointer's position. New strokes
// reach the screen at frame rate, and only the rectangle they touched is painted again.

#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "view/frame_pacer.h"
#include "view/machine_canvas.h"

namespace lumacut {

class MachineView : public QWidget {
  Q_OBJECT
 public:
  explicit MachineView(QWidget* parent = nullptr);
  MachineCanvas& Canvas() { return canvas_; }

  // The laser head's position in work millimetres (as the preview is drawn), marked by a cross over
  // the preview (never into it, so the preview stays as the job drew it); nothing hides the mark.
  void ShowHead(std::optional<QPointF> millimetres);
  std::optional<QPoint> HeadPixel() const { return head_; }

 signals:
  void MouseMoved(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QRect HeadMarkRect() const;

  MachineCanvas canvas_;
  std::optional<QPoint> head_;
  FramePacer repaint_{[this] { update(canvas_.TakeChanged()); }};
};

}  // namespace lumacut
