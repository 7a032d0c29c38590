// The number texts every job and command is written with, and the batch converter on plot files.
#include "import/import_files.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace lumacut {
namespace {

// The double 0.125 is an exact tie between 0.12 and 0.13, and the expected text takes the even
// digit. -0.001 rounds to zero and must lose its minus sign.
TEST(NumberTexts, FormatDot2WritesTwoDecimalsWithADot) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12.5, "12.50"}, {0, "0.00"},      {-5, "-5.00"},
               {2.25, "2.25"},  {-0.001, "0.00"}, {1234567.891, "1234567.89"},
               {0.125, "0.12"}};
  for (const Case& c : cases) EXPECT_EQ(FormatDot2(c.value), c.text) << c.value;
}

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

// One unit is 0.025 mm, so 400 units make 10 mm. Three digits before the dot are a minimum, as
// 40000 shows. INT64_MIN is here because its magnitude does not fit in a signed 64-bit integer.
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
  // The returned length bounds each string below, so the test needs no terminator. The buffer must
  // hold at least the 23 characters of the INT64_MIN text.
  char text[kMaxCoordinateText];
  for (const Units& c : units)
    EXPECT_EQ(std::string(text, AppendPlotterUnitsAsMm(text, c.units)), c.text) << c.units;
  // 3 * 0.1 is slightly more than 0.3 as a double but must give the same text, and negative zero
  // is written without a sign.
  struct Mm {
    double mm;
    const char* text;
  } mms[] = {{0.3, "000.300"},   {3 * 0.1, "000.300"}, {150, "150.000"},
             {209.9, "209.900"}, {-0.0, "000.000"},    {1234.5, "1234.500"}};
  for (const Mm& c : mms) EXPECT_EQ(std::string(text, AppendMm(text, c.mm)), c.text) << c.mm;
}

// The cursor stops just behind the token: at 2 after "PU", and at 6 after ",-12.5," because the
// leading comma is skipped. "1.2.3" is consumed as one token of value 0, so its tail is not read
// as another number.
TEST(NumberTexts, TokenReaderTakesWordsAndNumbers) {
  struct Case {
    const char* command;
    int kind;
    double value;
    const char* word;
    std::size_t cursor_after;
  } cases[] = {
      {"PU40,80;", kTokenWord, 0, "PU", 2},  {",-12.5,", kTokenNumber, -12.5, "", 6},
      {";;", kTokenNone, 0, "", 1},  // nothing left: the cursor rests on the last character
      {" [x]_^", kTokenWord, 0, "[x]_^", 6}, {"1.2.3;", kTokenNumber, 0, "", 5},
  };
  for (const Case& c : cases) {
    std::size_t cursor = 0;
    // Starting at -1 shows that the reader sets the value to 0 even when it finds a word or
    // nothing.
    double value = -1;
    std::string_view word;
    EXPECT_EQ(ReadPlotToken(c.command, cursor, value, word), c.kind) << c.command;
    EXPECT_EQ(value, c.value) << c.command;
    EXPECT_EQ(word, c.word) << c.command;
    EXPECT_EQ(cursor, c.cursor_after) << c.command;
  }
}

TEST(ConvertTool, PrintsThePageOfAPlotFileAndReportsFailures) {
  test::TempDir dir;
  const QString plot = QString::fromStdString(
      dir.Write("job.plt", "IN;SP1;PU40,80;\nPD440,80,440,480;PD440,480;\nPU;PA0,0;PD;\n"));
  test::ToolRun run = test::RunConvert({plot});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "S0\nG0 X001.000 Y002.000 F800\nS50\nG1 X011.000 Y002.000 F500\n"
            "G1 X011.000 Y012.000 F500\nG1 X011.000 Y012.000 F500\nS0\n"
            "G0 X011.000 Y012.000 F800\nS0\nG0 X000.000 Y000.000 F800\nS50\n"
            "G1 X000.000 Y000.000 F500\n");
  // The 45 characters end inside the first G1 coordinate, which is enough to see the travel rate
  // and the power: 12.5 is written as S125.
  run = test::RunConvert({"--feed", "300", "--travel", "1200", "--power", "12.5", plot});
  EXPECT_EQ(run.out.substr(0, 45), "S0\nG0 X001.000 Y002.000 F1200\nS125\nG1 X011.00");

  // JobImporter accepts a missing file as an empty plot, but the tool must fail with exit code 1
  // and a single line on the error stream.
  run = test::RunConvert({QString::fromStdString(dir.File("absent.plt"))});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // Exit code 2 is kept for wrong usage: an option without its value, an unknown option, a power
  // that is no number, and no file at all.
  for (const QStringList& bad : {QStringList{plot, "--feed"}, QStringList{plot, "--speed", "3"},
                                 QStringList{plot, "--power", "x"}, QStringList{}}) {
    run = test::RunConvert(bad);
    EXPECT_EQ(run.exit_code, 2) << bad.join(' ').toStdString();
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace lumacut
