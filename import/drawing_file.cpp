#include "import/drawing_file.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cctype>

#include "import/input_limits.h"
#include "import/svg_drawing.h"

namespace lumacut {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Whether the first element of XML text is <svg> (or <svg:svg>), after the declaration,
// comments, processing instructions and a document type.
bool StartsWithSvgElement(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto skip_past = [&](std::string_view end) {
    const std::size_t at = text.find(end);
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + end.size());
    return !text.empty();
  };
  for (;;) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    if (text.substr(0, 2) == "<?") {
      if (!skip_past("?>")) return false;
    } else if (text.substr(0, 4) == "<!--") {
      if (!skip_past("-->")) return false;
    } else if (text.substr(0, 2) == "<!") {
      // A document type, perhaps with an internal subset in brackets.
      const std::size_t bracket = text.find('['), close = text.find('>');
      if (!skip_past(bracket < close ? "]>" : ">")) return false;
    } else {
      break;
    }
  }
  for (std::string_view name : {"<svg", "<svg:svg"}) {
    if (text.substr(0, name.size()) != name || text.size() == name.size()) continue;
    const char after = text[name.size()];
    if (after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after)))
      return true;
  }
  return false;
}

}  // namespace

DrawingFormat DrawingFormatOf(std::string_view path, std::string_view head) {
  if (head.size() >= 2 && head[0] == '\x1F' && head[1] == '\x8B') return DrawingFormat::kSvgz;
  if (StartsWithSvgElement(head)) return DrawingFormat::kSvg;
  if (EndsWithNoCase(path, ".svgz")) return DrawingFormat::kSvgz;
  if (EndsWithNoCase(path, ".svg")) return DrawingFormat::kSvg;
  return DrawingFormat::kNone;
}

bool ReadDrawingBytes(const std::string& path, std::string_view bytes, Drawing& drawing,
                      std::string& error) {
  drawing = {};
  std::string reason;
  bool read = false;
  switch (DrawingFormatOf(path, bytes)) {
    case DrawingFormat::kSvg:
    case DrawingFormat::kSvgz:
      read = ReadSvgDrawing(bytes, DrawingFormatOf(path, bytes) == DrawingFormat::kSvgz, drawing,
                            reason);
      break;
    case DrawingFormat::kNone:
      reason = "it is no drawing Lumacut reads (SVG, SVGZ)";
      break;
  }
  if (read) return true;
  drawing = {};
  error = "Cannot read the drawing " + path + ": " + reason + ".";
  return false;
}

bool ReadDrawingFile(const std::string& path, Drawing& drawing, std::string& error) {
  drawing = {};
  QByteArray bytes;
  std::string reason;
  if (ReadFileBounded(QString::fromStdString(path), kMaxDrawingFileBytes, bytes, reason) !=
      BoundedRead::kRead) {
    if (reason.empty()) reason = "no such file";
    error = "Cannot read the drawing " + path + ": " + reason + ".";
    return false;
  }
  return ReadDrawingBytes(
      path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), drawing,
      error);
}

}  // namespace lumacut
