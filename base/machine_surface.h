#pragma once
// The drawing surface of the machine view: 450 x 630 pixels standing for the work area (the bed),
// origin at the bottom left, Y growing upwards. The importers draw on it through this interface;
// the window's view implements it with a backing image, the batch converter with nothing at all.
// Every conversion maps millimetres to pixels with the bed its surface shows (see WorkArea).

#include <cstdint>
#include <optional>
#include <string>

namespace lumacut {

// The machine view's size in pixels, whatever the bed.
inline constexpr int kViewWidth = 450;
inline constexpr int kViewHeight = 630;

// The work area and how the machine view shows it: at the largest scale at which the whole bed
// fits the view, with the bed's origin at the view's bottom left corner, so that a point (x mm,
// y mm) lies at column scale x x and row 630 - scale x y. The default bed of 150 x 210 mm fills
// the view at 3 pixels per millimetre; a bed of another shape leaves a band of the view beyond
// it, above it or to its right.
class WorkArea {
 public:
  // The sides a bed may have. A side beyond them is a typing slip or a controller that was never
  // set up: at 5 m the view still shows 0.09 pixels per millimetre.
  static constexpr double kMinSideMm = 10;
  static constexpr double kMaxSideMm = 5000;
  // A side within the limits (NaN and the infinities are not).
  static bool IsSide(double mm) { return mm >= kMinSideMm && mm <= kMaxSideMm; }

  constexpr WorkArea() = default;  // 150 x 210 mm
  // A bed of these sides; nothing when a side is not IsSide.
  static std::optional<WorkArea> Of(double width_mm, double height_mm);

  constexpr double WidthMm() const { return width_mm_; }
  constexpr double HeightMm() const { return height_mm_; }
  constexpr double PixelsPerMm() const { return pixels_per_mm_; }

  // Where a point in millimetres lies on the view, before rounding.
  double Column(double x_mm) const { return x_mm * pixels_per_mm_; }
  double Row(double y_mm) const { return kViewHeight - y_mm * pixels_per_mm_; }
  // The millimetres at a place on the view.
  double XMm(double column) const { return column / pixels_per_mm_; }
  double YMm(double row) const { return (kViewHeight - row) / pixels_per_mm_; }
  // The bed covers the view's columns 0 to BedColumns() - 1 and its bottom BedRows() rows.
  int BedColumns() const;
  int BedRows() const;

  // "150 x 210 mm": the sides with the decimals they need, up to three, and a ".".
  std::string SizeText() const;
  // "3" or "1.5": the scale with up to two decimals, for telling the operator.
  std::string ScaleText() const;

  friend bool operator==(const WorkArea&, const WorkArea&) = default;

 private:
  WorkArea(double width_mm, double height_mm);

  double width_mm_ = 150;
  double height_mm_ = 210;
  double pixels_per_mm_ = 3;
};

class MachineSurface {
 public:
  virtual ~MachineSurface() = default;
  // The bed the surface shows, and with it the scale every stroke is mapped at.
  const WorkArea& Bed() const { return bed_; }
  void SetBed(const WorkArea& bed) { bed_ = bed; }
  // Fills the whole surface with the background colour. The pen position does not move.
  virtual void ClearMachineView() = 0;
  // Moves the pen without drawing. Points may lie anywhere; the surface clips.
  virtual void MoveTo(std::int64_t column, std::int64_t row) = 0;
  // Draws from the pen position to the point, leaving out the end pixel, and moves the pen there.
  virtual void LineTo(std::int64_t column, std::int64_t row) = 0;
  // False for a surface that shows nothing, so that a conversion can skip mapping its strokes.
  virtual bool DrawsPreview() const { return true; }

 private:
  WorkArea bed_;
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

// PlotSegment at the scale of the bed the surface shows, without offsets.
inline void PlotSegment(MachineSurface& surface, std::int64_t x, std::int64_t y,
                        double units_per_mm, std::uint8_t mode) {
  const double pixels_per_mm = surface.Bed().PixelsPerMm();
  PlotSegment(surface, 0, 0, x, y, pixels_per_mm, pixels_per_mm, units_per_mm, mode);
}

}  // namespace lumacut
