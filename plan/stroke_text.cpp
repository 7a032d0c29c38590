/*
 * Turns text into open strokes by looking up each character's digit string and scaling its grid
 * points to the wanted height. StrokeText and StrokeTextWidth share the grid height and the
 * advance, so a label can be measured before it is drawn; a change to one must be matched in the
 * other.
 */
#include "plan/stroke_text.h"

#include <cctype>

namespace lumacut {

namespace {

// Glyphs on a grid 4 wide and 6 tall: strokes separated by "|", each a run of points "xy"; a
// character advances 6 units.
const char* GlyphOf(char c) {
  // Small letters get the glyph of their capital. The cast is needed because toupper is undefined
  // for negative char values other than EOF.
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case '0':
      return "0040460600";
    case '1':
      return "1536|3630";
    case '2':
      return "064643030040";
    case '3':
      return "06464000|0343";
    case '4':
      return "060343|4640";
    case '5':
      return "460603434000";
    case '6':
      return "460600404303";
    case '7':
      return "064620";
    case '8':
      return "0040460600|0343";
    case '9':
      return "4046060343";
    case '.':
      return "2021";
    case '-':
      return "0343";
    case '/':
      return "0046";
    case '%':
      return "0046|0616150506|3040413130";
    case 'S':
      return "460603434000";
    case 'F':
      return "000646|0333";
    case 'P':
      return "0006464303";
    case 'X':
      return "0046|0640";
    case 'M':
      return "0006234640";
    case 'W':
      return "0600234046";
    case 'N':
      return "00064046";
    case 'A':
      return "002640|1333";
    case 'L':
      return "060040";
    case 'I':
      return "1636|2620|1030";
    case 'E':
      return "46060040|0333";
    default:
      return "";
  }
}

constexpr double kGridHeight = 6.0, kAdvance = 6.0;

}  // namespace

std::vector<DrawingPath> StrokeText(std::string_view text, DrawingPoint at, double height_mm) {
  const double unit = height_mm / kGridHeight;
  std::vector<DrawingPath> strokes;
  double left = at.x;
  for (char c : text) {
    DrawingPath stroke;
    for (const char* g = GlyphOf(c); *g; ++g) {
      if (*g == '|') {
        // A stroke needs two points to be a line; a shorter one is dropped.
        if (stroke.points.size() > 1) strokes.push_back(std::move(stroke));
        stroke = {};
        continue;
      }
      if (!g[1]) break;
      // At a height of 3 mm a unit is 0.5 mm, so the pair "36" lands 1.5 mm right of the
      // character's left edge and 3 mm above the base.
      stroke.points.push_back({left + (g[0] - '0') * unit, at.y + (g[1] - '0') * unit});
      ++g;
    }
    // No "|" follows the last stroke of a glyph, so it is added here.
    if (stroke.points.size() > 1) strokes.push_back(std::move(stroke));
    left += kAdvance * unit;
  }
  return strokes;
}

double StrokeTextWidth(std::string_view text, double height_mm) {
  if (text.empty()) return 0.0;
  const double unit = height_mm / kGridHeight;
  // The last character counts only its 4 units of width, without the 2 of space after it: "F300"
  // is 4 * 6 - 2 = 22 units, or 11 mm at a height of 3 mm.
  return (static_cast<double>(text.size()) * kAdvance - (kAdvance - 4.0)) * unit;
}

}  // namespace lumacut
