/*
 * Rewrites a raster's text lines so that they lie where the placement puts them and burn as their
 * layer says. PlaceRasterLines reads the points out of the move lines, hands them to Place as one
 * path, and writes each line again with the new numbers and its old rate and power.
 * BurnRasterLayer then repeats the finished lines for each pass and adds the air assist. Both
 * build a new list and replace the caller's with it.
 */
#include "plan/raster_layer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "import/drawing_gcode.h"
#include "import/plot_line_texts.h"

namespace lumacut {

// Mode, passes and air assist keep the defaults of LayerSettings: a Line layer, burnt once,
// without air.
Layer NewRasterLayer(const JobSpeeds& speeds) {
  Layer layer;
  layer.name = "Bitmap";
  layer.colour = 0x000000;
  layer.settings.speeds = speeds;
  return layer;
}

namespace {

// A move of the scan: "G0 X<x> Y<y>..." or "G1 X<x> Y<y>...", where the text of x begins at
// `x_at` and the rest of the line (its rate and power) at `tail_at`.
struct RasterMove {
  DrawingPoint point;
  std::size_t x_at = 0, tail_at = 0;
};

bool ReadNumber(std::string_view line, std::size_t& at, double& value) {
  const char* end = line.data() + line.size();
  const auto [stop, error] = std::from_chars(line.data() + at, end, value);
  if (error != std::errc()) return false;
  at = static_cast<std::size_t>(stop - line.data());
  return true;
}

bool ReadMove(std::string_view line, RasterMove& move) {
  // The shortest move, "G0 X1 Y2", has 8 characters. The tail of a move therefore never begins at
  // 0, which leaves 0 free to mark the other lines.
  if (line.size() < 8 || line[0] != 'G' || (line[1] != '0' && line[1] != '1') ||
      line.substr(2, 2) != " X")
    return false;
  std::size_t at = 4;
  move.x_at = at;
  if (!ReadNumber(line, at, move.point.x) || line.substr(at, 2) != " Y") return false;
  at += 2;
  if (!ReadNumber(line, at, move.point.y)) return false;
  move.tail_at = at;
  return true;
}

}  // namespace

void PlaceRasterLines(LineList& lines, const Placement& placement, DrawingPoint head) {
  if (placement.IsIdentity() || lines.Empty()) return;
  // A single path holds the points of all moves, so Place sees one box for the whole raster and
  // the points keep the order of the lines.
  std::vector<DrawingPath> moves(1);
  std::vector<RasterMove> read;
  read.reserve(lines.Count());
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    RasterMove move;
    if (!ReadMove(lines.At(i), move)) move.tail_at = 0;  // not a move: kept as it stands
    read.push_back(move);
    if (move.tail_at != 0) moves[0].points.push_back(move.point);
  }
  Place(moves, placement, head);
  LineList placed;
  placed.Reserve(lines.Count(), lines.TextBytes() + lines.Count() * 4);
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    const std::string_view line = lines.At(i);
    const RasterMove& move = read[i];
    if (move.tail_at == 0) {
      placed.Append(line);
      continue;
    }
    // The point is taken before the range check, so a line left out there does not put the later
    // lines out of step with their points.
    const DrawingPoint& p = moves[0].points[next++];
    std::int64_t x = 0, y = 0;
    if (!ToDrawingUnits(p.x, x) || !ToDrawingUnits(p.y, y)) continue;  // beyond any bed
    const std::string_view tail = line.substr(move.tail_at);
    // The size is an upper limit: the text before x, two coordinates, the two characters " Y" and
    // the tail. The writer returns where it really ended.
    placed.AppendWritten(move.x_at + 2 * kMaxCoordinateText + 2 + tail.size(), [&](char* out) {
      std::memcpy(out, line.data(), move.x_at);
      out = AppendUnitsAsMm(out + move.x_at, x);
      out[0] = ' ';
      out[1] = 'Y';
      out = AppendUnitsAsMm(out + 2, y);
      std::memcpy(out, tail.data(), tail.size());
      return out + tail.size();
    });
  }
  // Only now may the old list go, as the lines and tails copied above are views into it.
  lines = std::move(placed);
}

void BurnRasterLayer(LineList& lines, const LayerSettings& settings, GcodeForm form) {
  if (settings.mode == LayerMode::kOff) {
    lines = LineList{};
    return;
  }
  const int passes = std::clamp(settings.passes, kMinLayerPasses, kMaxLayerPasses);
  if (passes == 1 && !settings.air_assist) return;
  LineList burnt;
  // The 4 extra lines are those of the air assist: 100 lines in 3 passes make at most 304, with a
  // zero-power line before "M8" and another before "M9".
  burnt.Reserve(lines.Count() * static_cast<std::size_t>(passes) + 4,
                lines.TextBytes() * static_cast<std::size_t>(passes) + 16);
  // As between a drawing's layers: the beam at zero before the coolant output switches.
  const std::string_view zero = PlotLineTexts(settings.speeds, form).ZeroPowerLine();
  auto switch_air = [&](std::string_view line) {
    if (!zero.empty()) burnt.Append(zero);
    burnt.Append(line);
  };
  if (settings.air_assist) switch_air("M8");
  for (int pass = 0; pass < passes; ++pass) burnt.AppendAll(lines);
  if (settings.air_assist) switch_air("M9");
  lines = std::move(burnt);
}

}  // namespace lumacut
