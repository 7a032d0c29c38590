#include "import/input_format.h"

#include <QFile>
#include <algorithm>
#include <cctype>

#include "import/input_file.h"
#include "import/job_files.h"

namespace lumacut {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The marks binary formats open with.
std::optional<InputFormat> BinaryMark(std::string_view head) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view mark;
    InputFormat format;
  } marks[] = {
      {"\x89PNG\r\n\x1a\n"sv, InputFormat::kPng},
      {"\xff\xd8\xff"sv, InputFormat::kJpeg},
      {"GIF87a"sv, InputFormat::kGif},
      {"GIF89a"sv, InputFormat::kGif},
      {"II*\0"sv, InputFormat::kTiff},
      {"MM\0*"sv, InputFormat::kTiff},
      {"II+\0"sv, InputFormat::kTiff},  // BigTIFF
      {"MM\0+"sv, InputFormat::kTiff},
      {"\x1f\x8b\x08"sv, InputFormat::kGzip},
      {"AutoCAD Binary DXF\r\n\x1a\0"sv, InputFormat::kDxfBinary},
      // Every Windows bitmap starts so; the bitmap reader judges the rest.
      {"BM"sv, InputFormat::kBmp},
  };
  for (const auto& [mark, format] : marks)
    if (StartsWith(head, mark)) return format;
  if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP")
    return InputFormat::kWebp;
  return std::nullopt;
}

// Text holds no control characters but blanks and line ends, the escape that starts a plotter's
// printer-language preamble, the end-of-text that ends an HPGL label and the Ctrl-Z that ends
// an old DOS file.
bool LooksLikeText(std::string_view head) {
  return std::none_of(head.begin(), head.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && !std::isspace(byte) && byte != 0x1b && byte != 0x03 && byte != 0x1a;
  });
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A number starts at `at`: a sign or none, then a digit, or a point and a digit.
bool NumberAt(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] == '.') ++at;
  return at < text.size() && IsDigit(text[at]);
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// An XML document whose first element is <svg> (or <svg:svg>), after any declaration, comments,
// processing instructions and doctype. Nothing when the head ends before its first element.
std::optional<bool> IsSvgDocument(std::string_view text, std::size_t at) {
  while (true) {
    at = SkipBlanks(text, at);
    if (at >= text.size()) return std::nullopt;
    if (text[at] != '<') return false;
    std::string_view rest = text.substr(at);
    std::string_view end;
    if (StartsWith(rest, "<?")) {
      end = "?>";
    } else if (StartsWith(rest, "<!--")) {
      end = "-->";
    } else if (StartsWith(rest, "<!")) {
      // A doctype may hold an internal subset in brackets, with '>' inside it.
      const std::size_t close = rest.find('>');
      const std::size_t bracket = rest.find('[');
      end = bracket < close ? "]>" : ">";
    } else {
      std::size_t name_end = 1;
      while (name_end < rest.size() && !IsBlank(rest[name_end]) && rest[name_end] != '>' &&
             rest[name_end] != '/')
        ++name_end;
      if (name_end == rest.size()) return std::nullopt;
      const std::string_view name = rest.substr(1, name_end - 1);
      return name == "svg" || (name.size() > 4 && name.substr(name.size() - 4) == ":svg");
    }
    const std::size_t found = rest.find(end);
    if (found == std::string_view::npos) return std::nullopt;
    at += found + end.size();
  }
}

// One line of a DXF file as text, without its blanks at either end.
std::string_view DxfLine(std::string_view text, std::size_t& at) {
  const std::size_t end = std::min(text.find('\n', at), text.size());
  std::string_view line = text.substr(at, end - at);
  at = end + 1;
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

// A DXF file as text is pairs of lines, a group code and its value; it opens a section ("0",
// "SECTION") after any comments (group code 999).
bool IsDxfText(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const std::string_view code = DxfLine(text, at);
    if (at > text.size()) return false;
    const std::string_view value = DxfLine(text, at);
    if (code == "999") continue;
    return code == "0" && value == "SECTION";
  }
  return false;
}

// An HPGL plot starts with a two-letter instruction and its parameters or its end ("IN;",
// "SP1;", "PU 40,80;"); a G-code program with a letter and its number ("G21", "S0", "N10 G0",
// "x 10"), a comment, a "%" that frames the program or a GRBL command ("$H").
std::optional<InputFormat> PlotOrProgram(std::string_view text, std::size_t at) {
  auto after_blanks = [&](std::size_t from) {
    while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
    return from;
  };
  auto plot_instruction = [&](std::size_t from) {
    if (from + 1 >= text.size() || !IsLetter(text[from]) || !IsLetter(text[from + 1])) return false;
    const std::size_t next = after_blanks(from + 2);
    return next == text.size() || text[next] == ';' || text[next] == ',' || NumberAt(text, next);
  };
  const char first = text[at];
  if (first == ';') {
    // Some plotters' files open with a bare ";" before "IN;"; a G-code comment says words.
    std::size_t next = at;
    while (next < text.size() && text[next] == ';') ++next;
    return plot_instruction(SkipBlanks(text, next)) ? InputFormat::kHpgl : InputFormat::kGcode;
  }
  if (first == '(' || first == '%' || first == '$' || first == '/') return InputFormat::kGcode;
  if (plot_instruction(at)) return InputFormat::kHpgl;
  if (IsLetter(first) && NumberAt(text, after_blanks(at + 1))) return InputFormat::kGcode;
  return std::nullopt;
}

