#include "control/program_modes.h"

#include <string>

namespace lumacut {

bool SetsInchesOrRelative(std::string_view line) {
  // The line as GRBL's reader sees it: no blanks, no comments, capitals.
  std::string text;
  bool in_comment = false;
  for (const char c : line) {
    if (in_comment) {
      in_comment = c != ')';
    } else if (c == '(') {
      in_comment = true;
    } else if (c == ';') {
      break;
    } else if (c > ' ') {
      text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
  }
  // A system command ("$J=G91 ...", a jog) leaves the parser's modes as they were.
  if (text.starts_with('$')) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'G') continue;
    std::size_t end = i + 1;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    const std::string_view number = std::string_view(text).substr(i + 1, end - i - 1);
    // G20, G020, G20.0 and G20. are all the same word; G91.1 is another.
    const std::size_t first_digit = number.find_first_not_of('0');
    std::string_view whole =
        first_digit == std::string_view::npos ? "" : number.substr(first_digit);
    const std::size_t point = whole.find('.');
    const std::string_view fraction =
        point == std::string_view::npos ? "" : whole.substr(point + 1);
    whole = whole.substr(0, point);
    if ((whole == "20" || whole == "91") &&
        fraction.find_first_not_of('0') == std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace lumacut
