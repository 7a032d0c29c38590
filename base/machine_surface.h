#pragma once
// The drawing surface of the machine view: 450 x 630 pixels standing for the 150 x 210 mm bed at
// 3 pixels per millimetre, origin at the bottom left, pixel row = 630 - 3 x Y mm. The importers
// draw on it through this interface; the window's view implements it with a backing image, the
// batch converter with nothing at all.

#include <cstdint>

namespace lumacut {

inline constexpr int kViewWidth = 450;
inline constexpr int kViewHeight = 630;
inline constexpr double kViewPixelsPerMm = 3.0;
// The work area the view stands for, in millimetres.
inline constexpr double kWorkAreaWidthMm = kViewWidth / kViewPixelsPerMm;
inline constexpr double kWorkAreaHeightMm = kViewHeight / kViewPixelsPerMm;

class MachineSurface {
 public:
  virtual ~MachineSurface() = default;
  // Fills the whole surface with the background colour. The pen position does not move.
  virtual void ClearMachineView() = 0;
  // Moves the pen without drawing. Points may lie anywhere; the surface clips.
  virtual void MoveTo(std::int64_t column, std::int64_t row) = 0;
  // Draws from the pen position to the point, leaving out the end pixel, and moves the pen there.
  virtual void LineTo(std::int64_t column, std::int64_t row) = 0;
  // False for a surface that shows nothing, so that a conversion can skip mapping its strokes.
  virtual bool DrawsPreview() const { return true; }
};

// A surface that draws nothing, for conversions without a preview.
class NullSurface final : public MachineSurface {
 public:
  void ClearMachineView() override {}
  void MoveTo(std::int64_t, std::int64_t) override {}
  void LineTo(std::int64_t, std::int64_t) override {}
  bool DrawsPreview() const override { return false; }
};

namespace detail {

// Round(x * mul / div) with ties to even, exactly, for the whole 64-bit range of x and small
// positive mul and div: x is split as q * div + r so that nothing overflows.
template <std::int64_t mul, std::int64_t div>
inline std::int64_t RoundScaled(std::int64_t x) {
  std::int64_t q = x / div, r = x % div;
  if (r < 0) {  // floor division, so that the remainder counts upwards
    r += div;
    --q;
  }
  // x * mul / div = q * mul + (r * mul) / div, with 0 <= r * mul < div * mul.
  const std::int64_t n = r * mul;
  std::int64_t whole = q * mul + n / div;
  const std::int64_t rest = n % div;
  return whole + (2 * rest > div || (2 * rest == div && (whole & 1) != 0));
}

}  // namespace detail

// The mapping of PlotSegment for any other scale, in extended precision.
void MapToViewExtended(std::int64_t x, std::int64_t y, double pixels_per_mm_x,
                       double pixels_per_mm_y, double units_per_mm, std::int64_t& column,
                       std::int64_t& row);

// Maps a point in plotter units onto the surface and moves there (mode 2) or draws a line to it
// (mode 3); any other mode does nothing. Inline: the plot converter calls it for every point.
inline void PlotSegment(MachineSurface& surface, std::int32_t offset_x, std::int32_t offset_y,
                        std::int64_t x, std::int64_t y, double pixels_per_mm_x,
                        double pixels_per_mm_y, double units_per_mm, std::uint8_t mode) {
  if (mode != 2 && mode != 3) return;
  std::int64_t column = 0, row = 0;
  if (pixels_per_mm_x == 3.0 && pixels_per_mm_y == 3.0 && units_per_mm == 40.0) {
    // The plot preview's own scale, worked in exact integers: ties land exactly on the half
    // (X = 20 is 1.5 and rounds to 2, X = 60 is 4.5 and rounds to 4). 630 is even, so
    // subtracting from it keeps the tie rule.
    column = detail::RoundScaled<3, 40>(x);
    row = kViewHeight - detail::RoundScaled<3, 40>(y);
  } else {
    MapToViewExtended(x, y, pixels_per_mm_x, pixels_per_mm_y, units_per_mm, column, row);
  }
  if (mode == 2) {
    surface.MoveTo(offset_x + column, row - offset_y);
  } else {
    surface.LineTo(offset_x + column, row - offset_y);
  }
}

}  // namespace lumacut
