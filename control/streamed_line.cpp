/*
 * Filters a job line in one pass; a dropped byte turns the result false, but the rest of the line
 * still ends up in out.
 */
#include "control/streamed_line.h"

namespace lumacut {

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
    const auto byte = static_cast<unsigned char>(c);
    if (c == '?' || c == '!' || c == '~' || byte == 0x18 || byte >= 0x80) {
      dropped = true;
      continue;
    }
    out.push_back(c);
  }
  // "G1 X5 ;cut" becomes "G1 X5"; without a comment, trailing blanks stay.
  if (comment)
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return !dropped;
}

}  // namespace lumacut
