#pragma once
// The number texts of the program. Every text that goes to the controller uses "." as decimal
// point whatever the user's locale, so nothing here consults a locale: std::to_chars and
// std::from_chars only.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumacut {

// x with exactly `decimals` decimals and "." (FormatDot(12.5, 2) gives "12.50"). A value that
// rounds to zero is written without a sign.
std::string FormatDot(double x, int decimals);
inline std::string FormatDot2(double x) { return FormatDot(x, 2); }

// The number written in text with "." as decimal point: optional blanks, optional sign, digits
// with an optional fraction (".5" and "5." included), an optional exponent, optional blanks.
// Anything else, the empty text included, gives 0.
double ParseDotFloat(std::string_view text);

// Coordinate texts of converted jobs: millimetres with the pattern "000.000" (at least three
// digits before the point, exactly three after it, "-" when negative, always ".").
// The append functions write at `out` and return the end; `out` needs kMaxCoordinateText bytes.
inline constexpr std::size_t kMaxCoordinateText = 32;
// A position in millimetres, rounded to three decimals.
char* AppendMm(char* out, double mm);
// A position in plotter units (40 to the millimetre). Every value is a whole number of 1/40 mm,
// so the text is exact for the whole 64-bit range.
inline char* AppendPlotterUnitsAsMm(char* out, std::int64_t units);
// A plain decimal integer.
inline char* AppendInteger(char* out, std::int64_t value);

// The hot path of a conversion, kept in the header so that the converter's loop inlines it.
namespace detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Writes at least `min_digits` digits of an unsigned value.
inline char* AppendUnsigned(char* out, std::uint64_t value, int min_digits) {
  int digits = 1;
  for (std::uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
  for (; digits < min_digits; ++digits) *out++ = '0';
  return std::to_chars(out, out + 20, value).ptr;
}

// The three digits of every value below 1000, so that a coordinate text is two copies.
inline constexpr auto kThreeDigits = [] {
  std::array<char, 3000> digits{};
  for (int value = 0; value < 1000; ++value) {
    digits[3 * value] = static_cast<char>('0' + value / 100);
    digits[3 * value + 1] = static_cast<char>('0' + value / 10 % 10);
    digits[3 * value + 2] = static_cast<char>('0' + value % 10);
  }
  return digits;
}();

// Exactly three digits of a value below 1000.
inline char* AppendThreeDigits(char* out, unsigned value) {
  const char* digits = &kThreeDigits[3 * value];
  out[0] = digits[0];
  out[1] = digits[1];
  out[2] = digits[2];
  return out + 3;
}

}  // namespace detail

inline char* AppendPlotterUnitsAsMm(char* out, std::int64_t units) {
  // Split in unsigned arithmetic so that the most negative value has a magnitude too.
  std::uint64_t magnitude =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  if (units < 0) *out++ = '-';
  const std::uint64_t whole = magnitude / 40;
  // Jobs on the bed have fewer than four digits before the point: write those directly.
  out = whole < 1000 ? detail::AppendThreeDigits(out, static_cast<unsigned>(whole))
                     : detail::AppendUnsigned(out, whole, 3);
  *out++ = '.';
  return detail::AppendThreeDigits(out, static_cast<unsigned>(magnitude % 40) * 25);
}

inline char* AppendInteger(char* out, std::int64_t value) {
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (value < 0) *out++ = '-';
  return detail::AppendUnsigned(out, magnitude, 1);
}

}  // namespace lumacut
