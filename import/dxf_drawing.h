#pragma once
// DXF drawings, read with dxflib (the DXF reader of QCAD and LibreCAD) into a Drawing.
//
// LINE, LWPOLYLINE and POLYLINE (with bulges), ARC, CIRCLE, ELLIPSE and SPLINE become paths;
// INSERT places a block's paths, scaled, rotated and in rows and columns, blocks within blocks
// too; POINT is left out, and so is every other kind of entity (text, hatches, dimensions), with
// one warning that counts them. Curves become chords within kChordToleranceMm on the work.
// Coordinates are taken in the drawing's units ($INSUNITS; millimetres when it gives none) and
// come out in millimetres; each path keeps its entity's colour (its own, its layer's, or its
// block's) and layer, and whether it is closed. Paper-space entities are left out.
//
// Before dxflib reads a byte, the file is checked as a whole: every group code a number, every
// coordinate a finite number, every line short enough, every count of vertices, knots or points
// no more than the entity holds. A file that fails, one whose blocks nest deeper than
// kMaxDxfInsertDepth, or whose paths lie beyond kMaxDrawingCoordinateMm or number more than the
// limits of import/input_limits.h, is refused with a message: nothing is drawn from it. A
// path of one point (a polyline of one vertex) burns nothing and is left out.

#include <cstdint>
#include <string>
#include <string_view>

#include "import/drawing.h"

namespace lumacut {

// Reads the bytes of a DXF file. False with `reason` (for "Cannot read the drawing ...:
// reason.") and `drawing` empty when the file is refused.
bool ReadDxfDrawing(std::string_view bytes, Drawing& drawing, std::string& reason);

// The RGB colour (0xRRGGBB) of an AutoCAD colour index from 1 to 255; 7, white on a CAD screen
// and black on paper, is black here, as on the material.
std::uint32_t AciColour(int index);

}  // namespace lumacut
