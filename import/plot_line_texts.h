#pragma once
// The texts of a plot's lines that stay the same for a whole conversion, in the G-code form
// chosen: the power lines and the rate tails of the two kinds of move. HPGL plots and drawings
// both write their moves with these, so laser mode, power and travel behave alike for both.

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/job_environment.h"
#include "base/job_options.h"
#include "base/number_text.h"

namespace lumacut {

// In laser mode no line sets the power alone: each burning move carries it (" F500 S50"), and a
// rapid move needs none, since GRBL's laser mode keeps the beam off during G0 by itself.
struct PlotLineTexts {
  PlotLineTexts(const JobSpeeds& speeds, GcodeForm form)
      : laser_mode(form == GcodeForm::kLaserMode) {
    power[0] = 'S';
    power_size = static_cast<std::size_t>(AppendInteger(power + 1, speeds.laser_power_s) - power);
    auto tail = [](char* out, std::int32_t rate) {
      out[0] = ' ';
      out[1] = 'F';
      return static_cast<std::size_t>(AppendInteger(out + 2, rate) - out);
    };
    rapid_tail_size = tail(rapid_tail, speeds.travel_rate);
    burn_tail_size = tail(burn_tail, speeds.feed_rate);
    if (laser_mode) {
      burn_tail[burn_tail_size++] = ' ';
      std::memcpy(burn_tail + burn_tail_size, power, power_size);
      burn_tail_size += power_size;
    }
  }
  // The power lines of the other form: nothing in laser mode.
  std::string_view PowerLine() const {
    return laser_mode ? std::string_view() : std::string_view(power, power_size);
  }
  std::string_view ZeroPowerLine() const { return laser_mode ? std::string_view() : "S0"; }

  // Long enough for any 32-bit value (twice, for a laser-mode burn tail), and copied whole: a
  // fixed-size copy is one move.
  static constexpr std::size_t kTextRoom = 32;
  const bool laser_mode;
  char power[kTextRoom] = {};
  char rapid_tail[kTextRoom] = {};
  char burn_tail[kTextRoom] = {};
  std::size_t power_size = 0, rapid_tail_size = 0, burn_tail_size = 0;
};

}  // namespace lumacut
