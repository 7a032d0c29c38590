#pragma once
// VrJoypad: a four-arrow pad painted by the program. A click on an arrow reports it; a click in
// the centre or between the arrows reports nothing. The pad never takes the keyboard focus.

#include <QColor>
#include <QWidget>

namespace lumacut {

class VrJoypad : public QWidget {
  Q_OBJECT
 public:
  enum Arrow { kNone = -1, kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

  explicit VrJoypad(QWidget* parent = nullptr);

  // The unlit arrows' colour and the colour of the arrow being pressed.
  QColor LowColor() const { return FLowColor; }
  void SetLowColor(const QColor& color);
  QColor HighColor() const { return FHighColor; }
  void SetHighColor(const QColor& color);

  // The arrow under a point of the pad, or kNone.
  int ArrowAt(QPoint point) const;

  QSize sizeHint() const override { return QSize(45, 45); }

 signals:
  // 0 up, 1 down, 2 left, 3 right.
  void ArrowClick(int arrow);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor FLowColor{0, 128, 0};
  QColor FHighColor{0, 255, 0};
  int FPressedArrow = kNone;
};

}  // namespace lumacut
