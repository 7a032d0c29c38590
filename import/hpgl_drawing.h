#pragma once
// An HPGL plot as a drawing: its pen-down strokes as paths in millimetres, each with the pen that
// drew it (SP1 ... SP8) as its colour and as its layer's name ("Pen 1"), so a plot's pens become
// layers like a drawing's colours. The plot's commands are read as the plot converter reads them
// (PA, PU, PD, SP, IN, LT), so its layers burn the strokes its lines burn.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_list.h"

#include "import/drawing.h"

namespace lumacut {

// The colour that stands for a pen: eight distinct ones for SP1 to SP8, repeating for higher pens.
std::uint32_t PenColour(std::int64_t pen);

// The strokes of plot file bytes; `path` names the plot in messages. A path that ends where it
// began is closed. False with `error` when a command is too long or a coordinate or pen number out
// of range, as the plot converter refuses them; `drawing` is left empty then.
bool ReadHpglDrawing(const std::string& path, std::string_view bytes, Drawing& drawing,
                     std::string& error);

// The pens of the plot's strokes in the order they first draw one, as ReadHpglDrawing's paths
// have them, from its commands (see ReadHpglCommands) without keeping the strokes: what lists a
// plot's layers at once. False with `error` where ReadHpglDrawing refuses the plot.
bool ReadHpglPens(const LineList& commands, std::vector<std::int64_t>& pens, std::string& error);

}  // namespace lumacut
