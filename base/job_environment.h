#pragma once
// What a conversion reads from the window while it runs, and the progress it reports back. The
// importers take these as values and callbacks so that they run the same in the window, in the
// batch converter and in tests.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/rounding.h"

namespace lumacut {

// The speeds and power that go into the lines, read from the controls when the lines are made.
struct JobSpeeds {
  std::int32_t travel_rate = 800;   // "Travel Speed", rounded: F of rapid moves
  std::int32_t feed_rate = 500;     // "Program Speed", rounded: F of burning moves
  std::int32_t laser_power_s = 50;  // LaserPowerS: the S value of burning lines
};

using SpeedReader = std::function<JobSpeeds()>;

// The S value of burning lines for a laser power percentage: Round(percent x 10), ties to even,
// so 5 % gives 50 and 100 % gives 1000.
inline std::int32_t LaserPowerValue(double percent) { return RoundToInt32(percent * 10.0); }

// The shared progress bar: maximum and position.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetMaximum(int maximum) = 0;
  virtual void SetPosition(int position) = 0;
  // A text over the bar (a job's lines answered and its time); the empty text hides it.
  virtual void ShowText(std::string_view) {}
};

class NullProgress final : public ProgressSink {
 public:
  void SetMaximum(int) override {}
  void SetPosition(int) override {}
};

}  // namespace lumacut
