/*
 * Turns a controller's numeric error and alarm replies into readable log lines. Two constant
 * tables hold the texts, and the number in a reply is used directly as the index into its table. A
 * reply passes through a case-blind prefix test, a strict number parse and a table lookup, and a
 * miss at any of these gives an empty optional instead of a message. The log is written in one
 * place, which adds the line as given and then the explanation if there is one. Nothing is kept
 * between calls, so each reply is judged by itself.
 */
#include "link/controller_codes.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace lumacut {
namespace {

// GRBL 1.1's documented meanings; an empty text is a number it does not use.
constexpr std::array<std::string_view, 39> kErrorMeanings = {
    "",
    "G-code words consist of a letter and a value. Letter was not found.",
    "Numeric value format is not valid or missing an expected value.",
    "Grbl '$' system command was not recognized or supported.",
    "Negative value received for an expected positive value.",
    "Homing cycle is not enabled via settings.",
    "Minimum step pulse time must be greater than 3usec",
    "EEPROM read failed. Reset and restored to default values.",
    "Grbl '$' command cannot be used unless Grbl is IDLE. Ensures smooth operation during a job.",
    "G-code locked out during alarm or jog state",
    "Soft limits cannot be enabled without homing also enabled.",
    "Max characters per line exceeded. Line was not processed and executed.",
    "(Compile Option) Grbl '$' setting value exceeds the maximum step rate supported.",
    "Safety door detected as opened and door state initiated.",
    "(Grbl-Mega Only) Build info or startup line exceeded EEPROM line length limit.",
    "Jog target exceeds machine travel. Command ignored.",
    "Jog command with no '=' or contains prohibited g-code.",
    "Laser mode disabled. Requires PWM output.",
    "",
    "",
    "Unsupported or invalid g-code command found in block.",
    "More than one g-code command from same modal group found in block.",
    "Feed rate has not yet been set or is undefined.",
    "G-code command in block requires an integer value.",
    "Two G-code commands that both require the use of the XYZ axis words were detected in the "
    "block.",
    "A G-code word was repeated in the block.",
    "A G-code command implicitly or explicitly requires XYZ axis words in the block, but none were "
    "detected.",
    "N line number value is not within the valid range of 1 - 9,999,999.",
    "A G-code command was sent, but is missing some required P or L value words in the line.",
    "Grbl supports six work coordinate systems G54-G59. G59.1, G59.2, and G59.3 are not supported.",
    "The G53 G-code command requires either a G0 seek or G1 feed motion mode to be active. A "
    "different motion was active.",
    "There are unused axis words in the block and G80 motion mode cancel is active.",
    "A G2 or G3 arc was commanded but there are no XYZ axis words in the selected plane to trace "
    "the arc.",
    "The motion command has an invalid target. G2, G3, and G38.2 generates this error, if the arc "
    "is impossible to generate or if the probe target is the current position.",
    "A G2 or G3 arc, traced with the radius definition, had a mathematical error when computing "
    "the arc geometry. Try either breaking up the arc into semi-circles or quadrants, or redefine "
    "them with the arc offset definition.",
    "A G2 or G3 arc, traced with the offset definition, is missing the IJK offset word in the "
    "selected plane to trace the arc.",
    "There are unused, leftover G-code words that aren't used by any command in the block.",
    "The G43.1 dynamic tool length offset command cannot apply an offset to an axis other than its "
    "configured axis. The Grbl default axis is the Z-axis.",
    "Tool number greater than max supported value.",
};

// The position is the alarm number, so entries must stay in order and an unused number needs an
// empty text to hold its place. Slot 0 is such a placeholder, which leaves 1 to 9 as the numbers
// that give a meaning.
constexpr std::array<std::string_view, 10> kAlarmMeanings = {
    "",
    "Hard limit triggered. Machine position is likely lost due to sudden and immediate halt. "
    "Re-homing is highly recommended.",
    "G-code motion target exceeds machine travel. Machine position safely retained. Alarm may be "
    "unlocked.",
    "Reset while in motion. Grbl cannot guarantee position. Lost steps are likely. Re-homing is "
    "highly recommended.",
    "Probe fail. The probe is not in the expected initial state before starting probe cycle, where "
    "G38.2 and G38.3 is not triggered and G38.4 and G38.5 is triggered.",
    "Probe fail. Probe did not contact the workpiece within the programmed travel for G38.2 and "
    "G38.4.",
    "Homing fail. Reset during active homing cycle.",
    "Homing fail. Safety door was opened during active homing cycle.",
    "Homing fail. Cycle failed to clear limit switch when pulling off. Try increasing pull-off "
    "setting or check wiring.",
    "Homing fail. Could not find limit switch within search distance. Defined as 1.5 * max_travel "
    "on search and 5 * pulloff on locate phases.",
};

// Only `text` is folded to lower case, so `prefix` must be passed in lower case; a capital in it
// could never match. The folding covers A to Z alone and does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Keeps text[i] inside the view in the loop below, and makes an empty line fail against a longer
  // prefix.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The meaning of `line` if it is `prefix` followed by nothing but a number the table knows.
template <std::size_t N>
std::optional<std::string> Meaning(std::string_view line, std::string_view prefix,
                                   std::string_view shown_prefix,
                                   const std::array<std::string_view, N>& meanings) {
  if (!StartsWithNoCase(line, prefix)) return std::nullopt;
  // The prefix test has shown that the line is at least this long, so substr cannot throw; for a
  // bare "error:" it gives an empty view.
  const std::string_view digits = line.substr(prefix.size());
  // The digits alone: a sign, a space (GRBL 0.9's texts) or a tail is not a code.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::size_t code = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // A number too large for size_t reports a failure here. Parsing stops at the first non-digit, so
  // "error:9x" reads 9 but leaves `end` short of the end and is rejected; a trailing carriage
  // return or space does the same.
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The range test must come first, as it guards the index. With the 39 error texts, 38 is the
  // last usable code, 39 stops at the range test, and 18 stops at its empty text.
  if (code >= N || meanings[code].empty()) return std::nullopt;
  std::string text(shown_prefix);
  // The number is written from its parsed value, so leading zeros vanish: "alarm:02" is shown as
  // "ALARM:2 means: " and the text of entry 2.
  text += std::to_string(code);
  text += " means: ";
  text += meanings[code];
  return text;
}

}  // namespace

std::optional<std::string> CodeMeaningLine(std::string_view line) {
  // The two prefixes exclude each other, so an error number without a text also fails the alarm
  // test and the result is empty.
  if (auto error = Meaning(line, "error:", "error:", kErrorMeanings)) return error;
  return Meaning(line, "alarm:", "ALARM:", kAlarmMeanings);
}

// `logged` is what the log shows, while only `reply` is searched for a code. The prefix has to be
// at the very start of `reply`, so a caller can decorate `logged` without losing the meaning.
void AppendWithMeaning(LineList& log, std::string_view logged, std::string_view reply) {
  // Appended whether or not a meaning is found, and first, so that the explanation follows the
  // line it belongs to.
  log.Append(logged);
  if (const std::optional<std::string> meaning = CodeMeaningLine(reply)) log.Append(*meaning);
}

}  // namespace lumacut
