#pragma once
// The program's own lines (jogs, "Goto XY", "Home", "Frame", a run-from-line preamble, a
// converted plot or bitmap) are written in millimetres with absolute distances. A G-code file may
// leave the controller in inches (G20) or relative distances (G91), which GRBL keeps after the
// file has ended: the streamer then puts the controller back with kProgramModesLine.

#include <string_view>

namespace lumacut {

inline constexpr std::string_view kProgramModesLine = "G21 G90";
inline constexpr std::string_view kProgramModesNote =
    "Back to millimetres and absolute distances after the job's G20 or G91";

// True when `line` holds the word G20 or G91 (not G91.1, the arc centres' mode), comments left
// out, in any case and with the blanks GRBL allows inside a word; never for a "$" line.
bool SetsInchesOrRelative(std::string_view line);

}  // namespace lumacut
