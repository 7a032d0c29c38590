// The converter reads what it is given, or refuses it: every input is told by its content, a
// G-code program passes as it stands, a file it cannot convert and a value or a combination of
// options it cannot take end with a message and exit 2, and an option that changes nothing on the
// input is warned about.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "import/hpgl_drawing.h"
#include "import/job_importer.h"
#include "model/job_estimate.h"
#include "plan/drawing_job.h"
#include "plan/material_test.h"
#include "project/project_file.h"
#include "test_support.h"

namespace lumacut {
namespace {

// It looks for the part anywhere, so a case can name the telling fragment of a message and leave
// the rest free. An empty part is found in every text and would prove nothing.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The line ends differ on purpose: the file is written with CR LF and the converter's output is
// compared with bare LF. "As it stands" therefore means the words of each line, not the bytes of
// the file.
constexpr char kProgram[] = "G21\r\nG0 X10 Y10\r\nG1 X20 F500 S100\r\n";
constexpr char kProgramLines[] = "G21\nG0 X10 Y10\nG1 X20 F500 S100\n";

// Gives each test a temporary directory with a small plot already in it. The members are
// initialised in the order they are declared and the plot is written into the directory, so `dir`
// has to stay above `plot`.
class ConvertTool : public ::testing::Test {
 protected:
  // Returns the path as a QString, ready to go into an argument list. Writing a name a second time
  // reuses the same path, so a path kept from the first call then leads to the new content.
  QString Write(const std::string& name, const std::string& bytes) {
    return QString::fromStdString(dir.Write(name, bytes));
  }
  test::TempDir dir;
  // HPGL counts 40 units to the millimetre, so this travels to (1, 1) mm and burns one line to (2,
  // 1) mm. The coordinates expected from this plot below follow from that.
  const QString plot = Write("job.plt", "IN;PU40,40;PD80,40;");
};

TEST_F(ConvertTool, ProgramsPassAsTheyStandAndAreEstimated) {
  // Named as a plot: the content decides.
  const QString program = Write("job.plt", kProgram);
  // Without --output the job goes to standard output and messages to standard error, which is why
  // the two are checked apart: a note mixed into `out` would end up in the program.
  test::ToolRun run = test::RunConvert({program});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kProgramLines);
  EXPECT_EQ(run.err, "");

