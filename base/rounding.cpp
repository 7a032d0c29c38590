/*
 * Rounds first and tests the range afterwards, so the test applies to the very value that is cast.
 */
#include "base/rounding.h"

#include <limits>

namespace lumacut {

std::optional<std::int64_t> RoundToInt64(long double value) {
  long double rounded = RoundHalfEven(value);
  // 2^63 is exact in long double; anything at or above it does not fit.
  constexpr long double kLimit = 9223372036854775808.0L;
  // Written as a negated test because comparisons with NaN are false, which sends NaN to nullopt
  // too; -2^63 itself still fits.
  if (!(rounded >= -kLimit && rounded < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

std::optional<std::int64_t> RoundToInt64(double value) {
  double rounded = RoundHalfEven(value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact in a double
  if (!(rounded >= -kLimit && rounded < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

std::int32_t RoundToInt32(double value) {
  double rounded = RoundHalfEven(value);
  // NaN also ends here and gives the minimum.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  // For example, 2147483647.5 rounds to 2147483648 and is brought back to 2147483647.
  if (rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace lumacut
