#include "import/drawing_gcode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "base/number_text.h"
#include "base/rounding.h"
#include "import/input_limits.h"
#include "import/plot_line_texts.h"

namespace lumacut {

bool ToDrawingUnits(double mm, std::int64_t& units) {
  if (!(std::fabs(mm) <= kMaxDrawingCoordinateMm)) return false;
  // Within the bounds the micrometres lie far inside the 64-bit range: no other check is needed.
  units = static_cast<std::int64_t>(RoundHalfEven(mm * kDrawingUnitsPerMm));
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
  // Jobs on the bed have fewer than four digits before the point: write those directly.
  const std::uint64_t whole = magnitude / 1000;
  out = whole < 1000 ? detail::AppendThreeDigits(out, static_cast<unsigned>(whole))
                     : detail::AppendUnsigned(out, whole, 3);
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

// The preview's mapping of a plot at the scale of the bed the surface shows, origin at the bottom
// left. At 3 pixels to the millimetre it is worked in exact integers, so that ties go to the even
// pixel as a plot's do.
void Draw(MachineSurface& surface, UnitPoint p, bool line) {
  constexpr double kUnitsPerMm = 1000.0;
  const double pixels_per_mm = surface.Bed().PixelsPerMm();
  std::int64_t column = 0, row = 0;
  if (pixels_per_mm == 3.0) {
    column = detail::RoundScaled<3, 1000>(p.x);
    row = kViewHeight - detail::RoundScaled<3, 1000>(p.y);
  } else {
    MapToViewExtended(p.x, p.y, pixels_per_mm, pixels_per_mm, kUnitsPerMm, column, row);
  }
  if (line) {
    surface.LineTo(column, row);
  } else {
    surface.MoveTo(column, row);
  }
}

template <class OnPath>
void ForEachBurntPath(const Drawing& drawing, DrawingPart part, OnPath&& on) {
  std::vector<UnitPoint> points;
  for (std::size_t i = part.begin; i < part.end && i < drawing.paths.size(); ++i) {
    PathPoints(drawing.paths[i], points);
    if (!points.empty()) on(points);
  }
}

// The moves of a part of the drawing's paths.
void WriteMoves(const Drawing& drawing, DrawingPart part, const PlotLineTexts& texts,
                LineList& gcode) {
  std::size_t points = 0;
  for (std::size_t i = part.begin; i < part.end; ++i) points += drawing.paths[i].points.size() + 3;
  gcode.Reserve(gcode.Count() + points + 2, gcode.TextBytes() + points * 28);
  ForEachBurntPath(drawing, part, [&](const std::vector<UnitPoint>& path) {
    // As a plot's PU and PD: the beam at zero power before the travel, the power before the burn.
    if (texts.ZeroPowerLine().size()) gcode.Append(texts.ZeroPowerLine());
    AppendMove(gcode, false, path.front(), texts);
    if (texts.PowerLine().size()) gcode.Append(texts.PowerLine());
    for (std::size_t i = 1; i < path.size(); ++i) AppendMove(gcode, true, path[i], texts);
  });
}

}  // namespace

std::vector<DrawingPart> SplitDrawing(const Drawing& drawing, std::size_t parts) {
  std::size_t points = 0;
  for (const DrawingPath& path : drawing.paths) points += path.points.size();
  std::vector<DrawingPart> split;
  std::size_t begin = 0, seen = 0;
  for (std::size_t k = 1; k <= parts; ++k) {
    std::size_t end = begin;
    const std::size_t until = points * k / std::max<std::size_t>(parts, 1);
    while (end < drawing.paths.size() && (seen < until || k == parts))
      seen += drawing.paths[end++].points.size();
    split.push_back({begin, end});
    begin = end;
  }
  return split;
}

void WriteDrawingLines(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode) {
  const PlotLineTexts texts(speeds, form);
  if (form == GcodeForm::kLaserMode) gcode.Append(kLaserModeJobStart);
  // A large drawing is written in parts at once, appended in order.
  constexpr std::size_t kLeastPartPoints = 64 * 1024;
  std::size_t points = 0;
  for (const DrawingPath& path : drawing.paths) points += path.points.size();
  const std::size_t parts = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), points / kLeastPartPoints), 1, 4);
  if (parts == 1) {
    WriteMoves(drawing, {0, drawing.paths.size()}, texts, gcode);
  } else {
    const std::vector<DrawingPart> split = SplitDrawing(drawing, parts);
    std::vector<LineList> written(parts);
    std::vector<std::thread> writers;
    for (std::size_t k = 1; k < parts; ++k)
      writers.emplace_back([&, k] { WriteMoves(drawing, split[k], texts, written[k]); });
    WriteMoves(drawing, split[0], texts, written[0]);
    for (std::thread& writer : writers) writer.join();
    std::size_t lines = gcode.Count() + 1, bytes = gcode.TextBytes() + kLaserModeJobEnd.size();
    for (const LineList& part : written) {
      lines += part.Count();
      bytes += part.TextBytes();
    }
    gcode.Reserve(lines, bytes);
    for (const LineList& part : written) gcode.AppendAll(part);
  }
  if (form == GcodeForm::kLaserMode) gcode.Append(kLaserModeJobEnd);
}

void DrawDrawingPreview(const Drawing& drawing, MachineSurface& surface, DrawingPart part) {
  if (!surface.DrawsPreview()) return;
  ForEachBurntPath(drawing, part, [&](const std::vector<UnitPoint>& path) {
    Draw(surface, path.front(), false);
    for (std::size_t i = 1; i < path.size(); ++i) Draw(surface, path[i], true);
  });
}

void DrawDrawingPreviewInParts(const Drawing& drawing,
                               const std::vector<MachineSurface*>& surfaces) {
  const std::vector<DrawingPart> split = SplitDrawing(drawing, surfaces.size());
  std::vector<std::thread> drawers;
  for (std::size_t k = 0; k < surfaces.size(); ++k)
    drawers.emplace_back([&, k] { DrawDrawingPreview(drawing, *surfaces[k], split[k]); });
  for (std::thread& drawer : drawers) drawer.join();
}

void WriteDrawingGcode(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode, MachineSurface& surface) {
  WriteDrawingLines(drawing, speeds, form, gcode);
  DrawDrawingPreview(drawing, surface, {0, drawing.paths.size()});
}

}  // namespace lumacut
