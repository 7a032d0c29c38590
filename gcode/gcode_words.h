#pragma once
// The words of a G-code line as GRBL reads them: the line is first made compact (blanks, control
// bytes and comments dropped wherever they stand, letters in capitals), then read as letters each
// followed by a number. "m 3", "M03" and "M3.0" are all the word M3. The number reading is inline:
// a preview of millions of lines spends its time there.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/rounding.h"

namespace lumacut {

// GRBL takes lines of well under 128 characters, so a longer one is not G-code: file lines are
// refused past this, and compact words never grow beyond it.
inline constexpr std::size_t kMaxGcodeLineChars = 1024;

inline constexpr double kMmPerInch = 25.4;
// Numbers beyond this are no coordinates on any bed; refusing them keeps every sum finite.
inline constexpr double kLargestGcodeNumber = 1e12;

// The words of a G-code line as GRBL reads them: without blanks and other control bytes, comments
// and real-time bytes, in capitals ("g1 x 10 (edge) ; end" is "G1X10"). A comment runs from "("
// to the next ")" or the line's end, and from ";" to the line's end, as in the firmware. Written
// at `out`, which has room for kMaxGcodeLineChars bytes; their count, or nothing for a longer
// line.
std::optional<std::size_t> CompactGcodeWords(std::string_view line, char* out);
// Compact words that the program passes over, neither drawn nor sent: none (a blank or comment
// line), the program delimiter "%", or a block deleted with a leading "/".
inline bool PassedOver(std::string_view words) {
  return words.empty() || words == "%" || words.front() == '/';
}

// A number of a word as GRBL reads it, at `cursor` of compact words: a sign, digits and at most
// one point, no exponent, at most kLargestGcodeNumber. Moves `cursor` past it; false when none
// stands there.
inline bool ReadGcodeNumber(std::string_view text, std::size_t& cursor, double& value) {
  std::size_t i = cursor;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t start = i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  const auto [end, problem] = std::from_chars(text.data() + start, text.data() + i, value);
  if (problem != std::errc() || end != text.data() + i || !(value <= kLargestGcodeNumber))
    return false;
  if (negative) value = -value;
  cursor = i;
  return true;
}
// The number of a G or M word as ten times the code (G92.1 is 921), when it has at most one
// decimal; false otherwise.
inline bool GcodeCode(double value, int& code) {
  const double tenfold = value * 10.0;
  const double rounded = RoundHalfEven(tenfold);
  if (value < 0 || value > 1000 || std::abs(tenfold - rounded) > 1e-6) return false;
  code = static_cast<int>(rounded);
  return true;
}

// One word of compact words: its letter, its number, and that number as it is written.
struct GcodeWord {
  char letter = 0;
  double value = 0;
  std::string_view written;
};
// Reads the word at `cursor` of compact words and moves past it; false when the letter has no
// number GRBL reads.
inline bool NextGcodeWord(std::string_view words, std::size_t& cursor, GcodeWord& word) {
  word.letter = words[cursor++];
  const std::size_t start = cursor;
  if (!ReadGcodeNumber(words, cursor, word.value)) return false;
  word.written = words.substr(start, cursor - start);
  return true;
}

}  // namespace lumacut
