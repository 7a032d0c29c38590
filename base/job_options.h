#pragma once
// How jobs are made: the form of the G-code and the way a bitmap becomes runs. The window keeps
// these between runs and hands them over through a reader, as it does the speeds; the converter
// takes them from its command line. The defaults make the lines this program has always made.

#include <cmath>
#include <functional>
#include <string_view>

namespace lumacut {

enum class GcodeForm {
  kPowerOwnLine,  // "S0" before every rapid move, "S<power>" before every burning move
  kLaserMode,     // "M4 S0" first, the power on each burning move's own line, "M5" last
};

// The first and the last line of a laser-mode job: the beam armed at no power, and off again.
inline constexpr std::string_view kLaserModeJobStart = "M4 S0";
inline constexpr std::string_view kLaserModeJobEnd = "M5";

enum class RasterMode {
  kExact,       // only pure white stays unburnt
  kThreshold,   // a pixel burns when its luminance is below the threshold
  kDither,      // Floyd-Steinberg error diffusion on the luminance, serpentine
  kGreyLevels,  // each run of one quantised grey level burns at that level's power
  kTrace,       // the dark areas (as kThreshold) traced into smooth outlines, burnt as lines
};

inline constexpr int kMinThreshold = 1, kMaxThreshold = 254;
inline constexpr int kMinGreyLevels = 2, kMaxGreyLevels = 256;
inline constexpr double kMinPixelSizeMm = 0.05, kMaxPixelSizeMm = 1.0;
inline constexpr double kMaxMinPowerPercent = 100.0;
inline constexpr int kMinSpeckle = 0, kMaxSpeckle = 10000;
inline constexpr double kMinSmoothing = 0.0, kMaxSmoothing = 1.34;

struct JobOptions {
  GcodeForm form = GcodeForm::kPowerOwnLine;
  RasterMode raster = RasterMode::kExact;
  int threshold = 128;             // kThreshold: luminance 0 to threshold - 1 burns
  int grey_levels = 256;           // kGreyLevels: levels from black to white, both included
  double min_power_percent = 0.0;  // kGreyLevels: the scale's foot, a step under the lightest level
  double pixel_size_mm = 0.1;      // millimetres on the work per pixel, across and up
  bool bidirectional = false;      // odd rows (counted from the bottom row) run right to left
  // kTrace: dark areas of at most this many pixels are dropped as specks (potrace's turdsize).
  int trace_speckle = 2;
  // kTrace: how round the outlines are (potrace's alphamax): 0 keeps every corner a corner,
  // 1.34 and more makes none.
  double trace_smoothing = 1.0;

  friend bool operator==(const JobOptions&, const JobOptions&) = default;
};

// How a job goes to the controller.
enum class StreamingMode {
  kLineByLine,  // each line waits for the reply to the one before
  kBuffered,    // as many lines in flight as the controller's receive buffer holds
};

using JobOptionsReader = std::function<JobOptions()>;

// The options brought into their ranges, as the window's controls would hold them; a value that
// is not a number takes its default.
inline JobOptions WithinLimits(JobOptions options) {
  const JobOptions defaults;
  auto clamp = [](auto value, auto low, auto high) {
    return value < low ? low : (value > high ? high : value);
  };
  options.threshold = clamp(options.threshold, kMinThreshold, kMaxThreshold);
  options.grey_levels = clamp(options.grey_levels, kMinGreyLevels, kMaxGreyLevels);
  options.min_power_percent = std::isnan(options.min_power_percent)
                                  ? defaults.min_power_percent
                                  : clamp(options.min_power_percent, 0.0, kMaxMinPowerPercent);
  options.trace_speckle = clamp(options.trace_speckle, kMinSpeckle, kMaxSpeckle);
  options.trace_smoothing = std::isnan(options.trace_smoothing)
                                ? defaults.trace_smoothing
                                : clamp(options.trace_smoothing, kMinSmoothing, kMaxSmoothing);
  options.pixel_size_mm = std::isnan(options.pixel_size_mm)
                              ? defaults.pixel_size_mm
                              : clamp(options.pixel_size_mm, kMinPixelSizeMm, kMaxPixelSizeMm);
  return options;
}

}  // namespace lumacut
