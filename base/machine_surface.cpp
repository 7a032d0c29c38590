#include "base/machine_surface.h"

#include "base/rounding.h"

namespace lumacut {

void PlotSegment(MachineSurface& surface, std::int32_t offset_x, std::int32_t offset_y,
                 std::int64_t x, std::int64_t y, double pixels_per_mm_x, double pixels_per_mm_y,
                 double units_per_mm, std::uint8_t mode) {
  if (mode != 2 && mode != 3) return;
  // Extended precision, and the quotient of the two scales first: with 40 units and 3 pixels per
  // millimetre, X = 20 must land exactly on the tie 1.5 so that it rounds to the even 2.
  const long double units_per_pixel_x =
      static_cast<long double>(units_per_mm) / static_cast<long double>(pixels_per_mm_x);
  const long double units_per_pixel_y =
      static_cast<long double>(units_per_mm) / static_cast<long double>(pixels_per_mm_y);
  const long double column = RoundHalfEven(static_cast<long double>(x) / units_per_pixel_x);
  const long double row = RoundHalfEven(static_cast<long double>(kViewHeight) -
                                        static_cast<long double>(y) / units_per_pixel_y);
  // Far outside the surface nothing is visible; clamp so that the integer conversion stays defined.
  constexpr long double kFar = 1e15L;
  auto clamp = [](long double v) { return v < -kFar ? -kFar : (v > kFar ? kFar : v); };
  const std::int64_t to_column = offset_x + static_cast<std::int64_t>(clamp(column));
  const std::int64_t to_row = static_cast<std::int64_t>(clamp(row)) - offset_y;
  if (mode == 2) {
    surface.MoveTo(to_column, to_row);
  } else {
    surface.LineTo(to_column, to_row);
  }
}

}  // namespace lumacut
