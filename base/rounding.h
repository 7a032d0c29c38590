#pragma once
// Every real-to-integer conversion of the program rounds to the nearest integer with ties to the
// even neighbour (2.5 gives 2, 3.5 gives 4). qRound and std::lround round ties away from zero, so
// they are never used for this.

#include <cmath>
#include <cstdint>
#include <optional>

namespace lumacut {

// Rounds under the default rounding mode, which is to-nearest-even.
inline double RoundHalfEven(double value) { return std::nearbyint(value); }
inline long double RoundHalfEven(long double value) { return std::nearbyintl(value); }

// The rounded value as a signed 64-bit integer, or nothing when it lies outside that range
// (or is not a number).
std::optional<std::int64_t> RoundToInt64(long double value);
std::optional<std::int64_t> RoundToInt64(double value);

// The rounded value clamped to the 32-bit range; for spin box values that are already limited.
std::int32_t RoundToInt32(double value);

}  // namespace lumacut
