#pragma once
// Which job lines go to the controller, and in what form: the one rule for the streamer and for
// the time estimate, so that the estimate sends the controller the bytes the job will. It reads
// a line as the preview does (gcode/gcode_words.h): what is sent is what was drawn.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumacut {

// GRBL's 128-byte receive buffer less one: the most a character-counting sender has in flight.
inline constexpr std::size_t kReceiveBufferRoom = 127;

// A line goes to the controller when its words, once comments, blanks and real-time bytes are
// gone, are more than the preview passes over (PassedOver): a line such as "(outline) G1 X120"
// is sent, one of only comments and blanks is not, and neither is one of fewer than 2 characters.
bool Streamed(std::string_view line);

// A streamed line as it reaches the controller: without its comments ("(...)", an unclosed "("
// to the end, and from ";" to the end) and without the bytes the controller would take as
// real-time commands; blanks left at either end by a comment go with it. False when such a byte
// was dropped. A line with neither comes back unchanged.
bool LineForController(std::string_view line, std::string& out);

// A line (as LineForController gives it) that makes the controller write its EEPROM: `G10 L2`,
// `G10 L20`, `G28.1`, `G30.1`, `$x=value`, `$Nx=line`, `$I=text` and `$RST=`. While it writes,
// the controller can lose bytes that arrive: a buffered stream sends such a line alone.
bool WritesEeprom(std::string_view line);

}  // namespace lumacut
