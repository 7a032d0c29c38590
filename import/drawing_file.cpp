/*
 * Turns a drawing file into paths in two steps that can also be called apart: the bytes are read
 * under a size limit, then the format told from them picks the SVG or the DXF reader. Readers give
 * a bare reason, and the sentence for the operator is built round it here.
 */
#include "import/drawing_file.h"

#include <QByteArray>
#include <QString>
#include <algorithm>

#include "import/dxf_drawing.h"
#include "import/input_limits.h"
#include "import/svg_drawing.h"

namespace lumacut {

// Keep in step with the switch in ReadDrawingBytes: a format added only here would still be
// refused there.
bool ReadsAsDrawing(InputFormat format) {
  return format == InputFormat::kSvg || format == InputFormat::kGzip ||
         format == InputFormat::kDxf || format == InputFormat::kDxfBinary;
}

bool ReadDrawingBytes(const std::string& path, std::string_view bytes, Drawing& drawing,
                      std::string& error) {
  drawing = {};
  std::string reason;
  bool read = false;
  const InputFormat format =
      DetectInputFormat(bytes.substr(0, std::min(bytes.size(), kInputFormatHeadBytes)), path);
  switch (format) {
    case InputFormat::kSvg:
    case InputFormat::kGzip:
      // Nothing is unpacked here; the flag tells the reader that the bytes are gzip.
      read = ReadSvgDrawing(bytes, format == InputFormat::kGzip, drawing, reason);
      break;
    case InputFormat::kDxf:
    case InputFormat::kDxfBinary:  // refused by the reader with the reason
      read = ReadDxfDrawing(bytes, drawing, reason);
      break;
    default:
      reason = "it is " + std::string(InputFormatDescription(format)) +
               ", not a drawing Lumacut reads (SVG, SVGZ, DXF)";
      break;
  }
  if (read) return true;
  // Drops whatever paths a reader added before it failed.
  drawing = {};
  error = "Cannot read the drawing " + path + ": " + reason + ".";
  return false;
}

bool ReadDrawingFileBytes(const std::string& path, QByteArray& bytes, std::string& error) {
  std::string reason;
  if (ReadFileBounded(QString::fromStdString(path), kMaxDrawingFileBytes, bytes, reason) ==
      BoundedRead::kRead) {
    return true;
  }
  // An empty reason counts as a missing file: "a.svg" gives "Cannot read the drawing a.svg: no
  // such file."
  if (reason.empty()) reason = "no such file";
  error = "Cannot read the drawing " + path + ": " + reason + ".";
  return false;
}

bool ReadDrawingFile(const std::string& path, Drawing& drawing, std::string& error) {
  drawing = {};
  QByteArray bytes;
  if (!ReadDrawingFileBytes(path, bytes, error)) return false;
  // The view shares the memory of `bytes`, which must stay unchanged until the call returns.
  return ReadDrawingBytes(
      path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), drawing,
      error);
}

}  // namespace lumacut
