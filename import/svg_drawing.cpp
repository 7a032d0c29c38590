#include "import/svg_drawing.h"

namespace lumacut {

bool ReadSvgDrawing(std::string_view, bool, Drawing& drawing, std::string& reason) {
  drawing = {};
  reason = "SVG drawings cannot be read yet";
  return false;
}

}  // namespace lumacut
