#include "control/streamed_line.h"

#include <optional>

#include "gcode/gcode_words.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool Streamed(std::string_view line) {
  if (line.size() < 2) return false;
  char words[kMaxGcodeLineChars];
  const std::optional<std::size_t> size = CompactGcodeWords(line, words);
  // Too long to read here: the controller refuses it, and says so.
  return !size || !PassedOver(std::string_view(words, *size));
}

bool LineForController(std::string_view line, std::string& out) {
  out.clear();
  bool dropped = false;
  bool comment = false;
  bool in_paren = false;
  for (const char c : line) {
    if (in_paren) {
      in_paren = c != ')';
      continue;
    }
    if (c == '(') {
      in_paren = comment = true;
      continue;
    }
    if (c == ';') {
      comment = true;
      break;
    }
    if (IsRealtimeByte(c)) {
      dropped = true;
      continue;
    }
    out.push_back(c);
  }
  if (comment) {
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    std::size_t lead = 0;
    while (lead < out.size() && IsBlank(out[lead])) ++lead;
    out.erase(0, lead);
  }
  return !dropped;
}

bool WritesEeprom(std::string_view line) {
  char buffer[kMaxGcodeLineChars];
  const std::optional<std::size_t> size = CompactGcodeWords(line, buffer);
  if (!size) return false;
  const std::string_view words(buffer, *size);
  // Of the system commands with a value, only the jog writes nothing: settings, startup blocks,
  // the build info and the restores all do.
  if (words.starts_with('$'))
    return words.find('=') != std::string_view::npos && !words.starts_with("$J=");
  bool g10 = false;
  bool l_store = false;  // L2 or L20
  std::size_t cursor = 0;
  while (cursor < words.size()) {
    const char letter = words[cursor++];
    double value = 0;
    // A line the controller cannot read it refuses whole, writing nothing.
    if (!ReadGcodeNumber(words, cursor, value)) return false;
    int code = 0;
    if (letter == 'G' && GcodeCode(value, code)) {
      if (code == 281 || code == 301) return true;
      g10 = g10 || code == 100;
    }
    if (letter == 'L') l_store = l_store || value == 2 || value == 20;
  }
  return g10 && l_store;
}

}  // namespace lumacut
