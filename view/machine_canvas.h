#pragma once
// The machine view's backing image: the preview is drawn here, so it survives repaints and
// minimising, and the widget only copies it to the screen.

#include <QColor>
#include <QImage>
#include <QRect>
#include <climits>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/machine_surface.h"

namespace lumacut {

class MachineCanvas final : public MachineSurface {
 public:
  // The grey of the empty bed.
  static QColor DefaultBackground() { return QColor(109, 109, 109); }
  // The darker grey of the part of the view beyond a bed of another shape than the view's.
  static QColor BeyondBed() { return QColor(64, 64, 64); }

  explicit MachineCanvas(QColor background = DefaultBackground());

  // Strokes drawn on another thread, laid on the canvas in one step by Lay with the pixels they
  // would have drawn here. Its pen stands nowhere until it first moves: a line drawn before that
  // starts from wherever the canvas's pen stands when the layer is laid.
  class Layer final : public MachineSurface {
   public:
    Layer();
    void ClearMachineView() override;
    void MoveTo(std::int64_t column, std::int64_t row) override;
    void LineTo(std::int64_t column, std::int64_t row) override;

   private:
    friend class MachineCanvas;
    std::vector<std::uint8_t> drawn_;  // one byte a pixel: every stroke has the pen's colour
    bool cleared_ = false;
    bool pen_placed_ = false;
    std::int64_t pen_column_ = 0, pen_row_ = 0;
    // The end of the line drawn before the pen was placed, if any.
    bool has_lead_ = false;
    std::int64_t lead_column_ = 0, lead_row_ = 0;
    int left_ = INT_MAX, top_ = INT_MAX, right_ = INT_MIN, bottom_ = INT_MIN;  // what it drew
  };
  // Draws a layer's strokes here as if they came after those drawn so far; layers are laid in
  // the order of their strokes.
  void Lay(const Layer& layer);

  // Fills the bed with the background colour and the view beyond it with BeyondBed(). Strokes
  // are drawn beyond the bed too: they show where a job leaves it.
  void ClearMachineView() override;
  void MoveTo(std::int64_t column, std::int64_t row) override;
  void LineTo(std::int64_t column, std::int64_t row) override;

  const QImage& Image() const { return image_; }
  QColor Background() const { return background_; }
  void SetBackground(QColor background) { background_ = background; }
  std::int64_t PenColumn() const { return pen_column_; }
  std::int64_t PenRow() const { return pen_row_; }

  // Told once after the image changed, until TakeChanged() hands over the rectangle of every
  // pixel changed since (empty when none).
  void SetChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  QRect TakeChanged() { return std::exchange(changed_, QRect()); }

 private:
  void Changed(const QRect& pixels);

  QImage image_;
  QColor background_;
  QRgb pen_ = qRgb(255, 255, 255);
  std::int64_t pen_column_ = 0;
  std::int64_t pen_row_ = 0;
  std::function<void()> observer_;
  QRect changed_;
};

}  // namespace lumacut
