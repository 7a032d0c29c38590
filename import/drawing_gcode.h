#pragma once
// A drawing as G-code lines and preview strokes, in the shape of an HPGL plot's: each path is a
// pen-up travel to its first point at "Travel Speed" with the beam at zero power, then pen-down
// burning moves at "Program Speed" through its points (back to the first when it is closed).
// Both G-code forms are written here, so a drawing burns as a plot does whatever file it came
// from.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/job_environment.h"
#include "base/job_options.h"
#include "base/line_list.h"
#include "base/machine_surface.h"
#include "import/drawing.h"

namespace lumacut {

// Coordinates are written to the micrometre, as a plot's "000.000" texts; the preview draws the
// points the lines hold.
inline constexpr double kDrawingUnitsPerMm = 1000.0;

// Appends the lines of `drawing` to `gcode` (with the laser-mode job's first and last lines in
// that form) and draws them on `surface`. A path of fewer than two points burns nothing and is
// left out.
void WriteDrawingGcode(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode, MachineSurface& surface);

// The paths from `begin` up to `end` of a drawing.
struct DrawingPart {
  std::size_t begin = 0, end = 0;
};
// `parts` parts of about as many points each, in order, that together hold every path.
std::vector<DrawingPart> SplitDrawing(const Drawing& drawing, std::size_t parts);

// The lines alone (a large drawing's parts written by several threads at once), and the preview
// of a part alone: the previews of a drawing's parts, drawn on surfaces of their own and laid in
// order, give the pixels of its whole preview, since every path starts with a move.
void WriteDrawingLines(const Drawing& drawing, const JobSpeeds& speeds, GcodeForm form,
                       LineList& gcode);
void DrawDrawingPreview(const Drawing& drawing, MachineSurface& surface, DrawingPart part);
// The previews of as many parts as there are surfaces, part k on surfaces[k], each drawn by a
// thread of its own.
void DrawDrawingPreviewInParts(const Drawing& drawing,
                               const std::vector<MachineSurface*>& surfaces);

// A point of the lines, in micrometres.
struct DrawingUnitPoint {
  std::int64_t x = 0, y = 0;
  friend bool operator==(const DrawingUnitPoint&, const DrawingUnitPoint&) = default;
};

// Paths as their lines go through them, in micrometres, those that burn nothing left out:
// converted once, so that a layer's passes and its preview are all written from the same points.
class ConvertedPaths {
 public:
  ConvertedPaths() = default;
  explicit ConvertedPaths(std::span<const DrawingPath> paths) { Convert(paths); }
  // These paths in place of those held before, in the storage they had.
  void Convert(std::span<const DrawingPath> paths);
  std::size_t Count() const { return ends_.size(); }
  std::span<const DrawingUnitPoint> Path(std::size_t i) const;

 private:
  std::vector<DrawingUnitPoint> points_;
  std::vector<std::size_t> ends_;  // where each path's points end in points_
};
// The lines and the preview of converted paths, as WriteDrawingLines and DrawDrawingPreview write
// those of the drawing they came from.
void WriteConvertedLines(const ConvertedPaths& paths, const JobSpeeds& speeds, GcodeForm form,
                         LineList& gcode);
void DrawConvertedPreview(const ConvertedPaths& paths, MachineSurface& surface);

// A coordinate in millimetres as whole micrometres, the unit of the lines; false when it is not a
// number or lies beyond kMaxDrawingCoordinateMm (readers refuse such drawings first; the writer
// leaves such points out).
bool ToDrawingUnits(double mm, std::int64_t& units);
// Micrometres as millimetres with the pattern "000.000", written at `out` (kMaxCoordinateText
// bytes); returns the end.
char* AppendUnitsAsMm(char* out, std::int64_t units);

}  // namespace lumacut