  const std::string out = dir.File("copy.nc");
  run = test::RunConvert({program, "--output", QString::fromStdString(out)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(out), kProgramLines);

  // These are the program's lines without their line ends, given straight to the estimator. The
  // tool has to print the caption of the same figure, so a plain EstimateSetup must agree with
  // what the tool sets up when no other option is given.
  LineList lines{"G21", "G0 X10 Y10", "G1 X20 F500 S100"};
  for (const bool buffered : {false, true}) {
    EstimateSetup setup;
    setup.streaming = buffered ? StreamingMode::kBuffered : StreamingMode::kLineByLine;
    const std::optional<double> seconds = EstimateJobSeconds(lines, setup);
    ASSERT_TRUE(seconds);
    QStringList args{program, "--estimate"};
    // The flag goes with --estimate here; a later test shows that it is refused without it.
    if (buffered) args << "--buffered";
    run = test::RunConvert(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, EstimateCaption(*seconds) + "\n");
    // The cut from X10 to X20 is 10 mm at 500 mm a minute, 1.2 s before any travel is added, so a
    // program that was really read exceeds one second.
    EXPECT_GT(*seconds, 1.0);  // not the "Estimated 0 s" of a program read as a plot
  }
}

TEST_F(ConvertTool, FilesItCannotConvertAreRefusedAndNothingIsWritten) {
  // The first content begins with a zero byte, so its length of 4 is given; built from the bare
  // literal the string would end at that byte and be empty. Its plot-like name must not help it
  // through.
  const struct {
    QString file;
    std::string what;
  } cases[] = {
      {Write("job.plt", std::string("\0\x01\x02\x03", 4)), "is a file of unknown format"},
      {Write("notes.md", "# Notes\n"), "is a file of unknown format"},
  };
  const std::string out = dir.File("out.nc");
  for (const auto& c : cases) {
    // The refusal must not depend on where the result would go: printed, estimated or written to a
    // file.
    for (const QStringList& extra : {QStringList{}, QStringList{"--estimate"},
                                     QStringList{"--output", QString::fromStdString(out)}}) {
      const test::ToolRun run = test::RunConvert(QStringList{c.file} + extra);
      const std::string name = c.file.toStdString() + " " + extra.join(' ').toStdString();
      EXPECT_EQ(run.exit_code, 2) << name << ": " << run.err;
      EXPECT_EQ(run.out, "") << name;
      EXPECT_TRUE(Has(run.err, "lumacut-convert: " + c.file.toStdString() + " " + c.what))
          << name << ": " << run.err;
      // Exactly one line break means one line of message: the file is at fault here, not the
      // command line, so no usage text follows.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  // Checked after all the runs, since the --output case of either file could have left an empty or
  // partial result behind.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

// An output opened for writing is emptied, so a job written over its own input would destroy the
// source. Comparing the two paths as text is not enough: the link has another name but leads to
// the same program.
TEST_F(ConvertTool, TheOutputIsNeverTheInputItself) {
  const QString program = Write("job.gcode", kProgram);
  const QString link = QString::fromStdString(dir.File("link.gcode"));
  ASSERT_TRUE(QFile::link(program, link));
  for (const QString& input : {plot, program}) {
    const std::string before = test::ReadFileBytes(input.toStdString());
    for (const QString& output : {input, link}) {
      // The link leads to the program, so for the plot it is a different file and not a case of
      // this rule.
      if (output == link && input != program) continue;
      const test::ToolRun run = test::RunConvert({input, "--output", output});
      EXPECT_EQ(run.exit_code, 2) << output.toStdString();
      EXPECT_TRUE(Has(run.err, "itself")) << run.err;
      // The exit code alone would not show a file emptied before the refusal, so the bytes are
      // compared after every run.
      EXPECT_EQ(test::ReadFileBytes(input.toStdString()), before);
    }
  }
}

TEST_F(ConvertTool, TakesOnlyPlainNumbersWithinTheControlsRanges) {
  // Three kinds of value are refused: spellings that common number parsers accept (nan, inf,
  // hexadecimal, exponents, a leading space), text that is not a whole number (two points, a lone
  // sign, nothing at all), and plain numbers just outside the range, such as 1501 for a feed that
  // may reach 1500 or 100.01 for a percentage.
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
    // This option is refused outright unless the raster mode suits it. The companions make the
    // combination valid, so that the value is the one thing left to complain about; --threshold
    // below needs the same.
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
  // The accepted edges: both ends of the speed range, a leading plus, and a point with no digits
  // after or before it. Power is a percentage and S counts tenths of it, so +12.5 gives S125 and
  // .5 gives S5.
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
    // Just the beginning is compared, so a case need list no more lines than its options affect.
    EXPECT_EQ(run.out.substr(0, c.start.size()), c.start) << c.args.join(' ').toStdString();
  }
}

TEST_F(ConvertTool, ReadsNumbersAlikeInEveryLocale) {
  // The converter takes its locale from the environment, where a decimal comma is common.
  const QByteArray saved = qgetenv("LC_ALL");
  // The variable is set for this whole process, so it has to be put back after the two runs or
  // later tests would run under it as well.
  qputenv("LC_ALL", "de_DE.UTF-8");
  const test::ToolRun point = test::RunConvert({plot, "--power", "12.5"});
  const test::ToolRun comma = test::RunConvert({plot, "--power", "12,5"});
  // A null array means the variable was not set at all, which differs from set but empty, so it is
  // removed in that case instead of being written back as an empty value.
  saved.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", saved);
  EXPECT_EQ(point.exit_code, 0) << point.err;
  const std::string start = "S0\nG0 X001.000 Y001.000 F800\nS125\n";
  EXPECT_EQ(point.out.substr(0, start.size()), start);
  // The comma stays refused even where the locale writes decimals that way; otherwise the same
  // command line would mean different things on different machines.
  EXPECT_EQ(comma.exit_code, 2);
}

TEST_F(ConvertTool, OptionsThatDoNothingTogetherAreRefused) {
  // Each row holds an option that the others leave without effect. For example, --buffered
  // describes how an estimate is timed and none is asked for, and --threshold needs the raster
  // mode of that name. All of this can be told from the options, whatever the input holds.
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
    // Unlike a refused file, a refused combination brings the usage text, because the command line
    // itself has to change.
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
  // An option is named in the warning when it has no effect on this kind of input. So --feed is
  // missing from the plot's list, since it does set the plot's speed, but stands in the program's
  // list, whose F words are already written.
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
    // The whole of standard error is compared, so an empty `warning` demands complete silence.
    // These are warnings and not refusals: the exit code is 0 and the job is still written.
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "lumacut-convert: " + c.warning)
        << c.args.join(' ').toStdString();
  }
}

// A plot of two pens, and a drawing of two colours (a red square holding a blue one).
constexpr char kTwoPens[] = "IN;SP1;PU40,40;PD80,40;SP2;PU400,400;PD800,400;";
// The page is 100 mm wide and the viewBox 100 units, so one unit is one millimetre: the outer
// square spans 10 to 50 and the inner one 20 to 30. The word "blue" occurs once, which a test
// below relies on when it recolours the inner square.
constexpr char kTwoColours[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
    "viewBox=\"0 0 100 100\"><rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" fill=\"none\" "
    "stroke=\"red\"/><rect x=\"20\" y=\"20\" width=\"10\" height=\"10\" fill=\"none\" "
    "stroke=\"blue\"/></svg>";

// The search goes on one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(ConvertTool, APlotWhoseLayersNobodyChangedBurnsAsBefore) {
  const QString pens = Write("pens.plt", kTwoPens);
  LineList gcode, stored, log;
  NullSurface surface;
  NullProgress progress;
  // The reference is the importer's own conversion of the same file with default speeds and no
  // layer settings. BeginOpenHpgl comes first, then the load fills `gcode`.
  JobImporter importer(gcode, stored, log, surface, progress, [] { return JobSpeeds{}; });
  importer.BeginOpenHpgl();
  std::string error;
  ASSERT_TRUE(importer.LoadHpglFile(pens.toStdString(), error)) << error;
  // Naming the plot's default explicitly must not send it down another path: with --cut-order off
  // the lines are the same as with no option.
  for (const QStringList& extra : {QStringList{}, QStringList{"--cut-order", "off"}}) {
    const test::ToolRun run = test::RunConvert(QStringList{pens} + extra);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, gcode.JoinedText());
    EXPECT_EQ(run.err, "");  // no travel: the plot is not ordered
  }
}

TEST_F(ConvertTool, LayerAndPlacementOptionsChangeTheirLayersLines) {
  const QString pens = Write("pens.plt", kTwoPens);
  // The burn of the first pen at the default settings. Its presence in the first case shows that
  // an option for layer 2 leaves layer 1 alone.
  const std::string pen1 = "S50\nG1 X002.000 Y001.000 F500\n";
  // The two lines run from (1, 1) to (2, 1) and from (10, 10) to (20, 10), bounds of 19 x 9 mm.
  // Mirroring keeps those bounds, so x becomes 21 - x and 1 turns into 20. Rotating by 90 takes
  // (2, 1) to (-1, 2), and moving the new lower left corner to zero gives (9, 1). Scaling by 1,2
  // about the centre (10.5, 5.5) takes (2, 1) to (-8.5, -9).
  const struct {
    QStringList args;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  } cases[] = {
      // Two pens, two layers with their own speeds and powers.
      {{"--layer", "2:speed=300,power=80"}, {pen1, "S800\nG1 X020.000 Y010.000 F300\n"}, {}},
      {{"--layer", "1:mode=off"}, {"X020.000"}, {"X002.000"}},
      {{"--layer", "2:passes=2", "--layer", "1:air=on"}, {"M8\n", "M9\n"}, {}},
      {{"--move", "5,0"}, {"G1 X007.000 Y001.000"}, {}},
      {{"--mirror", "x"}, {"G0 X020.000 Y001.000", "G1 X019.000 Y001.000"}, {}},
      {{"--rotate", "90", "--origin", "lower-left"},
       {"G0 X009.000 Y000.000", "G1 X009.000 Y001.000", "G1 X000.000 Y019.000"},
       {}},
      {{"--scale", "2", "--origin", "lower-left"},
       {"G1 X002.000 Y000.000", "G1 X038.000 Y018.000"},
       {}},
      {{"--scale", "1,2", "--origin", "centre"},
       {"G1 X-008.500 Y-009.000", "G1 X009.500 Y009.000"},
       {}},
  };
  for (const auto& c : cases) {
    const test::ToolRun run = test::RunConvert(QStringList{pens} + c.args);
    const std::string name = c.args.join(' ').toStdString();
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    for (const std::string& part : c.has) EXPECT_TRUE(Has(run.out, part)) << name << ": " << part;
    for (const std::string& part : c.lacks)
      EXPECT_FALSE(Has(run.out, part)) << name << ": " << part;
  }
  // Two passes burn the second pen's line twice, so its end point has to appear twice; finding it
  // once would not tell two passes from one.
  EXPECT_EQ(Count(test::RunConvert({pens, "--layer", "2:passes=2"}).out, "G1 X020.000 Y010.000"),
            2u);
  // The cut order says the travel it saved.
  EXPECT_TRUE(Has(test::RunConvert({pens, "--cut-order", "on"}).err, "Travel "));

  // The list takes the place of the job on standard output, one line a layer with tabs between the
  // fields. The power is shown in percent: 5% is the S50 of the burnt lines.
  const test::ToolRun listed = test::RunConvert({pens, "--list-layers"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "1\t#000000\tPen 1\tline\tspeed 500\tpower 5%\tpasses 1\n"
            "2\t#FF0000\tPen 2\tline\tspeed 500\tpower 5%\tpasses 1\n");
  // Fills come first; a layer keeps its number when its mode changes.
  const QString drawing = Write("sign.svg", kTwoColours);
  // --feed sets the speed of both layers, and --layer then changes just the fields it names, so
  // the second layer keeps 300. It is still listed second, although as a fill it burns first.
  const test::ToolRun changed =
      test::RunConvert({drawing, "--feed", "300", "--layer",
                        "2:mode=fill,power=12.5,passes=3,air=on", "--list-layers"});
  EXPECT_EQ(changed.exit_code, 0) << changed.err;
  EXPECT_EQ(changed.out,
            "1\t#FF0000\t#FF0000\tline\tspeed 300\tpower 5%\tpasses 1\n"
            "2\t#0000FF\t#0000FF\tfill\tspeed 300\tpower 12.5%\tpasses 3\tair\n");
  // A drawing's cuts are ordered: the inner square of a colour first.
  std::string one_colour = kTwoColours;
  // With both squares red they share one layer, and the order within that layer can be seen.
  one_colour.replace(one_colour.find("blue"), 4, "red");
  const test::ToolRun ordered = test::RunConvert({Write("one.svg", one_colour)});
  EXPECT_EQ(ordered.exit_code, 0) << ordered.err;
  // The file draws the outer square first, so meeting the inner square's X020.000 before the outer
  // one's X010.000 shows that the cuts were reordered.
  EXPECT_LT(ordered.out.find("X020.000"), ordered.out.find("X010.000")) << ordered.out;
  EXPECT_TRUE(Has(ordered.err, "Travel ")) << ordered.err;
}

TEST_F(ConvertTool, RefusesLayerAndPlacementValuesOutsideTheirRanges) {
  const QString pens = Write("pens.plt", kTwoPens);
  // The layer rows cover the number, the missing or empty settings, and each key with a value
  // outside its range or of the wrong kind; an unknown key such as "colour" is refused too. The
  // placement rows cover the wrong count of numbers, values that are not finite, and scales of
  // zero or less.
  const struct {
    const char* option;
    const char* value;
  } bad[] = {
      {"--layer", "0:mode=line"},
      {"--layer", "1"},
      {"--layer", "1:"},
      {"--layer", "x:mode=line"},
      {"--layer", "1:mode=dots"},
      {"--layer", "1:speed=1501"},
      {"--layer", "1:speed=1e3"},
      {"--layer", "1:power=101"},
      {"--layer", "1:power=nan"},
      {"--layer", "1:passes=0"},
      {"--layer", "1:passes=1.5"},
      {"--layer", "1:air=yes"},
      {"--layer", "1:colour=red"},
      {"--layer", "1:speed"},
      {"--fill-interval", "0.001"},
      {"--fill-interval", "nan"},
      {"--fill-angle", "361"},
      {"--cut-order", "yes"},
      {"--move", "1"},
      {"--move", "1,2,3"},
      {"--move", "1,inf"},
      {"--move", "100001,0"},
      {"--scale", "0"},
      {"--scale", "-1"},
      {"--scale", "1,2,3"},
      {"--scale", "1,"},
      {"--rotate", "400"},
      {"--mirror", "z"},
      {"--origin", "head"},
  };
  for (const auto& c : bad) {
    const test::ToolRun run = test::RunConvert({pens, c.option, c.value});
    EXPECT_EQ(run.exit_code, 2) << c.option << " '" << c.value << "'";
    EXPECT_EQ(run.out, "");
    // The message repeats the value as typed, so with several --layer options the user can tell
    // which one is meant.
    EXPECT_TRUE(Has(run.err, std::string("bad value for ") + c.option + ": " + c.value)) << run.err;
  }
  // "3:mode=off" is well formed, so it passes the check of values; that there is no third layer
  // shows when the plot's two pens are counted, hence the different message.
  const test::ToolRun missing = test::RunConvert({pens, "--layer", "3:mode=off"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(Has(missing.err, "--layer 3: the job has 2 layers")) << missing.err;
  // Layers and placement mean nothing to a G-code program: said, not dropped.
  const test::ToolRun program = test::RunConvert({Write("job.nc", kProgram), "--move", "1,1"});
  EXPECT_EQ(program.exit_code, 0);
  EXPECT_TRUE(Has(program.err, "ignored: --move")) << program.err;
}

// The lines the window makes of a material test with these options.
std::string MaterialTestText(const MaterialTestOptions& options, GcodeForm form) {
  // The travel lines go to `log` and are dropped here. The tool sends them to standard error, so
  // the returned text can be compared with its output file as a whole.
  DrawingJob job;
  job.layers = MaterialTestLayers(options);
  LineList gcode;
  NullSurface surface;
  std::vector<std::string> log;
  WriteDrawingJob(job, form, {}, gcode, surface, log);
  return gcode.JoinedText();
}

TEST_F(ConvertTool, MakesTheMaterialTestWithoutAFile) {
  // Each field mirrors one option of the second case below, and the two must be changed together.
  // The speeds are travel 700, feed 400 and power as an S value: 8 percent gives 80.
  MaterialTestOptions chosen;
  chosen.min_feed_rate = 200;
  chosen.max_feed_rate = 1000;
  chosen.speed_steps = 3;
  chosen.min_power_percent = 15;
  chosen.max_power_percent = 55.5;
  chosen.power_steps = 2;
  chosen.square_mm = 5;
  chosen.square_mode = LayerMode::kLine;
  chosen.speeds = {700, 400, 80};
  // The first case gives no options, so it ties the tool's defaults to those of a plain
  // MaterialTestOptions.
  const struct {
    QStringList args;
    MaterialTestOptions options;
    GcodeForm form;
  } cases[] = {
      {{}, {}, GcodeForm::kPowerOwnLine},
      {{"--test-speed-min", "200", "--test-speed-max", "1000", "--test-speed-steps", "3",
        "--test-power-min", "15",  "--test-power-max", "55.5", "--test-power-steps", "2",
        "--test-size",      "5",   "--test-mode",      "line", "--travel",           "700",
        "--feed",           "400", "--power",          "8",    "--laser-mode"},
       chosen,
       GcodeForm::kLaserMode},
  };
  for (const auto& c : cases) {
    // Both cases write to the same name, so the second also has to replace the file the first one
    // left.
    const std::string out = dir.File("test.nc");
    const test::ToolRun run = test::RunConvert(
        QStringList{"--material-test", "--output", QString::fromStdString(out)} + c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(test::ReadFileBytes(out), MaterialTestText(c.options, c.form))
        << c.args.join(' ').toStdString();
    EXPECT_TRUE(Has(run.err, "Travel ")) << run.err;
  }
  // Its layers change as any job's do: the labels are the first.
  const test::ToolRun listed =
      test::RunConvert({"--material-test", "--test-speed-steps", "2", "--test-power-steps", "3",
                        "--layer", "1:speed=900,power=30", "--list-layers"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // One layer for the labels and one for each pair of speed and power: 1 + 2 * 3 = 7 lines.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1 + 2 * 3) << listed.out;
  EXPECT_TRUE(Has(listed.out, "1\t#0000FF\tLabels\tline\tspeed 900\tpower 30%")) << listed.out;
  // The square of the highest speed and power, named after its own settings. The change to layer 1
  // must not reach it.
  EXPECT_TRUE(Has(listed.out, "\tF1500 S100%\tfill\tspeed 1500\tpower 100%")) << listed.out;
  // A bitmap option has nothing to act on here, so it is warned about while the estimate is still
  // given.
  const test::ToolRun bitmap = test::RunConvert({"--material-test", "--invert", "--estimate"});
  EXPECT_EQ(bitmap.exit_code, 0) << bitmap.err;
  EXPECT_TRUE(Has(bitmap.out, "Estimated ")) << bitmap.out;
  EXPECT_TRUE(Has(bitmap.err, "ignored: --invert")) << bitmap.err;
}

TEST_F(ConvertTool, RefusesMaterialTestValuesItCannotTake) {
  // The rows cover a test option without --material-test or a file beside it, values outside their
  // ranges, and pairs that contradict each other. A pair is checked against the default too:
  // --test-power-max 10 alone fails because the minimum stays at 20. In the last row one speed and
  // two powers make two squares, with the labels three layers, so there is no ninth.
  const struct {
    QStringList args;
    const char* said;
  } bad[] = {
      {{"--material-test", plot}, "it takes no FILE"},
      {{plot, "--test-size", "5"}, "--test-size belongs to --material-test"},
      {{plot, "--test-mode", "line"}, "--test-mode belongs to --material-test"},
      {{"--material-test", "--test-speed-min", "0"}, "bad value for --test-speed-min: 0"},
      {{"--material-test", "--test-speed-max", "1501"}, "bad value for --test-speed-max: 1501"},
      {{"--material-test", "--test-speed-steps", "0"}, "bad value for --test-speed-steps: 0"},
      {{"--material-test", "--test-power-steps", "2.5"}, "bad value for --test-power-steps: 2.5"},
      {{"--material-test", "--test-power-max", "nan"}, "bad value for --test-power-max: nan"},
      {{"--material-test", "--test-power-min", "-1"}, "bad value for --test-power-min: -1"},
      {{"--material-test", "--test-size", "0.5"}, "bad value for --test-size: 0.5"},
      {{"--material-test", "--test-mode", "off"}, "bad value for --test-mode: off"},
      {{"--material-test", "--test-speed-min", "900", "--test-speed-max", "300"},
       "--test-speed-min (900) is above --test-speed-max (300)"},
      {{"--material-test", "--test-power-max", "10"},
       "--test-power-min (20) is above --test-power-max (10)"},
      {{"--material-test", "--layer", "9:mode=off", "--test-speed-steps", "1", "--test-power-steps",
        "2"},
       "--layer 9: the job has 3 layers"},
  };
  const std::string out = dir.File("test.nc");
  for (const auto& c : bad) {
    // An output is named in every row, so the check after the loop can show that no refusal left a
    // file.
    const test::ToolRun run =
        test::RunConvert(c.args + QStringList{"--output", QString::fromStdString(out)});
    EXPECT_EQ(run.exit_code, 2) << c.args.join(' ').toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, c.said)) << run.err;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

// Adds the two-colour drawing and a project made from it to the directory and plot of the base
// class. SignProject builds the project in memory and WriteProject stores it, so a test can change
// the fields in between.
class ConvertProject : public ConvertTool {
 protected:
  // A project of the two-colour drawing: the red layer cut twice at 300, the blue one off, moved.
  Project SignProject(bool with_copy) {
    Project project;
    project.source_path = drawing.toStdString();
    // Without the copy the project knows its source by path alone and depends on that file still
    // being there.
    if (with_copy) project.source_copy = kTwoColours;
    project.speeds.feed_rate = 400;
    project.placement.offset_x_mm = 5;
    project.placement.origin = JobOrigin::kLowerLeft;
    LayerSettings red;
    // The layer starts from the project's travel and power and replaces the feed: 300 here wins
    // over the project's 400.
    red.speeds = project.speeds;
    red.speeds.feed_rate = 300;
    red.passes = 2;
    // Blue keeps the feed and passes copied from red, but they have no effect while the layer is
    // off, which is why the matching options leave them out.
    LayerSettings blue = red;
    blue.mode = LayerMode::kOff;
    project.layers = {{"#FF0000", 0xFF0000, red}, {"#0000FF", 0x0000FF, blue}};
    return project;
  }
  // The default name is the same for every call, so a second project overwrites the first; give
  // another name when both are needed.
  QString WriteProject(const Project& project, const std::string& name = "sign.lumacut") {
    const QByteArray text = ProjectText(project);
    return Write(name, text.toStdString());
  }
  const QString drawing = Write("sign.svg", kTwoColours);
  // The same job as SignProject's, spelled as options. The tests compare the two outputs in full,
  // so a change to one needs the same change in the other.
  const QStringList same_by_options{"--feed",   "400",        "--layer", "1:speed=300,passes=2",
                                    "--layer",  "2:mode=off", "--move",  "5,0",
                                    "--origin", "lower-left"};
};

TEST_F(ConvertProject, GivesTheLinesOfTheSameOptionsOnTheCommandLine) {
  const test::ToolRun by_options = test::RunConvert(QStringList{drawing} + same_by_options);
  ASSERT_EQ(by_options.exit_code, 0) << by_options.err;
  // The drawing still exists here, so the project has to give the same lines whether or not it
  // carries a copy.
  for (const bool with_copy : {true, false}) {
    const QString project = WriteProject(SignProject(with_copy));
    const test::ToolRun run = test::RunConvert({project});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, by_options.out) << with_copy;
    EXPECT_EQ(Count(run.out, "F300"), 8u) << run.out;  // four sides, twice
  }
  // The command line wins over the project.
  const QString project = WriteProject(SignProject(true));
  // The later --layer adds to the earlier settings of layer 1: power 50 gives S500 while its feed
  // of 300 and two passes remain. --move 0,0 replaces the project's shift of 5 mm.
  const QStringList over{"--layer", "1:power=50", "--move", "0,0", "--laser-mode"};
  const test::ToolRun overridden = test::RunConvert(QStringList{project} + over);
  const test::ToolRun same = test::RunConvert(QStringList{drawing} + same_by_options + over);
  EXPECT_EQ(overridden.exit_code, 0) << overridden.err;
  EXPECT_EQ(overridden.out, same.out);
  EXPECT_TRUE(Has(overridden.out, "S500")) << overridden.out;

  // The job never takes the place of the source it is made from.
  const std::string source_before = test::ReadFileBytes(drawing.toStdString());
  // The input named on the command line is the project, so comparing the output with that alone
  // would miss this: the file at risk is the drawing the project points to.
  const test::ToolRun over_source = test::RunConvert({project, "--output", drawing});
  EXPECT_EQ(over_source.exit_code, 2);
  EXPECT_TRUE(Has(over_source.err, "itself")) << over_source.err;
  EXPECT_EQ(test::ReadFileBytes(drawing.toStdString()), source_before);

  // The copy stands in for a source that is gone; the project may be named anything.
  const QString kept = WriteProject(SignProject(true), "kept.json");
  // This has to come last, since the runs above read the drawing. `by_options` was filled before
  // and still serves as the reference.
  ASSERT_TRUE(QFile::remove(drawing));
  const test::ToolRun from_copy = test::RunConvert({kept});
  EXPECT_EQ(from_copy.exit_code, 0) << from_copy.err;
  EXPECT_EQ(from_copy.out, by_options.out);
}

TEST_F(ConvertProject, APlotProjectBurnsAsThePlotUntilItsLayersChange) {
  const QString pens = Write("pens.plt", kTwoPens);
  Project project;
  project.source_path = pens.toStdString();
  project.source_copy = kTwoPens;
  project.speeds.feed_rate = 300;
  // With no layers stored, the plot takes the plain path and gives the lines of the plot itself at
  // the project's feed.
  const test::ToolRun plain = test::RunConvert({WriteProject(project)});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, test::RunConvert({pens, "--feed", "300"}).out);
  LayerSettings second;
  second.speeds = project.speeds;
  second.speeds.laser_power_s = 800;
  // The first pen takes everything from the second but the speeds, which go back to the project's.
  // The two then differ in power alone, S800 against the default, as with 2:power=80 on the
  // command line.
  LayerSettings first = second;
  first.speeds = project.speeds;
  project.layers = {{"Pen 1", PenColour(1), first}, {"Pen 2", PenColour(2), second}};
  const test::ToolRun layered = test::RunConvert({WriteProject(project)});
  EXPECT_EQ(layered.exit_code, 0) << layered.err;
  EXPECT_EQ(layered.out, test::RunConvert({pens, "--feed", "300", "--layer", "2:power=80"}).out);
}

TEST_F(ConvertProject, ALostOrDamagedProjectIsRefused) {
  const QString lost = WriteProject(SignProject(false), "lost.lumacut");
  ASSERT_TRUE(QFile::remove(drawing));
  // This project does hold a copy of its source, so although the drawing is gone by now, the
  // cut-off text is the reason it is refused.
  const std::string damaged = ProjectText(SignProject(true)).toStdString();
  const struct {
    QString file;
    std::string message;
  } cases[] = {
      {lost, "cannot be read and the project holds no copy of it"},
      {Write("damaged.lumacut", damaged.substr(0, damaged.size() / 2)),
       "The project file is damaged"},
  };
  for (const auto& c : cases) {
    const test::ToolRun run = test::RunConvert({c.file});
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
  }
}

TEST_F(ConvertTool, PrintsThePageOfAPlotFileAndReportsFailures) {
  // PD with two pairs gives two burns, to (11, 2) and (11, 12) mm, and the next PD repeats the
  // second point. PU and PD without coordinates act where the head stands.
  const QString page = QString::fromStdString(
      dir.Write("page.plt", "IN;SP1;PU40,80;\nPD440,80,440,480;PD440,480;\nPU;PA0,0;PD;\n"));
  test::ToolRun run = test::RunConvert({page});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Nothing is merged: the repeated point gives a second G1 to the same place, the bare PU a
  // travel of no length, and the closing PD a burn at zero.
  EXPECT_EQ(run.out,
            "S0\nG0 X001.000 Y002.000 F800\nS50\nG1 X011.000 Y002.000 F500\n"
            "G1 X011.000 Y012.000 F500\nG1 X011.000 Y012.000 F500\nS0\n"
            "G0 X011.000 Y012.000 F800\nS0\nG0 X000.000 Y000.000 F800\nS50\n"
            "G1 X000.000 Y000.000 F500\n");
  run = test::RunConvert({"--feed", "300", "--travel", "1200", "--power", "12.5", page});
  // 45 is the length of the expected text, which stops in the middle of a coordinate; the two must
  // change together. The options stand before the file here, so their place does not matter.
  EXPECT_EQ(run.out.substr(0, 45), "S0\nG0 X001.000 Y002.000 F1200\nS125\nG1 X011.00");

  run = test::RunConvert({QString::fromStdString(dir.File("absent.plt"))});
  // A plot that does not exist ends with 1, unlike the 2 of content or options that are refused,
  // so a script can tell the two apart.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // An option without its value, an unknown option, a value that is no number, and no input at
  // all: each is a mistake in the command line and brings the usage text.
  for (const QStringList& bad : {QStringList{page, "--feed"}, QStringList{page, "--speed", "3"},
                                 QStringList{page, "--power", "x"}, QStringList{}}) {
    run = test::RunConvert(bad);
    EXPECT_EQ(run.exit_code, 2) << bad.join(' ').toStdString();
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace lumacut
