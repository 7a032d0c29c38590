#pragma once
// The modal state: what a controller keeps from one line to the next, as the lines so far have
// set it. Codes are ten times the G or M number, as in a block; a mode no line named is unset.

#include <optional>

#include "gcode/gcode_block.h"

namespace lumacut {

struct GcodeModes {
  // G0, G1, G2, G3 or G80. A probe's mode is not kept: nothing follows where it went.
  std::optional<int> motion;
  std::optional<int> plane;        // G17, G18, G19
  std::optional<int> distance;     // G90, G91
  std::optional<int> units;        // G20, G21
  std::optional<int> feed_mode;    // G93, G94
  std::optional<int> coordinates;  // G54 to G59
  std::optional<int> spindle;      // M3, M4, M5: the laser
  // Air assist (M7 mist, M8 flood, M9 both off); `coolant_named` once a line named any.
  bool mist = false, flood = false, coolant_named = false;
  double feed_mm = 0;  // F, in millimetres a minute; 0 while none was given
  double power = 0;    // S

  bool Inches() const { return units == 200; }
  bool Incremental() const { return distance == 910; }
  // The units' size in millimetres.
  double Scale() const { return Inches() ? kMmPerInch : 1.0; }

  // Takes the modes a block sets, in GRBL's order within a line (units before the feed they
  // scale). A program's end is not taken here: it resets the modes after the block's move.
  void Take(const GcodeBlock& block);
  // A program's end (M2, M30) resets the modes as the controller does; units, feed and power
  // stay.
  void EndProgram();
};

namespace detail {

inline void TakeCode(std::optional<int>& mode, const GcodeBlock& block, GcodeGroup group) {
  const int code = block.Code(group);
  if (code != -1) mode = code;
}

}  // namespace detail

inline void GcodeModes::Take(const GcodeBlock& block) {
  detail::TakeCode(feed_mode, block, GcodeGroup::kFeedMode);
  detail::TakeCode(units, block, GcodeGroup::kUnits);
  if (block.Has('F')) feed_mm = block.Value('F') * Scale();
  if (block.Has('S')) power = block.Value('S');
  detail::TakeCode(spindle, block, GcodeGroup::kSpindle);
  switch (block.Code(GcodeGroup::kCoolant)) {
    case 70:
      mist = coolant_named = true;
      break;
    case 80:
      flood = coolant_named = true;
      break;
    case 90:
      mist = flood = false;
      coolant_named = true;
      break;
    default:
      break;
  }
  detail::TakeCode(plane, block, GcodeGroup::kPlane);
  detail::TakeCode(coordinates, block, GcodeGroup::kCoordinates);
  detail::TakeCode(distance, block, GcodeGroup::kDistance);
  const int next_motion = block.Code(GcodeGroup::kMotion);
  if (next_motion != -1 && (next_motion < 382 || next_motion > 385)) motion = next_motion;
}

}  // namespace lumacut
