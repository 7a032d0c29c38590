#pragma once
// The paint box `pb`: shows the machine canvas and reports the pointer's position. New strokes
// reach the screen at frame rate, and only the rectangle they touched is painted again.
// The rulers beside it follow the bed it shows.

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

  // The bed the view shows from now on, for the head mark (which moves to where the head lies
  // on it) and the pointer's position. The canvas takes the bed from whoever draws on it, when
  // the preview is drawn at its scale.
  void SetBed(const WorkArea& bed);
  const WorkArea& Bed() const { return bed_; }

  // Whether the job may be dragged: while the button is held the preview follows the pointer,
  // and the job itself moves once it is let go.
  void SetDraggable(bool draggable) { draggable_ = draggable; }

 signals:
  void MouseMoved(int x, int y);
  // The left button was pressed, moved by (dx, dy) pixels and let go: the job is dragged there.
  void Dragged(int dx, int dy);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect HeadMarkRect() const;

  MachineCanvas canvas_;
  std::optional<QPoint> head_;
  std::optional<QPointF> head_mm_;
  WorkArea bed_;
  std::optional<QPoint> drag_from_;
  bool draggable_ = false;
  QPoint dragged_by_;  // how far the preview is shown moved while dragged
  FramePacer repaint_{[this] { update(canvas_.TakeChanged()); }};
};

class TdsRuler;

// Sets the rulers under and beside the view to the bed: each spans the bed's whole millimetres at
// the view's scale, from the view's bottom left corner. The ruler under the view keeps its left
// end, the ruler beside it its bottom end.
void FitRulersToBed(const WorkArea& bed, TdsRuler& under, TdsRuler& beside);

}  // namespace lumacut
