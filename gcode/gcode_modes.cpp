/*
 * At a program's end, sets G1, G17, G90, G94, G54, M5 and M9.
 */
#include "gcode/gcode_modes.h"

namespace lumacut {

void GcodeModes::EndProgram() {
  motion = 10;
  plane = 170;
  distance = 900;
  feed_mode = 940;
  coordinates = 540;
  spindle = 50;
  mist = flood = false;
  coolant_named = true;
}

}  // namespace lumacut
