/*
 * Converts numbers to and from locale-free text and splits an HPGL command into tokens. The append
 * functions write digits straight into the caller's buffer without a terminating NUL and return
 * the new end, so calls can be chained; the string versions wrap them with a local buffer. On the
 * reading side, a cursor owned by the caller carries the position from one call to the next.
 * ReadPlotToken handles plain integers itself and leaves other number runs to ParseDotFloat. No
 * state is kept between calls.
 */
#include "import/import_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace lumacut {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Character classes of the HPGL token reader, looked up once per character.
enum CharClass : unsigned char { kOther = 0, kDigit = 1, kSignOrPoint = 2, kWord = 4 };
// Built at compile time. The classes are separate bits, so one mask can test for several at once.
// The word range "A" to "z" also takes in the punctuation between "Z" and "a", such as "_".
constexpr auto kCharClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  classes['+'] = classes['-'] = classes['.'] = kSignOrPoint;
  for (int c = 'A'; c <= 'z'; ++c) classes[c] = kWord;
  return classes;
}();
// The cast matters where char is signed: a byte above 127 would otherwise be a negative index.
inline unsigned char ClassOf(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }
bool IsNumberChar(char c) { return (ClassOf(c) & (kDigit | kSignOrPoint)) != 0; }

// Writes at least `min_digits` digits of an unsigned value.
char* AppendUnsigned(char* out, std::uint64_t value, int min_digits) {
  int digits = 1;
  for (std::uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
  for (; digits < min_digits; ++digits) *out++ = '0';
  // 20 characters hold the largest 64-bit value, so to_chars cannot run out of room here.
  return std::to_chars(out, out + 20, value).ptr;
}

// Exactly three digits of a value below 1000.
inline char* AppendThreeDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 100);
  out[1] = static_cast<char>('0' + value / 10 % 10);
  out[2] = static_cast<char>('0' + value % 10);
  return out + 3;
}

}  // namespace

std::string FormatDot2(double x) {
  // The largest double has 309 digits before the point, so sign, point and decimals still fit.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  if (text == "-0.00") text = "0.00";
  return text;
}

double ParseDotFloat(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  std::string_view body = text.substr(begin, end - begin);
  // Check the grammar first: from_chars alone would accept a prefix and ignore the rest.
  std::size_t i = 0;
  bool negative = false;
  // from_chars rejects a leading "+", so the sign is taken off here and applied to the result at
  // the end.
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
  const std::size_t number_start = i;
  std::size_t digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  }
  // Catches empty text, a lone sign and a lone point.
  if (digits == 0) return 0.0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exponent_digits;
    // "1e" is refused as a whole instead of being read as 1.
    if (exponent_digits == 0) return 0.0;
  }
  if (i != body.size()) return 0.0;
  double value = 0.0;
  auto result = std::from_chars(body.data() + number_start, body.data() + body.size(), value);
  // A value too small for a double, such as 1e-400, also ends here.
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    // Beyond the range of a double: not a number the program can use.
    return 0.0;
  }
  return negative ? -value : value;
}

char* AppendPlotterUnitsAsMm(char* out, std::int64_t units) {
  // Split in unsigned arithmetic so that the most negative value has a magnitude too.
  std::uint64_t magnitude =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  if (units < 0) *out++ = '-';
  const std::uint64_t whole = magnitude / 40;
  // Jobs on the bed have fewer than four digits before the point: write those directly.
  out = whole < 1000 ? AppendThreeDigits(out, static_cast<unsigned>(whole))
                     : AppendUnsigned(out, whole, 3);
  *out++ = '.';
  // One unit is 0.025 mm, so the remainder times 25 gives thousandths, at most 39 * 25 = 975. For
  // 50 units, whole is 1 and the remainder 10 gives 250: "001.250".
  return AppendThreeDigits(out, static_cast<unsigned>(magnitude % 40) * 25);
}

