#pragma once
// Which job lines go to the controller, and in what form: the one rule for the streamer and for
// the time estimate, so that the estimate sends the controller the bytes the job will.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumacut {

// GRBL's 128-byte receive buffer less one: the most a character-counting sender has in flight.
inline constexpr std::size_t kReceiveBufferRoom = 127;

// Blank and one-character lines, and lines that begin with "/" or "(", are not sent.
inline bool Streamed(std::string_view line) {
  return line.size() >= 2 && line.front() != '/' && line.front() != '(';
}

// A streamed line as it reaches the controller: without its comments ("(...)" and from ";" to
// the end) and without the bytes the controller would take as real-time commands. False when
// such a byte was dropped. A line with neither comes back unchanged.
bool LineForController(std::string_view line, std::string& out);

}  // namespace lumacut
