/*
 * Classifies what stands at the cursor for the loop that walks a plot command, and reads the pen
 * number that may follow SP.
 */
#include "import/hpgl_tokens.h"

#include "base/rounding.h"

namespace lumacut {

namespace {

using detail::IsDigit;

}  // namespace

int NextHpglMnemonic(std::string_view command, std::size_t& cursor) {
  if (cursor >= command.size()) return kMnemonicNone;
  const char c = command[cursor];
  if (c == ';') return kMnemonicNone;
  // Keeps the look at the second letter inside the text; a lone last character, even a digit, ends
  // the command.
  if (cursor + 1 >= command.size()) return kMnemonicNone;
  if (c == '+' || c == '-' || IsDigit(c)) return kMnemonicNumber;
  static constexpr struct {
    char first, second;
    int kind;
  } kMnemonics[] = {{'P', 'A', kMnemonicPA}, {'P', 'U', kMnemonicPU}, {'P', 'D', kMnemonicPD},
                    {'S', 'P', kMnemonicSP}, {'I', 'N', kMnemonicIN}, {'L', 'T', kMnemonicLT}};
  for (const auto& m : kMnemonics) {
    if (c == m.first && command[cursor + 1] == m.second) {
      cursor += 2;
      return m.kind;
    }
  }
  // The caller's loop stops here without an error, so whatever follows in the command is dropped.
  return kMnemonicNone;
}

bool TakePenNumber(std::string_view command, std::size_t& cursor, std::optional<std::int64_t>& pen,
                   std::string& error) {
  double value = 0;
  if (!TakePlotNumber(command, cursor, value)) return true;
  // Rounding yields nothing when the value leaves the 64-bit range.
  pen = RoundToInt64(value);
  if (pen) return true;
  error = "HPGL pen number out of range: " + std::to_string(value);
  return false;
}

}  // namespace lumacut
