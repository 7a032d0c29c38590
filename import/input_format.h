#pragma once
// What an input file is, told by its first bytes, and by its name only where the bytes cannot
// tell (an empty file, a text that starts like none of the known ones). A G-code file named .plt
// is G-code and a PNG named .bmp is a PNG: a file read by the wrong reader gives a job of
// nothing, or of garbage, that looks like a success. Every format laser users bring is known
// here, also those no reader takes yet, so a refusal can say what the file is.

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumacut {

enum class InputFormat {
  kHpgl,
  kGcode,
  kBmp,
  kPng,
  kJpeg,
  kGif,
  kTiff,
  kWebp,
  kSvg,
  kGzip,  // gzip-compressed: in practice a compressed SVG (.svgz)
  kDxf,   // DXF as text (group codes and values on lines of their own)
  kDxfBinary,
  kProject,  // a Lumacut project (JSON)
  kUnknown,
};

// The key a project file's JSON object opens with (see project/project_file.h).
inline constexpr char kProjectKey[] = "lumacut-project";

// How many first bytes DetectInputFormat wants: room for an SVG's prolog, comments and doctype
// before its first element. Fewer do; a format whose mark lies beyond them is not seen.
inline constexpr std::size_t kInputFormatHeadBytes = 16 * 1024;

// The format of a file that begins with `head` and is called `file_name` (a path will do).
InputFormat DetectInputFormat(std::string_view head, std::string_view file_name);

// The file at `path`, opened only if it is a regular file, by its first kInputFormatHeadBytes.
// Nothing, with `reason` for the message, when it cannot be opened ("no such file", "a pipe
// (FIFO), not a regular file", ...).
std::optional<InputFormat> DetectFileInputFormat(const QString& path, std::string& reason);

// An image "Open Bitmap" reads: a BMP or a photo (PNG, JPEG, GIF, TIFF, WebP).
bool IsImageFormat(InputFormat format);

// For messages: "an HPGL plot", "a PNG image", "a file of unknown format", ...
std::string_view InputFormatDescription(InputFormat format);

}  // namespace lumacut
