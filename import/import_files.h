#pragma once
// The number texts of the program and the HPGL token reader. Every text that goes to the
// controller uses "." as decimal point whatever the user's locale, so nothing here consults a
// locale: std::to_chars and std::from_chars only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumacut {

// x with exactly two decimals and "." ("0.00"): 12.5 gives "12.50". A value that rounds to zero is
// written without a sign.
std::string FormatDot2(double x);

// The number written in text with "." as decimal point: optional blanks, optional sign, digits
// with an optional fraction (".5" and "5." included), an optional exponent, optional blanks.
// Anything else, the empty text included, gives 0.
double ParseDotFloat(std::string_view text);

// Coordinate texts of converted jobs: millimetres with the pattern "000.000" (at least three
// digits before the point, exactly three after it, "-" when negative, always ".").
// The append functions write at `out` and return the end; `out` needs kMaxCoordinateText bytes.
inline constexpr std::size_t kMaxCoordinateText = 32;
// A position in plotter units (40 to the millimetre). Every value is a whole number of 1/40 mm,
// so the text is exact for the whole 64-bit range.
char* AppendPlotterUnitsAsMm(char* out, std::int64_t units);
// A position in millimetres, rounded to three decimals.
char* AppendMm(char* out, double mm);
// A plain decimal integer.
char* AppendInteger(char* out, std::int64_t value);

std::string PlotterUnitsAsMm(std::int64_t units);
std::string MmText(double mm);

// HPGL reading. The cursor is a 0-based index into the command.
enum HpglMnemonic : int {
  kMnemonicLT = 0,
  kMnemonicPA = 1,
  kMnemonicPU = 2,
  kMnemonicPD = 3,
  kMnemonicSP = 4,
  kMnemonicIN = 5,
  kMnemonicNumber = 6,  // a number starts at the cursor; the cursor is not moved
  kMnemonicNone = 8,    // end of the command, or nothing known here
};

// Classifies what stands at the cursor and moves past a recognised two-letter mnemonic. A
// mnemonic is recognised wherever it stands, also when the same one occurred earlier in the
// command. Case-sensitive.
int NextHpglMnemonic(std::string_view command, std::size_t& cursor);

enum PlotTokenKind : int { kTokenNone = 0, kTokenWord = 2, kTokenNumber = 3 };

// Reads the next word (characters "A" to "z") or number ("+", "-", ".", digits) from the cursor
// on, skipping every other character. A number run that is not a valid number, such as 1.2.3,
// has the value 0. With nothing left, the cursor stays on the last character.
// When `whole` is given, a number token written as a plain integer of up to 18 digits is also
// stored there exactly; any other number token stores kNotWhole.
inline constexpr std::int64_t kNotWhole = INT64_MIN;
int ReadPlotToken(std::string_view command, std::size_t& cursor, double& value,
                  std::string_view& word, std::int64_t* whole = nullptr);

}  // namespace lumacut
