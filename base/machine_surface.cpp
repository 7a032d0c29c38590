/*
 * Fits a bed into the fixed view at one scale, words its size and scale, and maps job units to
 * pixels. WorkArea::Of checks both sides before the constructor divides by them, and the scale
 * found there feeds the pixel extents and the scale text. MapToViewExtended keeps no state:
 * PlotSegment hands it the scales when its exact integer case does not apply.
 */
#include "base/machine_surface.h"

#include <algorithm>
#include <charconv>

#include "base/rounding.h"

namespace lumacut {

// The smaller quotient wins so that both sides fit: 300 x 210 mm gives min(1.5, 3) = 1.5, hence
// 450 columns and 315 rows.
WorkArea::WorkArea(double width_mm, double height_mm)
    : width_mm_(width_mm),
      height_mm_(height_mm),
      // At 150 x 210 mm both quotients are exactly 3.
      pixels_per_mm_(std::min(kViewWidth / width_mm, kViewHeight / height_mm)) {}

std::optional<WorkArea> WorkArea::Of(double width_mm, double height_mm) {
  if (!IsSide(width_mm) || !IsSide(height_mm)) return std::nullopt;
  return WorkArea(width_mm, height_mm);
}

namespace {

// `value` with at most `decimals` decimals and a ".", without trailing zeros.
std::string ShortDecimal(double value, int decimals) {
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  // Without a point the zeros are part of the number and must stay. "150.000" shrinks to "150."
  // and then to "150".
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

std::string WorkArea::SizeText() const {
  return ShortDecimal(width_mm_, 3) + " x " + ShortDecimal(height_mm_, 3) + " mm";
}

std::string WorkArea::ScaleText() const { return ShortDecimal(pixels_per_mm_, 2); }

int WorkArea::BedColumns() const {
  return std::min(kViewWidth, static_cast<int>(RoundHalfEven(width_mm_ * pixels_per_mm_)));
}

int WorkArea::BedRows() const {
  return std::min(kViewHeight, static_cast<int>(RoundHalfEven(height_mm_ * pixels_per_mm_)));
}

namespace {

// Converting a value beyond the 64-bit range to an integer is undefined, so far points stop here,
// which also leaves room for the offsets PlotSegment adds.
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
  // The row is rounded after the subtraction. At 40 units and 1.5 pixels per millimetre, y = 400
  // gives 630 - 15 = 615.
  row = Clamp(RoundHalfEven(static_cast<long double>(kViewHeight) -
                            static_cast<long double>(y) / units_per_pixel_y));
}

}  // namespace lumacut
