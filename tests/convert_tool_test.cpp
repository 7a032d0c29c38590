// The converter reads what it is given, or refuses it: every input is told by its content, a
// G-code program passes as it stands, a file it cannot convert and a value or a combination of
// options it cannot take end with a message and exit 2, and an option that changes nothing on the
// input is warned about.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStringList>
#include <string>

#include "base/line_list.h"
#include "sim/job_estimate.h"
#include "test_support.h"

namespace lumacut {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr char kProgram[] = "G21\r\nG0 X10 Y10\r\nG1 X20 F500 S100\r\n";
constexpr char kProgramLines[] = "G21\nG0 X10 Y10\nG1 X20 F500 S100\n";

class ConvertTool : public ::testing::Test {
 protected:
  QString Write(const std::string& name, const std::string& bytes) {
    return QString::fromStdString(dir.Write(name, bytes));
  }
  test::TempDir dir;
  const QString plot = Write("job.plt", "IN;PU40,40;PD80,40;");
};

TEST_F(ConvertTool, ProgramsPassAsTheyStandAndAreEstimated) {
  // Named as a plot: the content decides.
  const QString program = Write("job.plt", kProgram);
  test::ToolRun run = test::RunConvert({program});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kProgramLines);
  EXPECT_EQ(run.err, "");

  const std::string out = dir.File("copy.nc");
  run = test::RunConvert({program, "--output", QString::fromStdString(out)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(out), kProgramLines);

  LineList lines{"G21", "G0 X10 Y10", "G1 X20 F500 S100"};
  for (const bool buffered : {false, true}) {
    EstimateSetup setup;
    setup.streaming = buffered ? StreamingMode::kBuffered : StreamingMode::kLineByLine;
    const std::optional<double> seconds = EstimateJobSeconds(lines, setup);
    ASSERT_TRUE(seconds);
    QStringList args{program, "--estimate"};
    if (buffered) args << "--buffered";
    run = test::RunConvert(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, EstimateCaption(*seconds) + "\n");
    EXPECT_GT(*seconds, 1.0);  // not the "Estimated 0 s" of a program read as a plot
  }
}

TEST_F(ConvertTool, FilesItCannotConvertAreRefusedAndNothingIsWritten) {
  const struct {
    QString file;
    std::string what;
  } cases[] = {
      {Write("job.plt", std::string("\0\x01\x02\x03", 4)), "is a file of unknown format"},
      {Write("notes.md", "# Notes\n"), "is a file of unknown format"},
  };
  const std::string out = dir.File("out.nc");
  for (const auto& c : cases) {
    for (const QStringList& extra : {QStringList{}, QStringList{"--estimate"},
                                     QStringList{"--output", QString::fromStdString(out)}}) {
      const test::ToolRun run = test::RunConvert(QStringList{c.file} + extra);
      const std::string name = c.file.toStdString() + " " + extra.join(' ').toStdString();
      EXPECT_EQ(run.exit_code, 2) << name << ": " << run.err;
      EXPECT_EQ(run.out, "") << name;
      EXPECT_TRUE(Has(run.err, "lumacut-convert: " + c.file.toStdString() + " " + c.what))
          << name << ": " << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

TEST_F(ConvertTool, TheOutputIsNeverTheInputItself) {
  const QString program = Write("job.gcode", kProgram);
  const QString link = QString::fromStdString(dir.File("link.gcode"));
  ASSERT_TRUE(QFile::link(program, link));
  for (const QString& input : {plot, program}) {
    const std::string before = test::ReadFileBytes(input.toStdString());
    for (const QString& output : {input, link}) {
      if (output == link && input != program) continue;
      const test::ToolRun run = test::RunConvert({input, "--output", output});
      EXPECT_EQ(run.exit_code, 2) << output.toStdString();
      EXPECT_TRUE(Has(run.err, "itself")) << run.err;
      EXPECT_EQ(test::ReadFileBytes(input.toStdString()), before);
    }
  }
}

TEST_F(ConvertTool, TakesOnlyPlainNumbersWithinTheControlsRanges) {
  const struct {
    const char* option;
    const char* value;
  } bad[] = {
      {"--feed", "nan"},   {"--travel", "nan"},   {"--power", "nan"},     {"--feed", "inf"},
      {"--power", "-inf"}, {"--power", "0x10"},   {"--feed", "1e3"},      {"--feed", " 500"},
      {"--feed", "500 "},  {"--feed", "5,5"},     {"--feed", "1.2.3"},    {"--feed", "."},
      {"--feed", "-"},     {"--feed", "+-5"},     {"--feed", ""},         {"--feed", "1501"},
      {"--travel", "-1"},  {"--power", "100.01"}, {"--min-power", "nan"}, {"--threshold", "1e2"},
  };
  for (const auto& c : bad) {
    QStringList args{plot, c.option, c.value};
    if (std::string(c.option) == "--min-power")
      args << "--raster"
           << "grey"
           << "--laser-mode";
    if (std::string(c.option) == "--threshold")
      args << "--raster"
           << "threshold";
    const test::ToolRun run = test::RunConvert(args);
    EXPECT_EQ(run.exit_code, 2) << c.option << " '" << c.value << "'";
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, std::string("bad value for ") + c.option)) << run.err;
  }
  const struct {
    QStringList args;
    std::string start;
  } good[] = {
      {{"--feed", "1500", "--travel", "0"},
       "S0\nG0 X001.000 Y001.000 F0\nS50\nG1 X002.000 Y001.000 F1500\n"},
      {{"--power", "+12.5", "--feed", "300."},
       "S0\nG0 X001.000 Y001.000 F800\nS125\nG1 X002.000 Y001.000 F300\n"},
      {{"--power", ".5"}, "S0\nG0 X001.000 Y001.000 F800\nS5\n"},
  };
  for (const auto& c : good) {
    const test::ToolRun run = test::RunConvert(QStringList{plot} + c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args.join(' ').toStdString() << run.err;
    EXPECT_EQ(run.out.substr(0, c.start.size()), c.start) << c.args.join(' ').toStdString();
  }
}

TEST_F(ConvertTool, ReadsNumbersAlikeInEveryLocale) {
  // The converter takes its locale from the environment, where a decimal comma is common.
  const QByteArray saved = qgetenv("LC_ALL");
  qputenv("LC_ALL", "de_DE.UTF-8");
  const test::ToolRun point = test::RunConvert({plot, "--power", "12.5"});
  const test::ToolRun comma = test::RunConvert({plot, "--power", "12,5"});
  saved.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", saved);
  EXPECT_EQ(point.exit_code, 0) << point.err;
  const std::string start = "S0\nG0 X001.000 Y001.000 F800\nS125\n";
  EXPECT_EQ(point.out.substr(0, start.size()), start);
  EXPECT_EQ(comma.exit_code, 2);
}

TEST_F(ConvertTool, OptionsThatDoNothingTogetherAreRefused) {
  const QStringList bad[] = {
      {"--buffered"},
      {"--estimate", "--output", QString::fromStdString(dir.File("out.nc"))},
      {"--levels", "4", "--laser-mode"},
      {"--min-power", "10", "--raster", "dither"},
      {"--threshold", "100"},
      {"--threshold", "100", "--raster", "grey", "--laser-mode"},
  };
  for (const QStringList& args : bad) {
    const test::ToolRun run = test::RunConvert(QStringList{plot} + args);
    EXPECT_EQ(run.exit_code, 2) << args.join(' ').toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, "usage:")) << run.err;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("out.nc"))));
}

