/*
 * Reduces a raw line in one pass into the caller's buffer, so that PassedOver and NextGcodeWord
 * meet no blanks or comments.
 */
#include "gcode/gcode_words.h"

#include "link/realtime_commands.h"

namespace lumacut {

std::optional<std::size_t> CompactGcodeWords(std::string_view line, char* out) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ';') break;
    if (c == '(') {
      const std::size_t close = line.find(')', i);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    // Blanks and control bytes the firmware throws away, wherever they stand.
    if (static_cast<unsigned char>(c) <= ' ' || IsRealtimeByte(c)) continue;
    // Only kept characters count, so exactly 1024 still pass; at the 1025th, `out` is already
    // full.
    if (size == kMaxGcodeLineChars) return std::nullopt;
    out[size++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return size;
}

}  // namespace lumacut
