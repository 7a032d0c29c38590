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

class MachineSurface {
 public:
  virtual ~MachineSurface() = default;
  // Fills the whole surface with the background colour. The pen position does not move.
  virtual void ClearMachineView() = 0;
  // Moves the pen without drawing. Points may lie anywhere; the surface clips.
  virtual void MoveTo(std::int64_t column, std::int64_t row) = 0;
  // Draws from the pen position to the point, leaving out the end pixel, and moves the pen there.
  virtual void LineTo(std::int64_t column, std::int64_t row) = 0;
};

// A surface that draws nothing, for conversions without a preview.
class NullSurface final : public MachineSurface {
 public:
  void ClearMachineView() override {}
  void MoveTo(std::int64_t, std::int64_t) override {}
  void LineTo(std::int64_t, std::int64_t) override {}
};

// Maps a point in plotter units onto the surface and moves there (mode 2) or draws a line to it
// (mode 3); any other mode does nothing.
void PlotSegment(MachineSurface& surface, std::int32_t offset_x, std::int32_t offset_y,
                 std::int64_t x, std::int64_t y, double pixels_per_mm_x, double pixels_per_mm_y,
                 double units_per_mm, std::uint8_t mode);

}  // namespace lumacut
