/*
 * Sorts each line received from the controller into a kind and reads the machine state out of
 * status reports. StatusReportForm first settles which layout a line has; splitting, word lookup
 * and the hold checks depend on that form, since ":" and "," split fields in 0.9 but belong to a
 * field in 1.1. Nothing is kept between calls except in HoldWatch, which compares a report with
 * the one before and so needs them in order of arrival.
 */
#include "link/controller_state.h"

#include <array>
#include <utility>

namespace lumacut {

namespace {

// "Queue" gives kHold here, yet the hold checks below compare the word itself, so a "Queue" report
// never counts as stopped.
constexpr std::array<std::pair<std::string_view, GrblState>, 6> kWords09 = {{
    {"Idle", GrblState::kIdle},
    {"Run", GrblState::kRun},
    {"Hold", GrblState::kHold},
    {"Queue", GrblState::kHold},
    {"Alarm", GrblState::kAlarm},
    {"Zero", GrblState::kZero},
}};

// Check mode and sleep take no motion, so the poll treats them as idle.
constexpr std::array<std::pair<std::string_view, GrblState>, 9> kWords11 = {{
    {"Idle", GrblState::kIdle},
    {"Run", GrblState::kRun},
    {"Jog", GrblState::kRun},
    {"Home", GrblState::kRun},
    {"Hold", GrblState::kHold},
    {"Door", GrblState::kHold},
    {"Alarm", GrblState::kAlarm},
    {"Check", GrblState::kIdle},
    {"Sleep", GrblState::kIdle},
}};

template <std::size_t N>
GrblState Find(const std::array<std::pair<std::string_view, GrblState>, N>& words,
               std::string_view word) {
  for (const auto& [text, state] : words)
    if (text == word) return state;
  return GrblState::kNone;
}

// Only `line` is folded to lower case, so `head` must be given in lower case: "ALARM:1" matches
// "alarm", but nothing matches "Alarm".
bool StartsWithLetters(std::string_view line, std::string_view head) {
  if (line.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = line[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (lower != head[i]) return false;
  }
  return true;
}

}  // namespace

ReplyKind ClassifyLine(std::string_view line) {
  if (line.empty()) return ReplyKind::kBlank;
  // "ok" must be the whole line, while "error" may be followed by its code, as in "error:9".
  if ((line.size() == 2 && StartsWithLetters(line, "ok")) || StartsWithLetters(line, "error"))
    return ReplyKind::kAnswer;
  if (StartsWithLetters(line, "alarm")) return ReplyKind::kAlarm;
  if (line.starts_with("Grbl ")) return ReplyKind::kBanner;
  if (line.front() == '[') return ReplyKind::kMessage;
  // Tested after "[", so a message containing ">" stays a message. A cut report such as
  // "dle|MPos:0>" is kBroken and still counts as a report.
  if (StatusReportForm(line) != ReportForm::kNone) return ReplyKind::kReport;
  // Noise on the wire sticks to the front of the next line: the answer at its end still counts.
  if (line.ends_with("ok") || line.find("error:") != std::string_view::npos)
    return ReplyKind::kAnswer;
  if (line.find("ALARM:") != std::string_view::npos) return ReplyKind::kAlarm;
  return ReplyKind::kOther;
}

ReportForm StatusReportForm(std::string_view line) {
  if (line.find('>') == std::string_view::npos) return ReportForm::kNone;
  if (line.empty() || line.front() != '<') return ReportForm::kBroken;
  return line.find('|') == std::string_view::npos ? ReportForm::kGrbl09 : ReportForm::kGrbl11;
}

bool IsStatusReport(std::string_view line) {
  const ReportForm form = StatusReportForm(line);
  return form == ReportForm::kGrbl09 || form == ReportForm::kGrbl11;
}

GrblState StateOfWord(std::string_view field, ReportForm form) {
  if (form == ReportForm::kGrbl09) return Find(kWords09, field);
  if (form != ReportForm::kGrbl11) return GrblState::kNone;
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return Find(kWords11, field);
  // Only hold and door carry a sub-state.
  const GrblState state = Find(kWords11, field.substr(0, colon));
  // "Hold:0" is looked up as "Hold" and gives kHold; "Run:1" finds kRun and is turned down.
  return state == GrblState::kHold ? state : GrblState::kNone;
}

std::vector<std::string> StatusReportFields(std::string_view line, ReportForm form) {
  const char separator = form == ReportForm::kGrbl11 ? '|' : ',';
  // Starting with one empty field keeps fields.back() valid, and callers can read fields[0] even
  // for an empty line.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '<' || c == '>') continue;
    // Must come before the separator test: "<Idle,MPos:1,2,3>" then splits into Idle, MPos, 1, 2,
    // 3.
    if (c == ':' && form != ReportForm::kGrbl11) c = ',';
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

bool ReportsHoldComplete(std::string_view line) {
  const ReportForm form = StatusReportForm(line);
  if (form != ReportForm::kGrbl09 && form != ReportForm::kGrbl11) return false;
  const std::vector<std::string> fields = StatusReportFields(line, form);
  if (fields.size() < 2) return false;
  if (fields[0] == "Idle") return true;
  // In 1.1 "Hold:1" fails here, as the sub-state stays in the field.
  return fields[0] == (form == ReportForm::kGrbl11 ? "Hold:0" : "Hold");
}

bool HoldWatch::Stopped(std::string_view report) {
  const ReportForm form = StatusReportForm(report);
  if (form != ReportForm::kGrbl09) return ReportsHoldComplete(report);
  std::vector<std::string> fields = StatusReportFields(report, form);
  if (fields.size() < 2) return false;
  if (fields[0] == "Idle") return true;
  if (fields[0] != "Hold") {
    last_hold_.clear();
    return false;
  }
  // Compared before the move overwrites the old report. Positions 5.0, 5.2, 5.2 give false, false,
  // true; the first "Hold" meets an empty list and cannot match.
  const bool same = fields == last_hold_;
  last_hold_ = std::move(fields);
  return same;
}

// GrblCom restarts its idle time on any result but kIdle, so a cut report, giving kNone, also
// breaks an idle stretch.
GrblState ReportedState(std::string_view line) {
  const ReportForm form = StatusReportForm(line);
  if (form != ReportForm::kGrbl09 && form != ReportForm::kGrbl11) return GrblState::kNone;
  const std::vector<std::string> fields = StatusReportFields(line, form);
  if (fields.size() < 2) return GrblState::kNone;
  return StateOfWord(fields[0], form);
}

}  // namespace lumacut
