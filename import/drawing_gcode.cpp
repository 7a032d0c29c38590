#include "import/drawing_gcode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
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

using UnitPoint = DrawingUnitPoint;

// Appends the points a path's lines go through, in micrometres: its own points without those
// that round onto the one before (a move that goes nowhere), and its first again when it is
// closed. Appends nothing when the path burns nothing; true when it appended.
bool AppendPathPoints(const DrawingPath& path, std::vector<UnitPoint>& out) {
  const std::size_t first = out.size();
  for (const DrawingPoint& point : path.points) {
    UnitPoint p;
    if (!ToDrawingUnits(point.x, p.x) || !ToDrawingUnits(point.y, p.y)) continue;
    if (out.size() == first || !(out.back() == p)) out.push_back(p);
  }
  const std::size_t count = out.size() - first;
  if (path.closed && count >= 2 && !(out.back() == out[first])) out.push_back(out[first]);
  if (count >= 2) return true;
  out.resize(first);
  return false;
}

}  // namespace

// Exact for the whole 64-bit range.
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

namespace {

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

// The paths of a drawing, converted to micrometres one at a time as they are visited.
struct PathsOfDrawing {
  const Drawing& drawing;
  std::size_t Count() const { return drawing.paths.size(); }
  std::size_t PointsOf(std::size_t i) const { return drawing.paths[i].points.size(); }
  template <class OnPath>
  void ForEach(DrawingPart part, OnPath&& on) const {
    std::vector<UnitPoint> points;
    for (std::size_t i = part.begin; i < part.end && i < drawing.paths.size(); ++i) {
      points.clear();
      if (AppendPathPoints(drawing.paths[i], points)) on(std::span<const UnitPoint>(points));
    }
  }
};

// Paths converted before.
struct PathsConverted {
  const ConvertedPaths& paths;
  std::size_t Count() const { return paths.Count(); }
  std::size_t PointsOf(std::size_t i) const { return paths.Path(i).size(); }
  template <class OnPath>
  void ForEach(DrawingPart part, OnPath&& on) const {
    for (std::size_t i = part.begin; i < part.end && i < paths.Count(); ++i) on(paths.Path(i));
  }
};

template <class Paths>
std::vector<DrawingPart> Split(const Paths& paths, std::size_t parts) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < paths.Count(); ++i) points += paths.PointsOf(i);
  std::vector<DrawingPart> split;
  std::size_t begin = 0, seen = 0;
  for (std::size_t k = 1; k <= parts; ++k) {
    std::size_t end = begin;
    const std::size_t until = points * k / std::max<std::size_t>(parts, 1);
    while (end < paths.Count() && (seen < until || k == parts)) seen += paths.PointsOf(end++);
    split.push_back({begin, end});
    begin = end;
  }
  return split;
}

// The moves of a part of the paths.
template <class Paths>
void WriteMoves(const Paths& paths, DrawingPart part, const PlotLineTexts& texts, LineList& gcode) {
  std::size_t points = 0;
  for (std::size_t i = part.begin; i < part.end; ++i) points += paths.PointsOf(i) + 3;
  gcode.Reserve(gcode.Count() + points + 2, gcode.TextBytes() + points * 28);
  paths.ForEach(part, [&](std::span<const UnitPoint> path) {
    // As a plot's PU and PD: the beam at zero power before the travel, the power before the burn.
    if (texts.ZeroPowerLine().size()) gcode.Append(texts.ZeroPowerLine());
    AppendMove(gcode, false, path.front(), texts);
    if (texts.PowerLine().size()) gcode.Append(texts.PowerLine());
    for (std::size_t i = 1; i < path.size(); ++i) AppendMove(gcode, true, path[i], texts);
  });
}

template <class Paths>
void WriteLines(const Paths& paths, const JobSpeeds& speeds, GcodeForm form, LineList& gcode) {
  const PlotLineTexts texts(speeds, form);
  if (form == GcodeForm::kLaserMode) gcode.Append(kLaserModeJobStart);
  // A large drawing is written in parts at once, appended in order.
  constexpr std::size_t kLeastPartPoints = 64 * 1024;
  std::size_t points = 0;
  for (std::size_t i = 0; i < paths.Count(); ++i) points += paths.PointsOf(i);
  const std::size_t parts = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), points / kLeastPartPoints), 1, 4);
  if (parts == 1) {
    WriteMoves(paths, {0, paths.Count()}, texts, gcode);
  } else {
    const std::vector<DrawingPart> split = Split(paths, parts);
    std::vector<LineList> written(parts);
    std::vector<std::thread> writers;
    for (std::size_t k = 1; k < parts; ++k)
      writers.emplace_back([&, k] { WriteMoves(paths, split[k], texts, written[k]); });
    WriteMoves(paths, split[0], texts, written[0]);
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

template <class Paths>
void DrawPreview(const Paths& paths, MachineSurface& surface, DrawingPart part) {
  if (!surface.DrawsPreview()) return;
  paths.ForEach(part, [&](std::span<const UnitPoint> path) {
    Draw(surface, path.front(), false);
    for (std::size_t i = 1; i < path.size(); ++i) Draw(surface, path[i], true);
  });
}

}  // namespace

void ConvertedPaths::Convert(std::span<const DrawingPath> paths) {
  points_.clear();
  ends_.clear();
  std::size_t points = 0;
  for (const DrawingPath& path : paths) points += path.points.size() + (path.closed ? 1 : 0);
  points_.reserve(points);
  ends_.reserve(paths.size());
  for (const DrawingPath& path : paths) {
    if (AppendPathPoints(path, points_)) ends_.push_back(points_.size());
  }
}

std::span<const DrawingUnitPoint> ConvertedPaths::Path(std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::span<const DrawingUnitPoint>(points_).subspan(begin, ends_[i] - begin);
}

std::vector<DrawingPart> SplitDrawing(const Drawing& drawing, std::size_t parts) {
  return Split(PathsOfDrawing{drawing}, parts);
}

void WriteDrawingLines(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode) {
  WriteLines(PathsOfDrawing{drawing}, speeds, form, gcode);
}

void WriteConvertedLines(const ConvertedPaths& paths, const JobSpeeds& speeds, GcodeForm form,
                         LineList& gcode) {
  WriteLines(PathsConverted{paths}, speeds, form, gcode);
}

void DrawDrawingPreview(const Drawing& drawing, MachineSurface& surface, DrawingPart part) {
  DrawPreview(PathsOfDrawing{drawing}, surface, part);
}

void DrawConvertedPreview(const ConvertedPaths& paths, MachineSurface& surface) {
  DrawPreview(PathsConverted{paths}, surface, {0, paths.Count()});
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
