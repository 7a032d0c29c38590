#pragma once
// Opening a drawing file: one function that tells the format by the file's content (its name
// where the content says nothing, see import/input_format.h) and hands the bytes to that
// format's reader. Every reader gives
// the same Drawing, so the rest of the program never asks which format it came from.

#include <QByteArray>
#include <string>
#include <string_view>

#include "import/drawing.h"
#include "import/input_format.h"

namespace lumacut {

// Whether a file of this format is read as a drawing: SVG, gzip (an SVGZ) and DXF (a binary one
// is refused with its reason).
bool ReadsAsDrawing(InputFormat format);

// Reads the drawing file at `path`, no larger than kMaxDrawingFileBytes. False, with `error`
// for the operator and `drawing` left empty, when it is missing, too large, of no format a
// reader takes, or refused by its reader.
bool ReadDrawingFile(const std::string& path, Drawing& drawing, std::string& error);
// The bytes of the drawing file at `path`, no larger than kMaxDrawingFileBytes: false with
// `error` when it is missing or too large.
bool ReadDrawingFileBytes(const std::string& path, QByteArray& bytes, std::string& error);
// The same for the bytes of a file; `path` names it in the message and gives its extension.
bool ReadDrawingBytes(const std::string& path, std::string_view bytes, Drawing& drawing,
                      std::string& error);

}  // namespace lumacut
