#include "control/streamed_line.h"

#include <optional>

#include "import/gcode_import.h"
#include "import/input_limits.h"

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

}  // namespace lumacut