char* AppendMm(char* out, double mm) {
  // Below this limit the text has at most 15 digits before the point, which keeps it well within
  // kMaxCoordinateText.
  if (!std::isfinite(mm) || std::fabs(mm) >= 1e15) {
    // No job coordinate comes near this; keep the text short and defined.
    std::memcpy(out, "000.000", 7);
    return out + 7;
  }
  char buffer[kMaxCoordinateText];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, mm, std::chars_format::fixed, 3);
  char* begin = buffer;
  char* end = result.ptr;
  bool negative = *begin == '-';
  if (negative) ++begin;
  // The test runs on the rounded text, not on the value: -0.0004 has become "-0.000" by now and
  // must lose its sign.
  if (negative &&
      std::string_view(begin, end - begin).find_first_not_of("0.") == std::string_view::npos) {
    negative = false;  // -0.000 is written as 000.000
  }
  if (negative) *out++ = '-';
  // 5.5 arrives as "5.500" with one integer digit, so two zeros go in front: "005.500".
  std::size_t integer_digits = static_cast<std::size_t>(std::find(begin, end, '.') - begin);
  for (std::size_t pad = integer_digits; pad < 3; ++pad) *out++ = '0';
  std::memcpy(out, begin, static_cast<std::size_t>(end - begin));
  return out + (end - begin);
}

char* AppendInteger(char* out, std::int64_t value) {
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (value < 0) *out++ = '-';
  return AppendUnsigned(out, magnitude, 1);
}

std::string PlotterUnitsAsMm(std::int64_t units) {
  char buffer[kMaxCoordinateText];
  // The append call fills the buffer while the arguments are evaluated, before the string copies
  // from it.
  return std::string(buffer, AppendPlotterUnitsAsMm(buffer, units));
}

std::string MmText(double mm) {
  char buffer[kMaxCoordinateText];
  return std::string(buffer, AppendMm(buffer, mm));
}

// When the result is kMnemonicNone the cursor has not moved, so a caller that loops must step
// forward itself.
int NextHpglMnemonic(std::string_view command, std::size_t& cursor) {
  if (cursor >= command.size()) return kMnemonicNone;
  const char c = command[cursor];
  if (c == ';') return kMnemonicNone;
  if (cursor + 1 >= command.size()) return kMnemonicNone;
  if (c == '+' || c == '-' || IsDigit(c)) return kMnemonicNumber;
  static constexpr struct {
    char first, second;
    int kind;
  } kMnemonics[] = {{'P', 'A', kMnemonicPA}, {'P', 'U', kMnemonicPU}, {'P', 'D', kMnemonicPD},
                    {'S', 'P', kMnemonicSP}, {'I', 'N', kMnemonicIN}, {'L', 'T', kMnemonicLT}};
  for (const auto& m : kMnemonics) {
    if (c == m.first && command[cursor + 1] == m.second) {
      cursor += 2;
      return m.kind;
    }
  }
  return kMnemonicNone;
}

int ReadPlotToken(std::string_view command, std::size_t& cursor, double& value,
                  std::string_view& word, std::int64_t* whole) {
  value = 0.0;
  word = {};
  if (cursor >= command.size()) return kTokenNone;
  std::size_t i = cursor;
  const std::size_t size = command.size();
  while (i < size && ClassOf(command[i]) == kOther) ++i;
  if (i >= size) {
    cursor = size - 1;
    return kTokenNone;
  }
  const std::size_t start = i;
  if (ClassOf(command[i]) == kWord) {
    while (i < size && ClassOf(command[i]) == kWord) ++i;
    cursor = i;
    // The word is a view into the command and is valid only as long as the command's characters
    // are.
    word = command.substr(start, i - start);
    return kTokenWord;
  }
  // Plain whole numbers are by far the most common coordinates: read them directly.
  const bool negative = command[i] == '-';
  if (command[i] == '+' || command[i] == '-') ++i;
  const std::size_t digits_start = i;
  std::uint64_t magnitude = 0;
  // 18 digits stay below the int64 limit, so neither the sum nor its negation can overflow. A 19th
  // digit ends the loop and makes the plain test fail.
  while (i < size && ClassOf(command[i]) == kDigit && i - digits_start < 18) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(command[i++] - '0');
  }
  // A letter may follow directly: "40PD" gives 40 and leaves the cursor on "P". Since "e" is a
  // letter too, "1e5" reads as 1, the word "e" and 5.
  const bool plain = i > digits_start &&
                     (i >= size || ClassOf(command[i]) == kOther || ClassOf(command[i]) == kWord);
  if (plain) {
    cursor = i;
    const auto signed_value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // A double is exact only up to 2^53; larger integers keep their last digits through `whole`.
    value = static_cast<double>(signed_value);
    if (whole) *whole = signed_value;
    return kTokenNumber;
  }
  while (i < size && IsNumberChar(command[i])) ++i;
  cursor = i;
  // Parses again from the start of the token, sign included. The run takes in signs as well, so
  // "10-5" is one token with the value 0.
  value = ParseDotFloat(command.substr(start, i - start));
  if (whole) *whole = kNotWhole;
  return kTokenNumber;
}

}  // namespace lumacut
