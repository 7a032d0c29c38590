#pragma once
// What a GRBL 1.1 controller's numbered replies mean: "error:N" for a refused line, "ALARM:N" for
// an alarm. The numbers alone tell the person at the machine nothing.

#include <optional>
#include <string>
#include <string_view>

#include "base/line_list.h"

namespace lumacut {

// "error:22 means: ..." or "ALARM:1 means: ..." for a numbered error or alarm line (its prefix in
// any case); nothing for any other line, an unknown number, or GRBL 0.9's texts, which say it
// themselves.
std::optional<std::string> CodeMeaningLine(std::string_view line);

// Appends `logged` and, when `reply` is a numbered error or alarm, the line saying what it means.
void AppendWithMeaning(LineList& log, std::string_view logged, std::string_view reply);
inline void AppendWithMeaning(LineList& log, std::string_view reply) {
  AppendWithMeaning(log, reply, reply);
}

// A reply in capitals, as its words are compared ("ok", "OK" and "Ok" alike). Replies are ASCII;
// other bytes stay as they are.
inline std::string ReplyInCapitals(std::string_view reply) {
  std::string upper(reply);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace lumacut
