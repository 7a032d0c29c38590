/*
 * Maps plotter units to view pixels for the scales PlotSegment does not work in integers, rounding
 * first and then limiting far points.
 */
#include "base/machine_surface.h"

#include "base/rounding.h"

namespace lumacut {

namespace {

// Well inside the 64-bit range, so PlotSegment can still add its 32-bit offsets without overflow.
constexpr long double kFar = 1e15L;

std::int64_t Clamp(long double v) {
  return static_cast<std::int64_t>(v < -kFar ? -kFar : (v > kFar ? kFar : v));
}

}  // namespace

void MapToViewExtended(std::int64_t x, std::int64_t y, double pixels_per_mm_x,
                       double pixels_per_mm_y, double units_per_mm, std::int64_t& column,
                       std::int64_t& row) {
  // The quotient of the two scale factors first, then the division, in extended precision.
  const long double units_per_pixel_x =
      static_cast<long double>(units_per_mm) / static_cast<long double>(pixels_per_mm_x);
  const long double units_per_pixel_y =
      static_cast<long double>(units_per_mm) / static_cast<long double>(pixels_per_mm_y);
  column = Clamp(RoundHalfEven(static_cast<long double>(x) / units_per_pixel_x));
  // Rows count downwards, so y = 0 lands on row 630, just below the last visible row.
  row = Clamp(RoundHalfEven(static_cast<long double>(kViewHeight) -
                            static_cast<long double>(y) / units_per_pixel_y));
}

}  // namespace lumacut
