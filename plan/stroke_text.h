#pragma once
// Text burnt as single strokes, for the labels of a material test: a laser draws each stroke
// once, where an outline font would burn every letter twice round. The glyphs cover digits, a
// few capitals and the signs a speed or a power needs.

#include <string_view>
#include <vector>

#include "import/drawing.h"

namespace lumacut {

// The strokes of `text` with its lower-left corner at `at`, capitals `height_mm` tall. Characters
// without a glyph leave a space.
std::vector<DrawingPath> StrokeText(std::string_view text, DrawingPoint at, double height_mm);

// How far the text reaches to the right of its start.
double StrokeTextWidth(std::string_view text, double height_mm);

}  // namespace lumacut
