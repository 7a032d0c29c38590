#pragma once
// A block: the words of one G-code line, checked by GRBL's rules before any of them takes effect,
// with its G and M codes sorted into the controller's modal groups by the one code table below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gcode/gcode_words.h"

namespace lumacut {

// GRBL's modal groups: a block holds at most one code of each.
enum class GcodeGroup : std::uint8_t {
  kMotion,       // G0, G1, G2, G3, G38.2 to G38.5, G80
  kNonModal,     // G4, G10, G28, G28.1, G30, G30.1, G53, G92, G92.1
  kPlane,        // G17, G18, G19
  kDistance,     // G90, G91
  kArcDistance,  // G91.1
  kFeedMode,     // G93, G94
  kUnits,        // G20, G21
  kCutter,       // G40
  kToolLength,   // G43.1, G49
  kCoordinates,  // G54 to G59
  kPath,         // G61
  kFlow,         // M0, M1, M2, M30
  kSpindle,      // M3, M4, M5: the laser
  kCoolant,      // M7, M8, M9: a laser's air assist
};
inline constexpr std::size_t kGcodeGroups = 14;

// A G or M code the controller knows. `plain`: axis words beside it still name a plain move (or
// G92's new place), and it moves no axis by itself; G10, G28, G30, G53, G38.x, G43.1 and G92.1
// are not plain.
struct GcodeCodeEntry {
  char letter;  // 'G' or 'M'
  int code;     // ten times its number: G92.1 is 921
  GcodeGroup group;
  bool plain;
};

// Every code the program reads, GRBL's own and M7 (air assist on builds that have it).
inline constexpr GcodeCodeEntry kGcodeCodes[] = {
    {'G', 0, GcodeGroup::kMotion, true},        {'G', 10, GcodeGroup::kMotion, true},
    {'G', 20, GcodeGroup::kMotion, true},       {'G', 30, GcodeGroup::kMotion, true},
    {'G', 382, GcodeGroup::kMotion, false},     {'G', 383, GcodeGroup::kMotion, false},
    {'G', 384, GcodeGroup::kMotion, false},     {'G', 385, GcodeGroup::kMotion, false},
    {'G', 800, GcodeGroup::kMotion, true},      {'G', 40, GcodeGroup::kNonModal, true},
    {'G', 100, GcodeGroup::kNonModal, false},   {'G', 280, GcodeGroup::kNonModal, false},
    {'G', 281, GcodeGroup::kNonModal, true},    {'G', 300, GcodeGroup::kNonModal, false},
    {'G', 301, GcodeGroup::kNonModal, true},    {'G', 530, GcodeGroup::kNonModal, false},
    {'G', 920, GcodeGroup::kNonModal, true},    {'G', 921, GcodeGroup::kNonModal, false},
    {'G', 170, GcodeGroup::kPlane, true},       {'G', 180, GcodeGroup::kPlane, true},
    {'G', 190, GcodeGroup::kPlane, true},       {'G', 900, GcodeGroup::kDistance, true},
    {'G', 910, GcodeGroup::kDistance, true},    {'G', 911, GcodeGroup::kArcDistance, true},
    {'G', 930, GcodeGroup::kFeedMode, true},    {'G', 940, GcodeGroup::kFeedMode, true},
    {'G', 200, GcodeGroup::kUnits, true},       {'G', 210, GcodeGroup::kUnits, true},
    {'G', 400, GcodeGroup::kCutter, true},      {'G', 431, GcodeGroup::kToolLength, false},
    {'G', 490, GcodeGroup::kToolLength, true},  {'G', 540, GcodeGroup::kCoordinates, true},
    {'G', 550, GcodeGroup::kCoordinates, true}, {'G', 560, GcodeGroup::kCoordinates, true},
    {'G', 570, GcodeGroup::kCoordinates, true}, {'G', 580, GcodeGroup::kCoordinates, true},
    {'G', 590, GcodeGroup::kCoordinates, true}, {'G', 610, GcodeGroup::kPath, true},
    {'M', 0, GcodeGroup::kFlow, true},          {'M', 10, GcodeGroup::kFlow, true},
    {'M', 20, GcodeGroup::kFlow, true},         {'M', 300, GcodeGroup::kFlow, true},
    {'M', 30, GcodeGroup::kSpindle, true},      {'M', 40, GcodeGroup::kSpindle, true},
    {'M', 50, GcodeGroup::kSpindle, true},      {'M', 70, GcodeGroup::kCoolant, true},
    {'M', 80, GcodeGroup::kCoolant, true},      {'M', 90, GcodeGroup::kCoolant, true},
};

// The entry of a G or M code (ten times its number), or none.
const GcodeCodeEntry* FindGcodeCode(char letter, int code);

// One line's words, read by ReadGcodeBlock.
struct GcodeBlock {
  // Value words by letter, as written (in the line's units).
  std::uint32_t present = 0;
  double value[26] = {};
  // G and M codes by their modal group, ten times the code; -1 when the group has none.
  std::int16_t code[kGcodeGroups] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // A G or M code the table does not hold: GRBL refuses such a line.
  bool unknown_code = false;
  // A G code after which the line's axis words are no plain move (an unknown one too).
  bool unplain_code = false;

