#pragma once
// A job that reaches beyond the work area would drive the head into the machine's frame or burn
// past the material, where the machine view shows nothing: "Run Gcode" and "Frame" ask first.

#include <functional>
#include <string>
#include <string_view>

#include "base/line_list.h"
#include "import/gcode_import.h"

namespace lumacut {

// Asks the operator a question with Yes and No; true for Yes.
using YesNoQuestion = std::function<bool(const std::string& text)>;

// "The job reaches beyond the 150 x 210 mm work area (X -5.0 to 160.2 mm, Y 0.0 to 50.0 mm).
// Run it anyway?", with `verb` ("Run", "Frame") at the start of the last sentence.
std::string LeavesWorkAreaQuestion(const JobBounds& reached, std::string_view verb);

// True when the job may go: it stays inside the work area, nobody is there to ask, or `ask` says
// Yes. On No the machine log says why nothing was sent.
bool ClearedForWorkArea(const JobExtent& extent, std::string_view verb, const YesNoQuestion& ask,
                        LineList& machine_log);

inline constexpr std::string_view kOutsideWorkAreaLine =
    "WARNING: not sent: the job reaches beyond the work area";

}  // namespace lumacut
