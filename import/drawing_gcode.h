#pragma once
// A drawing as G-code lines and preview strokes, in the shape of an HPGL plot's: each path is a
// pen-up travel to its first point at "Travel Speed" with the beam at zero power, then pen-down
// burning moves at "Program Speed" through its points (back to the first when it is closed).
// Both G-code forms are written here, so a drawing burns as a plot does whatever file it came
// from.

#include <cstddef>
#include <cstdint>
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

// A coordinate in millimetres as whole micrometres, the unit of the lines; false when it is not a
// number or lies beyond kMaxDrawingCoordinateMm (readers refuse such drawings first; the writer
// leaves such points out).
bool ToDrawingUnits(double mm, std::int64_t& units);

}  // namespace lumacut