  bool Has(char letter) const { return (present >> (letter - 'A')) & 1u; }
  double Value(char letter) const { return value[letter - 'A']; }
  // The number of a value word as the line writes it ("500", "0.5"); empty for a word not there.
  std::string_view Written(char letter) const {
    if (!Has(letter)) return {};
    return words_.substr(written_at_[letter - 'A'], written_size_[letter - 'A']);
  }
  bool HasAxis() const { return Has('X') || Has('Y') || Has('Z'); }
  int Code(GcodeGroup group) const { return code[static_cast<std::size_t>(group)]; }
  // M2 or M30.
  bool EndsProgram() const {
    const int flow = Code(GcodeGroup::kFlow);
    return flow == 20 || flow == 300;
  }

 private:
  friend bool ReadGcodeBlock(std::string_view words, GcodeBlock& block);
  std::string_view words_;
  // Where each value word's number stands in the words; set only for the letters present.
  std::uint16_t written_at_[26];
  std::uint16_t written_size_[26];
};

// Reads compact words (CompactGcodeWords) into a fresh `block`, which points into them. False for a
// line GRBL refuses as it reads it: a letter without a number it reads, a G or M number that names
// no code, a letter it does not know, a value word given twice, two codes of one modal group. A
// code the table does not hold is noted (unknown_code), not refused: a reader may rather assume the
// worst of it than ignore the line.
bool ReadGcodeBlock(std::string_view words, GcodeBlock& block);

// What a job's line is to a reader.
enum class GcodeLineKind {
  kPassedOver,  // blank, only comments, "%", or a deleted block (PassedOver)
  kSystem,      // a "$" command; its compact words are in the buffer
  kBlock,       // read into the block
  kRefused,     // longer than kMaxGcodeLineChars, or refused by ReadGcodeBlock
};
using GcodeWordsBuffer = char[kMaxGcodeLineChars];
// Reads a line as GRBL does: its compact words into `buffer` (and `words`, when given), and a
// line of words into a fresh `block`.
inline GcodeLineKind ReadGcodeLine(std::string_view line, GcodeWordsBuffer& buffer,
                                   GcodeBlock& block, std::string_view* words = nullptr) {
  const std::optional<std::size_t> size = CompactGcodeWords(line, buffer);
  if (!size) return GcodeLineKind::kRefused;
  const std::string_view compact(buffer, *size);
  if (words) *words = compact;
  if (PassedOver(compact)) return GcodeLineKind::kPassedOver;
  if (compact.front() == '$') return GcodeLineKind::kSystem;
  return ReadGcodeBlock(compact, block) ? GcodeLineKind::kBlock : GcodeLineKind::kRefused;
}

}  // namespace lumacut
