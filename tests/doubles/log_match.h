#pragma once
// Questions the checks ask of the machine log.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/line_list.h"

namespace lumacut::test {

// Some line of the log contains `text`.
inline bool LogHas(const LineList& log, std::string_view text) {
  for (std::size_t i = 0; i < log.Count(); ++i)
    if (log.At(i).find(text) != std::string_view::npos) return true;
  return false;
}

// Some line of the log is exactly `line`.
inline bool LogHolds(const LineList& log, std::string_view line) {
  for (std::size_t i = 0; i < log.Count(); ++i)
    if (log.At(i) == line) return true;
  return false;
}

// The whole log, one line after another, for a failure's message.
inline std::string Joined(const LineList& log) {
  std::string text;
  for (std::size_t i = 0; i < log.Count(); ++i) (text += log.At(i)) += '\n';
  return text;
}

}  // namespace lumacut::test
