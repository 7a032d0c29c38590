#include "view/machine_canvas.h"

#include "base/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumacut {

namespace {

// Cuts the segment (x0,y0)-(x1,y1) to the rectangle [lo, hi] in both axes (Liang-Barsky). False
// when nothing of it lies inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double lo_x, double lo_y,
                 double hi_x, double hi_y) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lo_x, hi_x - x0, y0 - lo_y, hi_y - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const double sx = x0, sy = y0;
  x0 = sx + t0 * dx;
  y0 = sy + t0 * dy;
  x1 = sx + t1 * dx;
  y1 = sy + t1 * dy;
  return true;
}

}  // namespace

MachineCanvas::MachineCanvas(QColor background)
    : image_(kViewWidth, kViewHeight, QImage::Format_RGB32), background_(background) {
  image_.fill(background_);
}

void MachineCanvas::ClearMachineView() {
  const QRect bed(0, kViewHeight - Bed().BedRows(), Bed().BedColumns(), Bed().BedRows());
  if (bed == image_.rect()) {
    image_.fill(background_);
  } else {
    image_.fill(BeyondBed());
    const QRgb fill = background_.rgb();
    for (int y = bed.top(); y <= bed.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
      std::fill(row + bed.left(), row + bed.left() + bed.width(), fill);
    }
  }
  pen_ = qRgb(255, 255, 255);
  Changed(image_.rect());
}

void MachineCanvas::MoveTo(std::int64_t column, std::int64_t row) {
  pen_column_ = column;
  pen_row_ = row;
}

namespace {

// Draws from (x0,y0) towards (x1,y1) with `plot(x, y)` for each pixel on the surface, leaving out
// the end pixel as the platform's line drawing does, and widens `box` (left, top, right, bottom)
// by the pixels the line covers on the surface. The canvas and its layers both draw with it, so
// a layer's pixels are the canvas's own.
template <class Plot>
void DrawLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Plot&& plot,
              int box[4]) {
  // A line far outside the surface is cut to a margin around it first, so that drawing never
  // walks millions of invisible pixels; lines that lie on the surface are drawn exactly.
  constexpr std::int64_t kMargin = 4;
  std::int64_t end_x = x1, end_y = y1;
  const bool outside = std::min(x0, x1) < -kMargin || std::min(y0, y1) < -kMargin ||
                       std::max(x0, x1) > kViewWidth + kMargin ||
                       std::max(y0, y1) > kViewHeight + kMargin;
  bool skip_end = true;
  if (outside) {
    double fx0 = static_cast<double>(x0), fy0 = static_cast<double>(y0);
    double fx1 = static_cast<double>(x1), fy1 = static_cast<double>(y1);
    if (!ClipSegment(fx0, fy0, fx1, fy1, -kMargin, -kMargin, kViewWidth + kMargin,
                     kViewHeight + kMargin)) {
      return;
    }
    x0 = static_cast<std::int64_t>(RoundHalfEven(fx0));
    y0 = static_cast<std::int64_t>(RoundHalfEven(fy0));
    end_x = static_cast<std::int64_t>(RoundHalfEven(fx1));
    end_y = static_cast<std::int64_t>(RoundHalfEven(fy1));
    // The true end lies beyond the margin, so the cut end is an ordinary pixel of the line.
    skip_end = end_x == x1 && end_y == y1;
  }
  auto on_surface = [&](std::int64_t px, std::int64_t py) {
    if (px >= 0 && py >= 0 && px < kViewWidth && py < kViewHeight) plot(px, py);
  };
  // Bresenham from the pen position towards the end point.
  const std::int64_t dx = std::llabs(end_x - x0), sx = x0 < end_x ? 1 : -1;
  const std::int64_t dy = -std::llabs(end_y - y0), sy = y0 < end_y ? 1 : -1;
  std::int64_t err = dx + dy;
  std::int64_t x = x0, y = y0;
  for (;;) {
    if (x == end_x && y == end_y) {
      if (!skip_end) on_surface(x, y);
      break;
    }
    on_surface(x, y);
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  // The rectangle from the start to the end, cut to the surface.
  const std::int64_t left = std::max<std::int64_t>(std::min(x0, end_x), 0);
  const std::int64_t top = std::max<std::int64_t>(std::min(y0, end_y), 0);
  const std::int64_t right = std::min<std::int64_t>(std::max(x0, end_x), kViewWidth - 1);
  const std::int64_t bottom = std::min<std::int64_t>(std::max(y0, end_y), kViewHeight - 1);
  if (left > right || top > bottom) return;
  box[0] = std::min(box[0], static_cast<int>(left));
  box[1] = std::min(box[1], static_cast<int>(top));
  box[2] = std::max(box[2], static_cast<int>(right));
  box[3] = std::max(box[3], static_cast<int>(bottom));
}

QRect BoxRect(const int box[4]) {
  return box[0] > box[2] ? QRect() : QRect(QPoint(box[0], box[1]), QPoint(box[2], box[3]));
}

}  // namespace

