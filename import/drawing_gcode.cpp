#include "import/drawing_gcode.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/rounding.h"
#include "import/import_files.h"
#include "import/input_limits.h"
#include "import/plot_line_texts.h"

namespace lumacut {

bool ToDrawingUnits(double mm, std::int64_t& units) {
  if (!(std::fabs(mm) <= kMaxDrawingCoordinateMm)) return false;
  const std::optional<std::int64_t> rounded = RoundToInt64(mm * kDrawingUnitsPerMm);
  if (!rounded) return false;
  units = *rounded;
  return true;
}

namespace {

struct UnitPoint {
  std::int64_t x = 0, y = 0;
  bool operator==(const UnitPoint&) const = default;
};

// The points a path's lines go through, in micrometres: its own points without those that
// round onto the one before (a move that goes nowhere), and its first again when it is closed.
// Empty when the path burns nothing.
void PathPoints(const DrawingPath& path, std::vector<UnitPoint>& out) {
  out.clear();
  for (const DrawingPoint& point : path.points) {
    UnitPoint p;
    if (!ToDrawingUnits(point.x, p.x) || !ToDrawingUnits(point.y, p.y)) continue;
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
  if (path.closed && out.size() >= 2 && !(out.back() == out.front())) out.push_back(out.front());
  if (out.size() < 2) out.clear();
}

// Micrometres as millimetres with the pattern "000.000"; exact for the whole 64-bit range.
char* AppendUnitsAsMm(char* out, std::int64_t units) {
  const std::uint64_t magnitude =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  if (units < 0) *out++ = '-';
  out = detail::AppendUnsigned(out, magnitude / 1000, 3);
  *out++ = '.';
  return detail::AppendThreeDigits(out, static_cast<unsigned>(magnitude % 1000));
}

// "G1 X", two coordinate texts, " Y" and a rate tail copied whole: the most a move line takes.
constexpr std::size_t kMaxMoveLine = 4 + 2 + 2 * kMaxCoordinateText + PlotLineTexts::kTextRoom;

void AppendMove(LineList& gcode, bool burn, UnitPoint p, const PlotLineTexts& texts) {
  gcode.AppendWritten(kMaxMoveLine, [&](char* out) {
    std::memcpy(out, burn ? "G1 X" : "G0 X", 4);
    out = AppendUnitsAsMm(out + 4, p.x);
    out[0] = ' ';
    out[1] = 'Y';
    out = AppendUnitsAsMm(out + 2, p.y);
    std::memcpy(out, burn ? texts.burn_tail : texts.rapid_tail, PlotLineTexts::kTextRoom);
    return out + (burn ? texts.burn_tail_size : texts.rapid_tail_size);
  });
}

// The preview's mapping of a plot, worked in exact integers so that ties go to the even pixel
// as a plot's do: 3 pixels to the millimetre, origin at the bottom left.
void Draw(MachineSurface& surface, UnitPoint p, bool line) {
  const std::int64_t column = detail::RoundScaled<3, 1000>(p.x);
  const std::int64_t row = kViewHeight - detail::RoundScaled<3, 1000>(p.y);
  if (line) {
    surface.LineTo(column, row);
  } else {
    surface.MoveTo(column, row);
  }
}

template <class OnPath>
void ForEachBurntPath(const Drawing& drawing, OnPath&& on) {
  std::vector<UnitPoint> points;
  for (const DrawingPath& path : drawing.paths) {
    PathPoints(path, points);
    if (!points.empty()) on(points);
  }
}

}  // namespace

void WriteDrawingLines(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode) {
  const PlotLineTexts texts(speeds, form);
  std::size_t points = 0;
  for (const DrawingPath& path : drawing.paths) points += path.points.size() + 3;
  gcode.Reserve(gcode.Count() + points + 2, gcode.TextBytes() + points * 32);
  if (form == GcodeForm::kLaserMode) gcode.Append(kLaserModeJobStart);
  ForEachBurntPath(drawing, [&](const std::vector<UnitPoint>& path) {
    // As a plot's PU and PD: the beam at zero power before the travel, the power before the burn.
    if (texts.ZeroPowerLine().size()) gcode.Append(texts.ZeroPowerLine());
    AppendMove(gcode, false, path.front(), texts);
    if (texts.PowerLine().size()) gcode.Append(texts.PowerLine());
    for (std::size_t i = 1; i < path.size(); ++i) AppendMove(gcode, true, path[i], texts);
  });
  if (form == GcodeForm::kLaserMode) gcode.Append(kLaserModeJobEnd);
}

void DrawDrawingPreview(const Drawing& drawing, MachineSurface& surface) {
  if (!surface.DrawsPreview()) return;
  ForEachBurntPath(drawing, [&](const std::vector<UnitPoint>& path) {
    Draw(surface, path.front(), false);
    for (std::size_t i = 1; i < path.size(); ++i) Draw(surface, path[i], true);
  });
}

void WriteDrawingGcode(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode, MachineSurface& surface) {
  WriteDrawingLines(drawing, speeds, form, gcode);
  DrawDrawingPreview(drawing, surface);
}

}  // namespace lumacut
