#pragma once
// The controller states that status reports name, and how a report line says which. Reports come
// in two forms:
//   GRBL 0.9: <Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>  (fields split at "," and ":")
//   GRBL 1.1: <Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>  (fields split at "|";
//             the state word may carry a sub-state after ":", as in Hold:0)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumacut {

// The state a status report names, as the program tells them apart.
enum class GrblState : std::uint8_t {
  kNone,  // no report yet, or none that named a state
  kIdle,
  kRun,
  kHold,
  kAlarm,
  kZero,
};

enum class ReportForm {
  kNone,    // no ">" in the line: not a report at all
  kBroken,  // a ">" but the line does not begin with "<": a cut or run-together reply
  kGrbl09,  // comma form
  kGrbl11,  // bar form
};

ReportForm StatusReportForm(std::string_view line);
// A whole status report of either form (not a cut one).
bool IsStatusReport(std::string_view line);

// The state a report's first field names in that form (exact words, case as the controller
// writes them); GrblState::kNone for any other text.
GrblState StateOfWord(std::string_view field, ReportForm form);

// The report's fields: "<" and ">" removed, then split. 0.9: every ":" counts as ","; 1.1:
// split at "|", each field kept whole ("MPos:1.000,2.000,0.000").
std::vector<std::string> StatusReportFields(std::string_view line, ReportForm form);

// What a line from the controller is, known from its first characters.
enum class ReplyKind {
  kReport,   // "<...>" (a cut or run-together one too: the decoder says so)
  kAnswer,   // "ok" or "error...": the answer to the oldest line not answered yet (also after
             // noise that stuck to its front)
  kAlarm,    // "ALARM...": also the end of the line in hand
  kMessage,  // "[...]"
  kBanner,   // "Grbl ...": the controller has just started (reset)
  kBlank,
  kOther,
};
ReplyKind ClassifyLine(std::string_view line);

// A report that says a feed hold has brought the machine to rest: "Hold:0" in 1.1, "Hold" in
// 0.9 (which has no sub-state), or Idle in either (nothing was moving).
bool ReportsHoldComplete(std::string_view line);

// Whether a feed hold has brought the head to a stop, judged report by report. GRBL 1.1 says so
// itself ("Hold:0"); 0.9 says "Hold" from the moment it starts to slow down, so there the head
// counts as stopped once two "Hold" reports in a row give the same position.
class HoldWatch {
 public:
  bool Stopped(std::string_view report);

 private:
  std::vector<std::string> last_hold_;
};

// The state a status report names, or GrblState::kNone when the line is no report, has fewer than
// two fields, or its first field is no state word.
GrblState ReportedState(std::string_view line);

}  // namespace lumacut
