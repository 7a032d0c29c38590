#include "control/program_modes.h"

#include "gcode/gcode_words.h"

namespace lumacut {

bool SetsInchesOrRelative(std::string_view line) {
  char buffer[kMaxGcodeLineChars];
  const std::optional<std::size_t> size = CompactGcodeWords(line, buffer);
  if (!size) return false;
  const std::string_view words(buffer, *size);
  // A system command ("$J=G91 ...", a jog) leaves the parser's modes as they were.
  if (words.starts_with('$')) return false;
  std::size_t cursor = 0;
  GcodeWord word;
  // Past a word that cannot be read the line is refused; the words before it still count, so
  // that the modes are put back whenever in doubt.
  while (cursor < words.size() && NextGcodeWord(words, cursor, word)) {
    int code = 0;
    if (word.letter == 'G' && GcodeCode(word.value, code) && (code == 200 || code == 910))
      return true;
  }
  return false;
}

}  // namespace lumacut
