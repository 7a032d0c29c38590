/*
 * Measures a command's bytes and asks WritesEeprom whether it goes alone.
 */
#include "control/in_flight_window.h"

namespace lumacut {

LineRoom RoomOf(std::string_view command) { return {command.size(), WritesEeprom(command)}; }

}  // namespace lumacut
