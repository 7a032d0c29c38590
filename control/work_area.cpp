#include "control/work_area.h"

#include "import/import_files.h"

namespace lumacut {

namespace {

std::string ReachText(const JobBounds& reached) {
  auto mm = [](double value) { return FormatDot(value, 1); };
  return "(X " + mm(reached.min_x) + " to " + mm(reached.max_x) + " mm, Y " + mm(reached.min_y) +
         " to " + mm(reached.max_y) + " mm)";
}

}  // namespace

std::string LeavesWorkAreaQuestion(const JobBounds& reached, std::string_view verb) {
  return "The job reaches beyond the " + FormatDot(kWorkAreaWidthMm, 0) + " x " +
         FormatDot(kWorkAreaHeightMm, 0) + " mm work area " + ReachText(reached) + ". " +
         std::string(verb) + " it anyway?";
}

bool ClearedForWorkArea(const JobExtent& extent, std::string_view verb, const YesNoQuestion& ask,
                        LineList& machine_log) {
  if (!extent.leaves_work_area || !ask) return true;
  if (ask(LeavesWorkAreaQuestion(*extent.reached, verb))) return true;
  machine_log.Append(std::string(kOutsideWorkAreaLine) + " " + ReachText(*extent.reached));
  return false;
}

}  // namespace lumacut