// The project's key as a key ("lumacut-project": ...), not as some value.
bool HasProjectKey(std::string_view text) {
  const std::string key = "\"" + std::string(kProjectKey) + "\"";
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const std::size_t next = SkipBlanks(text, at + key.size());
    if (next < text.size() && text[next] == ':') return true;
  }
  return false;
}

std::optional<InputFormat> TextFormat(std::string_view head) {
  std::size_t at = StartsWith(head, "\xef\xbb\xbf") ? 3 : 0;  // a UTF-8 byte order mark
  at = SkipBlanks(head, at);
  if (at >= head.size()) return std::nullopt;
  const char first = head[at];
  if (first == '<') {
    const std::optional<bool> svg = IsSvgDocument(head, at);
    if (!svg) return std::nullopt;
    return *svg ? std::optional(InputFormat::kSvg) : std::nullopt;
  }
  if (IsDigit(first)) return IsDxfText(head, at) ? std::optional(InputFormat::kDxf) : std::nullopt;
  // A project is a JSON object with its own key; its keys are written in order, and the copy of
  // the source, which may be long, comes after this one.
  if (first == '{')
    return HasProjectKey(head) ? std::optional(InputFormat::kProject) : std::nullopt;
  return PlotOrProgram(head, at);
}

struct NamedFormat {
  std::string_view extension;
  InputFormat format;
  bool text;
};
constexpr NamedFormat kNamedFormats[] = {
    {"plt", InputFormat::kHpgl, true},   {"hpgl", InputFormat::kHpgl, true},
    {"hpg", InputFormat::kHpgl, true},   {"hgl", InputFormat::kHpgl, true},
    {"svg", InputFormat::kSvg, true},    {"dxf", InputFormat::kDxf, true},
    {"bmp", InputFormat::kBmp, false},   {"png", InputFormat::kPng, false},
    {"jpg", InputFormat::kJpeg, false},  {"jpeg", InputFormat::kJpeg, false},
    {"jpe", InputFormat::kJpeg, false},  {"gif", InputFormat::kGif, false},
    {"tif", InputFormat::kTiff, false},  {"tiff", InputFormat::kTiff, false},
    {"webp", InputFormat::kWebp, false}, {"svgz", InputFormat::kGzip, false},
    {"gz", InputFormat::kGzip, false},   {"lumacut", InputFormat::kProject, true},
};

// By the name, among the formats the content can still be: text ones for a text, binary ones
// for anything else. An empty file can be any.
InputFormat FormatByName(std::string_view file_name, bool text, bool binary) {
  if (text && IsGcodeFileName(file_name)) return InputFormat::kGcode;
  const std::string extension = ExtensionOf(file_name);
  for (const NamedFormat& named : kNamedFormats)
    if (extension == named.extension && (named.text ? text : binary)) return named.format;
  return InputFormat::kUnknown;
}

}  // namespace

InputFormat DetectInputFormat(std::string_view head, std::string_view file_name) {
  if (const std::optional<InputFormat> format = BinaryMark(head)) return *format;
  const bool text = LooksLikeText(head);
  if (text) {
    if (const std::optional<InputFormat> format = TextFormat(head)) return *format;
  }
  const bool empty = head.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
  return FormatByName(file_name, text, !text || empty);
}

std::optional<InputFormat> DetectFileInputFormat(const QString& path, std::string& reason) {
  QFile file;
  if (OpenRegularFile(file, path, reason) != FileOpen::kOpened) return std::nullopt;
  const QByteArray head = file.read(kInputFormatHeadBytes);
  if (file.error() != QFileDevice::NoError) {
    reason = file.errorString().toStdString();
    return std::nullopt;
  }
  return DetectInputFormat(
      std::string_view(head.constData(), static_cast<std::size_t>(head.size())),
      path.toStdString());
}

std::string_view InputFormatDescription(InputFormat format) {
  switch (format) {
    case InputFormat::kHpgl:
      return "an HPGL plot";
    case InputFormat::kGcode:
      return "a G-code program";
    case InputFormat::kBmp:
      return "a BMP bitmap";
    case InputFormat::kPng:
      return "a PNG image";
    case InputFormat::kJpeg:
      return "a JPEG image";
    case InputFormat::kGif:
      return "a GIF image";
    case InputFormat::kTiff:
      return "a TIFF image";
    case InputFormat::kWebp:
      return "a WebP image";
    case InputFormat::kSvg:
      return "an SVG drawing";
    case InputFormat::kGzip:
      return "a gzip-compressed file";
    case InputFormat::kDxf:
      return "a DXF drawing";
    case InputFormat::kDxfBinary:
      return "a binary DXF drawing";
    case InputFormat::kProject:
      return "a Lumacut project";
    case InputFormat::kUnknown:
      break;
  }
  return "a file of unknown format";
}

bool IsImageFormat(InputFormat format) {
  for (InputFormat image : {InputFormat::kBmp, InputFormat::kPng, InputFormat::kJpeg,
                            InputFormat::kGif, InputFormat::kTiff, InputFormat::kWebp}) {
    if (format == image) return true;
  }
  return false;
}

}  // namespace lumacut