void MachineCanvas::LineTo(std::int64_t column, std::int64_t row) {
  const std::int64_t x0 = pen_column_, y0 = pen_row_;
  pen_column_ = column;
  pen_row_ = row;
  // Detaches the image from a copy the screen may hold, once per line rather than per pixel.
  QRgb* const bits = reinterpret_cast<QRgb*>(image_.bits());
  const std::int64_t stride = image_.bytesPerLine() / static_cast<std::int64_t>(sizeof(QRgb));
  const QRgb pen = pen_;
  int box[4] = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  DrawLine(
      x0, y0, column, row, [&](std::int64_t x, std::int64_t y) { bits[y * stride + x] = pen; },
      box);
  const QRect touched = BoxRect(box);
  if (!touched.isEmpty()) Changed(touched);
}

MachineCanvas::Layer::Layer() : drawn_(static_cast<std::size_t>(kViewWidth) * kViewHeight) {}

void MachineCanvas::Layer::ClearMachineView() {
  std::fill(drawn_.begin(), drawn_.end(), 0);
  cleared_ = true;
  has_lead_ = false;
  left_ = top_ = INT_MAX;
  right_ = bottom_ = INT_MIN;
}

void MachineCanvas::Layer::MoveTo(std::int64_t column, std::int64_t row) {
  pen_placed_ = true;
  pen_column_ = column;
  pen_row_ = row;
}

void MachineCanvas::Layer::LineTo(std::int64_t column, std::int64_t row) {
  if (!pen_placed_) {
    // Drawn when the layer is laid, from the pen of the strokes before it.
    if (!cleared_) {
      has_lead_ = true;
      lead_column_ = column;
      lead_row_ = row;
    }
    MoveTo(column, row);
    return;
  }
  std::uint8_t* const drawn = drawn_.data();
  int box[4] = {left_, top_, right_, bottom_};
  DrawLine(
      pen_column_, pen_row_, column, row,
      [drawn](std::int64_t x, std::int64_t y) { drawn[y * kViewWidth + x] = 1; }, box);
  left_ = box[0];
  top_ = box[1];
  right_ = box[2];
  bottom_ = box[3];
  MoveTo(column, row);
}

void MachineCanvas::Lay(const Layer& layer) {
  if (layer.cleared_) ClearMachineView();
  if (layer.has_lead_) LineTo(layer.lead_column_, layer.lead_row_);
  if (layer.pen_placed_) MoveTo(layer.pen_column_, layer.pen_row_);
  const int box[4] = {layer.left_, layer.top_, layer.right_, layer.bottom_};
  const QRect touched = BoxRect(box);
  if (touched.isEmpty()) return;
  QRgb* const bits = reinterpret_cast<QRgb*>(image_.bits());
  const std::int64_t stride = image_.bytesPerLine() / static_cast<std::int64_t>(sizeof(QRgb));
  for (int y = touched.top(); y <= touched.bottom(); ++y) {
    const std::uint8_t* drawn = layer.drawn_.data() + static_cast<std::size_t>(y) * kViewWidth;
    QRgb* row = bits + y * stride;
    for (int x = touched.left(); x <= touched.right(); ++x) {
      if (drawn[x]) row[x] = pen_;
    }
  }
  Changed(touched);
}

void MachineCanvas::Changed(const QRect& pixels) {
  const bool first = changed_.isEmpty();
  changed_ |= pixels;
  if (first && observer_) observer_();
}

}  // namespace lumacut
