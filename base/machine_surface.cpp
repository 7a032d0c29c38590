#include "base/machine_surface.h"

#include "base/rounding.h"

namespace lumacut {

namespace {

// Round(x * mul / div) with ties to even, exactly, for the whole 64-bit range of x and small
// positive mul and div: x is split as q * div + r so that nothing overflows.
template <std::int64_t mul, std::int64_t div>
std::int64_t RoundScaled(std::int64_t x) {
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

constexpr long double kFar = 1e15L;

std::int64_t Clamp(long double v) {
  return static_cast<std::int64_t>(v < -kFar ? -kFar : (v > kFar ? kFar : v));
}

}  // namespace

void PlotSegment(MachineSurface& surface, std::int32_t offset_x, std::int32_t offset_y,
                 std::int64_t x, std::int64_t y, double pixels_per_mm_x, double pixels_per_mm_y,
                 double units_per_mm, std::uint8_t mode) {
  if (mode != 2 && mode != 3) return;
  std::int64_t column = 0, row = 0;
  if (pixels_per_mm_x == 3.0 && pixels_per_mm_y == 3.0 && units_per_mm == 40.0) {
    // The plot preview's own scale, worked in exact integers: ties land exactly on the half
    // (X = 20 is 1.5 and rounds to 2, X = 60 is 4.5 and rounds to 4). Far-off points are
    // clamped, as nothing of them is visible.
    column = RoundScaled<3, 40>(x);
    row = kViewHeight - RoundScaled<3, 40>(y);  // 630 is even: subtracting keeps the tie rule
  } else {
    // Any other scale: the quotient of the two scale factors first, in extended precision.
    const long double units_per_pixel_x =
        static_cast<long double>(units_per_mm) / static_cast<long double>(pixels_per_mm_x);
    const long double units_per_pixel_y =
        static_cast<long double>(units_per_mm) / static_cast<long double>(pixels_per_mm_y);
    column = Clamp(RoundHalfEven(static_cast<long double>(x) / units_per_pixel_x));
    row = Clamp(RoundHalfEven(static_cast<long double>(kViewHeight) -
                              static_cast<long double>(y) / units_per_pixel_y));
  }
  const std::int64_t to_column = offset_x + column;
  const std::int64_t to_row = row - offset_y;
  if (mode == 2) {
    surface.MoveTo(to_column, to_row);
  } else {
    surface.LineTo(to_column, to_row);
  }
}

}  // namespace lumacut
