#pragma once
// The HPGL token reader: mnemonics, words and numbers of a plot file's commands. Numbers are
// read with "." as decimal point whatever the user's locale.

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/number_text.h"

namespace lumacut {

// HPGL reading. The cursor is a 0-based index into the command.
enum HpglMnemonic : int {
  kMnemonicLT = 0,
  kMnemonicPA = 1,
  kMnemonicPU = 2,
  kMnemonicPD = 3,
  kMnemonicSP = 4,
  kMnemonicIN = 5,
  kMnemonicNumber = 6,  // a number starts at the cursor; the cursor is not moved
  kMnemonicNone = 8,    // end of the command, or nothing known here
};

// Classifies what stands at the cursor and moves past a recognised two-letter mnemonic. A
// mnemonic is recognised wherever it stands, also when the same one occurred earlier in the
// command. Case-sensitive.
int NextHpglMnemonic(std::string_view command, std::size_t& cursor);

enum PlotTokenKind : int { kTokenNone = 0, kTokenWord = 2, kTokenNumber = 3 };

// Reads the next word (characters "A" to "z") or number ("+", "-", ".", digits) from the cursor
// on, skipping every other character. A number run that is not a valid number, such as 1.2.3,
// has the value 0. With nothing left, the cursor stays on the last character.
// When `whole` is given, a number token written as a plain integer of up to 18 digits is also
// stored there exactly; any other number token stores kNotWhole.
inline constexpr std::int64_t kNotWhole = INT64_MIN;
inline int ReadPlotToken(std::string_view command, std::size_t& cursor, double& value,
                         std::string_view& word, std::int64_t* whole = nullptr);

// Reads a number token at the cursor; any other token is left where it stands, so a mnemonic
// after the numbers stays for the command loop (PD10,20PU5,5; runs the PU).
inline bool TakePlotNumber(std::string_view command, std::size_t& cursor, double& value,
                           std::int64_t* whole = nullptr);
// Skips a number that stands where a mnemonic should (after LT, or at the start of a command)
// with the commas after it, so the command goes on after it.
inline void SkipPlotNumber(std::string_view command, std::size_t& cursor);

// The hot path of a conversion, kept in the header so that the converter's loop inlines it.
namespace detail {

// Character classes of the HPGL token reader, looked up once per character.
enum CharClass : unsigned char { kOther = 0, kDigit = 1, kSignOrPoint = 2, kWord = 4 };
inline constexpr auto kCharClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  classes['+'] = classes['-'] = classes['.'] = kSignOrPoint;
  for (int c = 'A'; c <= 'z'; ++c) classes[c] = kWord;
  return classes;
}();
inline unsigned char ClassOf(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }
inline bool IsNumberChar(char c) { return (ClassOf(c) & (kDigit | kSignOrPoint)) != 0; }

// 0x80 in each byte of `v` that is not zero, exactly (no carry crosses a byte).
inline std::uint64_t NonZeroBytes(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return (((v & kLow7) + kLow7) | v) & ~kLow7;
}

// How many of the eight bytes of `v` (first byte lowest) are digits before the first that is
// not. Reading coordinates eight bytes at a time keeps the loop free of a branch per digit.
inline std::size_t LeadingDigits(std::uint64_t v) {
  // A digit has the high nibble 3, and keeps it when 6 is added. A carry out of a byte only
  // reaches bytes after a non-digit, which are not counted.
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  const std::uint64_t nibbles = (v & kHigh) | (((v + 0x0606060606060606ULL) & kHigh) >> 4);
  const std::uint64_t others = NonZeroBytes(nibbles ^ 0x3333333333333333ULL);
  return others == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(others)) / 8;
}

// The eight bytes from `at` on as one word, the first byte lowest; bytes beyond the end of the
// text read as zero.
inline std::uint64_t LoadEight(std::string_view text, std::size_t at) {
  const std::size_t left = text.size() - at;
  std::uint64_t v = 0;
  if (std::endian::native == std::endian::little && left >= 8) {
    std::memcpy(&v, text.data() + at, 8);
  } else if (std::endian::native == std::endian::little && text.size() >= 8) {
    std::memcpy(&v, text.data() + text.size() - 8, 8);
    v >>= 8 * (8 - left);
  } else {
    for (std::size_t i = 0; i < left && i < 8; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[at + i])) << (8 * i);
  }
  return v;
}

// The value of the first `digits` bytes of `v`, 1 to 7 decimal digits.
inline std::uint64_t DigitsValue(std::uint64_t v, std::size_t digits) {
  // Shifted so that the digits fill the top bytes and zeros lead; then pairs, fours, eights.
  v = (v - 0x3030303030303030ULL) << (8 * (8 - digits));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
}

