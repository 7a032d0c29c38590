/*
 * Sorts a path into a job kind by its extension alone; the file itself is not opened. The kind
 * tests all compare the lower-case text ExtensionOf returns, and the bitmap test and the dialog
 * filter share kBitmapExtensions, so the two stay in step.
 */
#include "import/job_files.h"

#include <algorithm>
#include <cctype>

namespace lumacut {

std::string ExtensionOf(std::string_view path) {
  const std::size_t point = path.find_last_of('.');
  const std::size_t folder = path.find_last_of("/\\");
  // A point before the last separator belongs to a folder: in "jobs.v2/plan" the point is at 4 and
  // the slash at 7, so there is no extension.
  if (point == std::string_view::npos || (folder != std::string_view::npos && folder > point)) {
    return {};
  }
  std::string extension(path.substr(point + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsGcodeFileName(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  for (const char* known : {"nc", "gcode", "gc", "ngc", "txt"}) {
    if (extension == known) return true;
  }
  return false;
}

bool IsBitmapFileName(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  for (const char* known : kBitmapExtensions) {
    if (extension == known) return true;
  }
  return false;
}

std::string BitmapFileFilter() {
  std::string filter = "Bitmaps (";
  for (const char* extension : kBitmapExtensions) {
    // No space before the first pattern, when the filter still ends in the bracket.
    if (filter.back() != '(') filter += ' ';
    filter += std::string("*.") + extension;
  }
  return filter + ")";
}

JobFileKind JobFileKindOf(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  if (extension == "plt") return JobFileKind::kPlot;
  if (IsBitmapFileName(path)) return JobFileKind::kBitmap;
  if (extension == "grb") return JobFileKind::kSettings;
  if (IsGcodeFileName(path)) return JobFileKind::kGcode;
  if (extension == "svg" || extension == "svgz" || extension == "dxf") return JobFileKind::kDrawing;
  return JobFileKind::kUnknown;
}

// These extensions are written out by hand: a kind added to JobFileKindOf needs adding here too.
std::string UnknownFileKindMessage(const std::string& path) {
  return "Cannot open " + path +
         ": Lumacut opens HPGL plots (.plt), bitmaps and photos (.bmp, .png, .jpg, .gif, .tif, "
         ".webp), drawings (.svg, .svgz, .dxf), GRBL settings (.grb) and G-code files (.nc, "
         ".gcode, .gc, .ngc, .txt).";
}

}  // namespace lumacut