TEST_F(ConvertTool, OptionsThatChangeNothingOnTheInputAreWarnedAbout) {
  const QString program = Write("job.nc", kProgram);
  const QString bitmap = QString::fromStdString(dir.File("job.bmp"));
  QImage image(2, 1, QImage::Format_RGB32);
  image.fill(Qt::white);  // inverted below
  ASSERT_TRUE(image.save(bitmap, "BMP"));
  const struct {
    QStringList args;
    std::string warning;  // empty: none
  } cases[] = {
      {{plot, "--invert", "--feed", "300", "--raster", "dither", "--bidirectional"},
       "warning: " + plot.toStdString() +
           " is an HPGL plot; bitmap options ignored: --invert, --raster, --bidirectional\n"},
      {{plot, "--laser-mode", "--power", "10"}, ""},
      {{program, "--feed", "300", "--laser-mode", "--flip-v"},
       "warning: " + program.toStdString() +
           " is a G-code program, whose lines pass as they stand; ignored: --feed, --laser-mode, "
           "--flip-v\n"},
      {{program, "--estimate", "--buffered"}, ""},
      {{bitmap, "--invert", "--feed", "300", "--pixel-size", "0.5"}, ""},
  };
  for (const auto& c : cases) {
    const test::ToolRun run = test::RunConvert(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args.join(' ').toStdString() << run.err;
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "lumacut-convert: " + c.warning)
        << c.args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace lumacut
