#pragma once
// SVG drawings, read by Qt's SVG engine: the document is drawn into a recording paint device
// that keeps every path with its transform and pen, and the paths become chords in millimetres
// on the bed, Y up, the document's bottom-left corner at the origin.

#include <string>
#include <string_view>

#include "import/drawing.h"

namespace lumacut {

// The largest distance of a chord from the curve it stands for.
inline constexpr double kSvgChordToleranceMm = 0.05;

// Reads an SVG document (`gzipped`: an SVGZ). False with `reason` (for "Cannot read the drawing
// ...: reason.") and `drawing` empty when the document is malformed or beyond the limits of
// import/input_limits.h.
bool ReadSvgDrawing(std::string_view bytes, bool gzipped, Drawing& drawing, std::string& reason);

}  // namespace lumacut
