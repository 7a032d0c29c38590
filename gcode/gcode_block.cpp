/*
 * Sorts the compact words of one G-code line into a block: G and M codes go to their modal group
 * through lookup tables built at compile time, other letters to a value slot. Reading stops at the
 * first word refused, leaving the block partly filled. Nothing here clears old contents, so each
 * line needs a fresh block.
 */
#include "gcode/gcode_block.h"

#include <array>

namespace lumacut {

namespace {

// The letters whose values a block takes, as GRBL does.
constexpr std::string_view kValueLetters = "FIJKLNPRSTXYZ";

// GcodeCode gives at most 1000 (G100.0).
constexpr int kHighestCode = 1000;

// The table's entries by code, one index for G and one for M, so that a word is looked up at once.
using CodeIndex = std::array<std::int8_t, kHighestCode + 1>;
constexpr CodeIndex IndexOf(char letter) {
  CodeIndex index{};
  for (std::int8_t& entry : index) entry = -1;
  for (std::size_t i = 0; i < std::size(kGcodeCodes); ++i)
    if (kGcodeCodes[i].letter == letter) index[kGcodeCodes[i].code] = static_cast<std::int8_t>(i);
  return index;
}
constexpr CodeIndex kGIndex = IndexOf('G');
constexpr CodeIndex kMIndex = IndexOf('M');
// Positions are kept as int8_t, with -1 for no entry, so 127 is the highest that fits.
static_assert(std::size(kGcodeCodes) < 128);

}  // namespace

const GcodeCodeEntry* FindGcodeCode(char letter, int code) {
  if (code < 0 || code > kHighestCode || (letter != 'G' && letter != 'M')) return nullptr;
  const int index = (letter == 'G' ? kGIndex : kMIndex)[static_cast<std::size_t>(code)];
  return index < 0 ? nullptr : &kGcodeCodes[index];
}

bool ReadGcodeBlock(std::string_view words, GcodeBlock& block) {
  block.words_ = words;
  std::size_t cursor = 0;
  GcodeWord word;
  while (cursor < words.size()) {
    if (!NextGcodeWord(words, cursor, word)) return false;
    if (word.letter == 'G' || word.letter == 'M') {
      int code = 0;
      if (!GcodeCode(word.value, code)) return false;
      const GcodeCodeEntry* entry = FindGcodeCode(word.letter, code);
      if (!entry) {
        block.unknown_code = true;
        block.unplain_code = block.unplain_code || word.letter == 'G';
        continue;
      }
      std::int16_t& group = block.code[static_cast<std::size_t>(entry->group)];
      // G0 and G1 on one line share kMotion, so the second refuses the line.
      if (group != -1) return false;
      group = static_cast<std::int16_t>(code);
      block.unplain_code = block.unplain_code || !entry->plain;
      continue;
    }
    // The letter test runs first because Has shifts by letter - 'A', which needs a capital.
    if (kValueLetters.find(word.letter) == std::string_view::npos || block.Has(word.letter))
      return false;
    const int at = word.letter - 'A';
    block.present |= 1u << at;
    block.value[at] = word.value;
    // Offsets into the words, which Written cuts from later, so that text must outlive the block.
    block.written_at_[at] = static_cast<std::uint16_t>(word.written.data() - words.data());
    block.written_size_[at] = static_cast<std::uint16_t>(word.written.size());
  }
  return true;
}

}  // namespace lumacut