// The commonest coordinate pair, ",x,y" or "x,y" of plain numbers under 10 000 000 followed by
// "," or ";", read in two word loads; false for anything else, with the cursor unmoved.
inline bool ReadPlainPair(std::string_view command, std::size_t& cursor, std::int64_t& x,
                          std::int64_t& y) {
  const std::size_t size = command.size();
  std::size_t at = cursor;
  if (at < size && command[at] == ',') ++at;
  if (at >= size) return false;
  const std::uint64_t first = LoadEight(command, at);
  const std::size_t x_digits = LeadingDigits(first);
  if (x_digits == 0 || x_digits == 8 || at + x_digits + 1 >= size || command[at + x_digits] != ',')
    return false;
  at += x_digits + 1;
  const std::uint64_t second = LoadEight(command, at);
  const std::size_t y_digits = LeadingDigits(second);
  if (y_digits == 0 || y_digits == 8 || at + y_digits >= size) return false;
  const char after = command[at + y_digits];
  if (after != ',' && after != ';') return false;
  x = static_cast<std::int64_t>(DigitsValue(first, x_digits));
  y = static_cast<std::int64_t>(DigitsValue(second, y_digits));
  cursor = at + y_digits;
  return true;
}

}  // namespace detail

inline int ReadPlotToken(std::string_view command, std::size_t& cursor, double& value,
                         std::string_view& word, std::int64_t* whole) {
  value = 0.0;
  word = {};
  if (cursor >= command.size()) return kTokenNone;
  std::size_t i = cursor;
  const std::size_t size = command.size();
  while (i < size && detail::ClassOf(command[i]) == detail::kOther) ++i;
  if (i >= size) {
    cursor = size - 1;
    return kTokenNone;
  }
  const std::size_t start = i;
  if (detail::ClassOf(command[i]) == detail::kWord) {
    while (i < size && detail::ClassOf(command[i]) == detail::kWord) ++i;
    cursor = i;
    word = command.substr(start, i - start);
    return kTokenWord;
  }
  // Plain whole numbers are by far the most common coordinates: read them directly.
  const bool negative = command[i] == '-';
  if (command[i] == '+' || command[i] == '-') ++i;
  const std::size_t digits_start = i;
  std::uint64_t magnitude = 0;
  const std::uint64_t eight = i < size ? detail::LoadEight(command, i) : 0;
  const std::size_t digits = detail::LeadingDigits(eight);
  if (digits < 8) {
    if (digits > 0) magnitude = detail::DigitsValue(eight, digits);
    i += digits;
  } else {
    while (i < size && detail::ClassOf(command[i]) == detail::kDigit && i - digits_start < 18) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(command[i++] - '0');
    }
  }
  const bool plain =
      i > digits_start && (i >= size || detail::ClassOf(command[i]) == detail::kOther ||
                           detail::ClassOf(command[i]) == detail::kWord);
  if (plain) {
    cursor = i;
    const auto signed_value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    value = static_cast<double>(signed_value);
    if (whole) *whole = signed_value;
    return kTokenNumber;
  }
  while (i < size && detail::IsNumberChar(command[i])) ++i;
  cursor = i;
  value = ParseDotFloat(command.substr(start, i - start));
  if (whole) *whole = kNotWhole;
  return kTokenNumber;
}

inline bool TakePlotNumber(std::string_view command, std::size_t& cursor, double& value,
                           std::int64_t* whole) {
  const std::size_t before = cursor;
  std::string_view word;
  const int kind = ReadPlotToken(command, cursor, value, word, whole);
  if (kind == kTokenNumber) return true;
  cursor = kind == kTokenWord ? cursor - word.size() : before;
  return false;
}

inline void SkipPlotNumber(std::string_view command, std::size_t& cursor) {
  while (cursor < command.size() && (detail::IsDigit(command[cursor]) || command[cursor] == '+' ||
                                     command[cursor] == '-' || command[cursor] == '.')) {
    ++cursor;
  }
  while (cursor < command.size() && command[cursor] == ',') ++cursor;
}

// The pen number after SP, read only when a number stands there (`pen` stays empty when none
// does). False with `error` for a number no pen can have.
bool TakePenNumber(std::string_view command, std::size_t& cursor, std::optional<std::int64_t>& pen,
                   std::string& error);
// The two numbers IN may carry, skipped when they stand there.
inline void SkipInitialiseNumbers(std::string_view command, std::size_t& cursor) {
  double value = 0;
  if (TakePlotNumber(command, cursor, value)) TakePlotNumber(command, cursor, value);
}

// The mnemonics of one command in turn: `on(mnemonic, cursor)` runs for PA, PU, PD, SP and IN
// with the cursor after the mnemonic, and reads what follows it. LT changes nothing, and a number
// where a mnemonic should stand (after LT, or at the start of a command) is skipped with the
// commas after it, so the command goes on. True at the command's end; false as soon as `on` is.
template <typename OnMnemonic>
inline bool ForEachHpglMnemonic(std::string_view command, OnMnemonic&& on) {
  std::size_t cursor = 0;
  for (;;) {
    switch (const int mnemonic = NextHpglMnemonic(command, cursor)) {
      case kMnemonicNone:
        return true;
      case kMnemonicLT:
        break;
      case kMnemonicNumber:
        SkipPlotNumber(command, cursor);
        break;
      default:
        if (!on(mnemonic, cursor)) return false;
        break;
    }
  }
}

}  // namespace lumacut
