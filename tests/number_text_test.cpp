// The number texts every job and command is written with.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lumacut {
namespace {

// 0.125 is exact in binary, so it is a true tie and goes to the even digit, 0.12. A negative value
// that rounds to zero loses its minus sign.
TEST(NumberTexts, FormatDot2WritesTwoDecimalsWithADot) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12.5, "12.50"}, {0, "0.00"},      {-5, "-5.00"},
               {2.25, "2.25"},  {-0.001, "0.00"}, {1234567.891, "1234567.89"},
               {0.125, "0.12"}};
  for (const Case& c : cases) EXPECT_EQ(FormatDot2(c.value), c.text) << c.value;
}

// Zero stands both for a text such as "0.000" and for one that cannot be read, so callers cannot
// tell them apart. An exponent too large for a double also gives 0, not infinity.
TEST(NumberTexts, ParseDotFloatReadsNumbersAndGivesZeroForAnythingElse) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"10", 10},       {"-1.5", -1.5}, {"+2", 2},
      {" 3.25 ", 3.25}, {"1e3", 1000},  {"2.5E-1", 0.25},
      {".5", 0.5},      {"5.", 5},      {"", 0},
      {"abc", 0},       {"1.2.3", 0},   {"10-20", 0},
      {"1,5", 0},       {"-", 0},       {"1e", 0},
      {"1e999", 0},     {"0.000", 0},   {"-123.456", -123.456},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseDotFloat(c.text), c.value) << c.text;
}

// Forty units make a millimetre, so 400 units give 010.000. Three digits before the dot are a
// minimum: 40000 units give 1000.000. INT64_MIN is there because its magnitude does not fit in an
// int64_t.
TEST(NumberTexts, CoordinateTextsHaveThreeDigitsOnEachSideOfTheDot) {
  struct Units {
    std::int64_t units;
    const char* text;
  } units[] = {{1, "000.025"},
               {400, "010.000"},
               {-40, "-001.000"},
               {40000, "1000.000"},
               {0, "000.000"},
               {-1, "-000.025"},
               {INT64_MIN, "-230584300921369395.200"}};
  // Both loops reuse this buffer; the returned length cuts off what a longer text left behind.
  char text[kMaxCoordinateText];
  for (const Units& c : units)
    EXPECT_EQ(std::string(text, AppendPlotterUnitsAsMm(text, c.units)), c.text) << c.units;
  // 3 * 0.1 is slightly above 0.3 as a double and must still print as 000.300.
  struct Mm {
    double mm;
    const char* text;
  } mms[] = {{0.3, "000.300"},   {3 * 0.1, "000.300"}, {150, "150.000"},
             {209.9, "209.900"}, {-0.0, "000.000"},    {1234.5, "1234.500"}};
  for (const Mm& c : mms) EXPECT_EQ(std::string(text, AppendMm(text, c.mm)), c.text) << c.mm;
}

}  // namespace
}  // namespace lumacut
