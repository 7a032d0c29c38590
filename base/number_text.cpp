/*
 * Turns doubles into decimal texts and back. FormatDot returns a string of its own, while AppendMm
 * writes into the caller's buffer and returns the new end, so that a line can be built piece by
 * piece. ParseDotFloat checks the whole text before converting it, and its 0 can mean either a
 * written zero or a refused text.
 */
#include "base/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace lumacut {

namespace {

using detail::IsDigit;

}  // namespace

std::string FormatDot(double x, int decimals) {
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals.
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // At two decimals -0.001 comes out as "-0.00" and loses its sign; "-0.01" holds another digit
  // and keeps it.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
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
  // The sign is taken off here because from_chars accepts no leading "+"; the last line puts a
  // minus back.
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
  const std::size_t number_start = i;
  std::size_t digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exponent_digits;
    // An exponent mark without digits spoils the whole text: "1e" gives 0, not 1.
    if (exponent_digits == 0) return 0.0;
  }
  if (i != body.size()) return 0.0;
  double value = 0.0;
  auto result = std::from_chars(body.data() + number_start, body.data() + body.size(), value);
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    // Beyond the range of a double: not a number the program can use.
    return 0.0;
  }
  return negative ? -value : value;
}

char* AppendMm(char* out, double mm) {
  // Below this limit the text has at most 15 digits before the point, so with sign, point and
  // decimals its 20 characters fit the buffer.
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
  if (negative &&
      std::string_view(begin, end - begin).find_first_not_of("0.") == std::string_view::npos) {
    negative = false;  // -0.000 is written as 000.000
  }
  if (negative) *out++ = '-';
  // The sign is already out, so the zeros land after it: -5.25 has one integer digit, gets two
  // zeros and becomes "-005.250".
  std::size_t integer_digits = static_cast<std::size_t>(std::find(begin, end, '.') - begin);
  for (std::size_t pad = integer_digits; pad < 3; ++pad) *out++ = '0';
  std::memcpy(out, begin, static_cast<std::size_t>(end - begin));
  return out + (end - begin);
}

}  // namespace lumacut
