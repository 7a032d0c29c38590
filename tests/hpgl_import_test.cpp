#include "import/hpgl_import.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <clocale>

#include "canvas_importer.h"
#include "import/hpgl_tokens.h"
#include "import/job_importer.h"
#include "test_support.h"
#include "tests/doubles/displays.h"
#include "tests/doubles/window_side.h"
#include "view/machine_canvas.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

using test::CanvasImporter;
using test::ExpectAlike;
using test::RecordingProgress;
using test::RecordingSurface;

struct Converted {
  Lines gcode;
  std::vector<std::string> strokes;
};

Converted ConvertOnce(HpglConverter& converter, std::string_view command) {
  LineList gcode;
  RecordingSurface surface;
  std::string error;
  EXPECT_TRUE(converter.ConvertHpglCommand(command, 1.0, JobSpeeds{}, gcode, surface, error))
      << error;
  return {gcode.ToVector(), surface.strokes};
}

TEST(HpglTokens, TokenReaderTakesWordsAndNumbers) {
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
    double value = -1;
    std::string_view word;
    EXPECT_EQ(ReadPlotToken(c.command, cursor, value, word), c.kind) << c.command;
    EXPECT_EQ(value, c.value) << c.command;
    EXPECT_EQ(word, c.word) << c.command;
    EXPECT_EQ(cursor, c.cursor_after) << c.command;
  }
}

TEST(HpglImport, WorkedExampleCommandByCommand) {
  // The three-line plot file, split into its eight commands, at program start with the default
  // speeds and power. Every pair of a list is used, and PA after PU travels with the beam off.
  LineList commands;
  SplitHpglCommands("IN;SP1;PU40,80;\r\nPD440,80,440,480;PD440,480;\r\nPU;PA0,0;PD;\r\n", commands);
  ASSERT_EQ(commands.Count(), 8u);
  struct Step {
    const char* command;
    Lines lines;
    std::vector<std::string> strokes;
  } steps[] = {
      {"IN;", {}, {}},
      {"SP1;", {}, {}},
      {"PU40,80;", {"S0", "G0 X001.000 Y002.000 F800"}, {"move 3,624"}},
      {"PD440,80,440,480;",
       {"S50", "G1 X011.000 Y002.000 F500", "G1 X011.000 Y012.000 F500"},
       {"line 33,624", "line 33,594"}},
      {"PD440,480;", {"G1 X011.000 Y012.000 F500"}, {"line 33,594"}},
      {"PU;", {"S0", "G0 X011.000 Y012.000 F800"}, {"move 33,594"}},
      {"PA0,0;", {"S0", "G0 X000.000 Y000.000 F800"}, {"move 0,630"}},
      {"PD;", {"S50", "G1 X000.000 Y000.000 F500"}, {"line 0,630"}},
  };
  HpglConverter converter;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_EQ(commands.At(i), steps[i].command);
    Converted out = ConvertOnce(converter, commands.At(i));
    EXPECT_EQ(out.gcode, steps[i].lines) << steps[i].command;
    EXPECT_EQ(out.strokes, steps[i].strokes) << steps[i].command;
  }
}

TEST(HpglImport, CommandsAtProgramStart) {
  struct Case {
    const char* commands;
    Lines lines;
  } cases[] = {
      {"PD10,20,30,40;", {"S50", "G1 X000.250 Y000.500 F500", "G1 X000.750 Y001.000 F500"}},
      {"PD10,20,30;", {"S50", "G1 X000.250 Y000.500 F500"}},  // dangling number ignored
      {"PD10,10PD20,20;", {"S50", "G1 X000.250 Y000.250 F500", "G1 X000.500 Y000.500 F500"}},
      {"PD10,20PU5,5;", {"S50", "G1 X000.250 Y000.500 F500", "S0", "G0 X000.125 Y000.125 F800"}},
      {"PA10,10PD20,20;", {"S0", "G0 X000.250 Y000.250 F800", "S50", "G1 X000.500 Y000.500 F500"}},
      {"PU;", {"S0", "G0 X000.000 Y000.000 F800"}},
      {"PA100,200;PD;", {"S0", "G0 X002.500 Y005.000 F800", "S50", "G1 X002.500 Y005.000 F500"}},
      {"PA;", {}},
      {"PU10.5,0;", {"S0", "G0 X000.250 Y000.000 F800"}},
      {"PU11.5,0;", {"S0", "G0 X000.300 Y000.000 F800"}},
      {"PU-40,0;", {"S0", "G0 X-001.000 Y000.000 F800"}},
      {"PU40000,0;", {"S0", "G0 X1000.000 Y000.000 F800"}},
      {"PU1.2.3,5;", {"S0", "G0 X000.000 Y000.125 F800"}},
      {"PUX,5;", {"S0", "G0 X000.000 Y000.000 F800"}},
      {" PU40,40;", {}},  // a command beginning with a blank produces nothing
      {"pu0,0;", {}},     // lower case is not HPGL here
      {"LT2,4;PU40,0;", {"S0", "G0 X001.000 Y000.000 F800"}},  // numbers after LT skipped
      {"12,13PU40,0;", {"S0", "G0 X001.000 Y000.000 F800"}},   // number at the start skipped
      {"PD40,0,PU80,0;", {"S50", "G1 X001.000 Y000.000 F500", "S0", "G0 X002.000 Y000.000 F800"}},
      {"PD10,10;LT;PA20,20;PD30,30;",  // PA and LT inside a run of PD keep burning
       {"S50", "G1 X000.250 Y000.250 F500", "G1 X000.500 Y000.500 F500",
        "G1 X000.750 Y000.750 F500"}},
      {"XY1,2;PD;", {"S50", "G1 X000.000 Y000.000 F500"}},  // unknown mnemonic skips its command
      // The last command keeps its stroke without its ";".
      {"PU0,0;PD400,400,800,0",
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X010.000 Y010.000 F500",
        "G1 X020.000 Y000.000 F500"}},
      // SP and IN take only a number, so a mnemonic right after them runs.
      {"SPPU40,80;", {"S0", "G0 X001.000 Y002.000 F800"}},
      {"INPU40,80;", {"S0", "G0 X001.000 Y002.000 F800"}},
      {"SP2PU40,80;", {"S0", "G0 X001.000 Y002.000 F800"}},
      {"IN1,2PU40,80;", {"S0", "G0 X001.000 Y002.000 F800"}},
      {"IN1PU40,80;", {"S0", "G0 X001.000 Y002.000 F800"}},
  };
  for (const Case& c : cases) {
    LineList commands, gcode;
    SplitHpglCommands(c.commands, commands);
    HpglConverter converter;
    NullSurface surface;
    std::string error;
    EXPECT_TRUE(converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error));
    EXPECT_EQ(gcode.ToVector(), c.lines) << c.commands;
  }
}

TEST(HpglImport, ReadingDropsControlCharactersAndStopsAtCtrlZ) {
  struct Case {
    std::string bytes;
    Lines commands;
  } cases[] = {
      {"PU0,0", {"PU0,0;"}},                             // the last command needs no ";"
      {"PD100,\r\n200;", {"PD100,200;"}},                // one command over two lines
      {"PD1\t00,200;", {"PD100,200;"}},                  // tab vanishes
      {"PU1,1;PD2,2;\x1aPU3,3;", {"PU1,1;", "PD2,2;"}},  // Ctrl-Z ends the file
      {"PU1,1;PD2\r\n,2\x1aPU3,3;", {"PU1,1;", "PD2,2;"}},
      {"IN; SP1;tail", {"IN;", " SP1;", "tail;"}},  // blanks stay
      {"PU1,1;\r\n \t \r\n", {"PU1,1;"}},           // blanks after the last ";" are no command
      {"", {}},
  };
  for (const Case& c : cases) {
    LineList commands;
    SplitHpglCommands(c.bytes, commands);
    EXPECT_EQ(commands.ToVector(), c.commands) << c.bytes;
  }
}

TEST(HpglImport, OutOfRangeValueStopsTheConversionAndKeepsEarlierLines) {
  for (const char* bad :
       {"PU99999999999999999999,0;", "SP1000000000000000000000;", "PD0,-9300000000000000000;"}) {
    LineList commands, gcode;
    SplitHpglCommands(std::string("PU40,0;") + bad + "PU80,0;", commands);
    HpglConverter converter;
    NullSurface surface;
    std::string error;
    EXPECT_FALSE(converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(gcode.At(0), "S0");
    EXPECT_EQ(gcode.At(1), "G0 X001.000 Y000.000 F800");
    for (std::size_t i = 0; i < gcode.Count(); ++i)
      EXPECT_NE(gcode.At(i), "G0 X002.000 Y000.000 F800");
  }
}

class JobImporterTest : public ::testing::Test {
 protected:
  LineList gcode, stored, log;
  RecordingSurface surface;
  NullProgress progress;
  JobSpeeds speeds;
  JobImporter importer{gcode, stored, log, surface, progress, [this] { return speeds; }};
  test::TempDir dir;
};

TEST_F(JobImporterTest, OpenHpglFillsBothListsAndRebuildCarriesThePenState) {
  std::string path = dir.Write("job.plt", "PD10,10;PD20,20;");
  std::string error;
  importer.BeginOpenHpgl();
  EXPECT_EQ(importer.JobKind(), kJobNone);
  ASSERT_TRUE(importer.LoadHpglFile(path, error)) << error;
  EXPECT_EQ(importer.JobKind(), kJobHpgl);
  EXPECT_EQ(stored.ToVector(), (Lines{"PD10,10;", "PD20,20;"}));
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S50", "G1 X000.250 Y000.250 F500", "G1 X000.500 Y000.500 F500"}));
  // The last command converted was a PD, so the rebuilt run needs no new power line; the new
  // speeds and power apply.
  speeds.feed_rate = 700;
  ASSERT_TRUE(importer.Regenerate(error));
  EXPECT_EQ(gcode.ToVector(), (Lines{"G1 X000.250 Y000.250 F700", "G1 X000.500 Y000.500 F700"}));
}

TEST_F(JobImporterTest, LastCommandWithoutItsSemicolonKeepsItsStrokeInTheWindowAndTheTool) {
  const std::string path = dir.Write("open.plt", "PU0,0;\r\nPD400,400,800,0");
  std::string error;
  importer.BeginOpenHpgl();
  ASSERT_TRUE(importer.LoadHpglFile(path, error)) << error;
  EXPECT_EQ(stored.ToVector(), (Lines{"PU0,0;", "PD400,400,800,0;"}));
  EXPECT_EQ(gcode.Last(), "G1 X020.000 Y000.000 F500");
  EXPECT_EQ(surface.strokes.back(), "line 60,630");

  test::ToolRun run = test::RunConvert({QString::fromStdString(path)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "S0\nG0 X000.000 Y000.000 F800\nS50\nG1 X010.000 Y010.000 F500\n"
            "G1 X020.000 Y000.000 F500\n");
}

TEST_F(JobImporterTest, MissingFileLoadsNothingAndUnreadableFileReportsAndEmpties) {
  std::string error;
  importer.BeginOpenHpgl();
  EXPECT_TRUE(importer.LoadHpglFile(dir.File("absent.plt"), error));
  EXPECT_EQ(importer.JobKind(), kJobHpgl);
  EXPECT_TRUE(gcode.Empty());

  importer.BeginOpenHpgl();
  EXPECT_FALSE(importer.LoadHpglFile(dir.path(), error));  // a folder cannot be read as a file
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(importer.JobKind(), kJobNone);
  EXPECT_TRUE(gcode.Empty());
  EXPECT_TRUE(stored.Empty());
}

TEST_F(JobImporterTest, OutOfRangeLeavesJobKindZeroButKeepsCommandsAndEarlierLines) {
  std::string path = dir.Write("big.plt", "PU40,0;PU99999999999999999999,0;");
  std::string error;
  importer.BeginOpenHpgl();
  EXPECT_FALSE(importer.LoadHpglFile(path, error));
  EXPECT_EQ(importer.JobKind(), kJobNone);
  EXPECT_EQ(stored.Count(), 2u);
  EXPECT_EQ(gcode.ToVector(), (Lines{"S0", "G0 X001.000 Y000.000 F800"}));
}

TEST(HpglImportSlices, ALongConversionShowsProgressAndFoldsTheRequestsThatArriveMeanwhile) {
  // Long enough to take several slices of about 10 ms on any machine.
  std::string plot;
  for (int i = 0; i < 100000; ++i) plot += "PU0,0;PD40,40,80,80;\n";
  test::TempDir dir;
  const std::string path = dir.Write("long.plt", plot);
  LineList gcode, stored, log;
  RecordingSurface surface;
  RecordingProgress progress;
  JobSpeeds speeds;
  JobImporter importer(gcode, stored, log, surface, progress, [&] { return speeds; });
  int slices = 0;
  importer.SetRowCallback([&] {
    if (++slices > 1) return;
    EXPECT_TRUE(importer.Busy());
    EXPECT_TRUE(gcode.Empty());  // the lines reach the page in one step at the end
    EXPECT_EQ(stored.Count(), 200000u);
    EXPECT_EQ(importer.JobKind(), kJobHpgl);
    // The feed is changed and a box clicked twice: one conversion with the new feed, from the
    // pen state before the interrupted one.
    std::string inner_error;
    speeds.feed_rate = 700;
    EXPECT_TRUE(importer.Regenerate(inner_error));
    EXPECT_TRUE(importer.Regenerate(inner_error));
    EXPECT_TRUE(inner_error.empty());
  });
  std::string error;
  importer.BeginOpenHpgl();
  ASSERT_TRUE(importer.LoadHpglFile(path, error)) << error;
  EXPECT_FALSE(importer.Busy());
  EXPECT_GT(slices, 1);
  EXPECT_EQ(progress.maximum, 200000);
  ASSERT_GE(progress.positions.size(), 2u);
  EXPECT_GT(progress.positions.front(), 0);
  EXPECT_EQ(progress.positions.back(), 0);
  ASSERT_EQ(gcode.Count(), 100000u * 5);
  EXPECT_EQ(gcode.At(0), "S0");
  EXPECT_EQ(gcode.At(1), "G0 X000.000 Y000.000 F800");
  EXPECT_EQ(gcode.At(2), "S50");
  EXPECT_EQ(gcode.At(3), "G1 X001.000 Y001.000 F700");
  EXPECT_EQ(gcode.Last(), "G1 X002.000 Y002.000 F700");
  // The interrupted conversion's strokes were cleared with the view; the preview is drawn once.
  const auto clear = std::find(surface.strokes.rbegin(), surface.strokes.rend(), "clear");
  EXPECT_EQ(clear - surface.strokes.rbegin(), 100000 * 3);
}

TEST_F(JobImporterTest, WhileTheWindowAnswersTheLinesAndThePreviewAreMadeAsInOneGo) {
  // The lines come from a worker and the preview from the window's thread; both stop at a value
  // out of range.
  importer.SetRowCallback([] {});
  std::string error;
  importer.BeginOpenHpgl();
  ASSERT_TRUE(importer.LoadHpglFile(dir.Write("job.plt", "PU40,0;PD80,40,120,0;PU;"), error));
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X001.000 Y000.000 F800", "S50", "G1 X002.000 Y001.000 F500",
                   "G1 X003.000 Y000.000 F500", "S0", "G0 X003.000 Y000.000 F800"}));
  EXPECT_EQ(surface.strokes,
            (Lines{"clear", "move 3,630", "line 6,627", "line 9,630", "move 9,630"}));

  importer.BeginOpenHpgl();
  EXPECT_FALSE(importer.LoadHpglFile(
      dir.Write("big.plt", "PU40,0;PD80,0,99999999999999999999,0;PU80,0;"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(importer.JobKind(), kJobNone);
  EXPECT_EQ(stored.Count(), 3u);
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X001.000 Y000.000 F800", "S50", "G1 X002.000 Y000.000 F500"}));
  EXPECT_EQ(surface.strokes.back(), "line 6,630");
}

TEST_F(JobImporterTest, LaserModePutsThePowerOnEachBurningMoveAndDrawsTheSamePreview) {
  const std::string path = dir.Write("job.plt", "PU40,0;PD80,40,120,0;PU;PA200,0;PD;");
  std::string error;
  importer.BeginOpenHpgl();
  ASSERT_TRUE(importer.LoadHpglFile(path, error)) << error;
  const std::vector<std::string> own_line_preview = surface.strokes;
  ASSERT_GT(own_line_preview.size(), 2u);
  // In the same run, both with the window answering (a worker makes the lines) and without.
  for (const bool answering : {false, true}) {
    if (answering) importer.SetRowCallback([] {});
    importer.SetJobOptionsReader([] {
      JobOptions options;
      options.form = GcodeForm::kLaserMode;
      return options;
    });
    surface.strokes.clear();
    importer.BeginOpenHpgl();
    ASSERT_TRUE(importer.LoadHpglFile(path, error)) << error;
    EXPECT_EQ(gcode.ToVector(),
              (Lines{"M4 S0", "G0 X001.000 Y000.000 F800", "G1 X002.000 Y001.000 F500 S50",
                     "G1 X003.000 Y000.000 F500 S50", "G0 X003.000 Y000.000 F800",
                     "G0 X005.000 Y000.000 F800", "G1 X005.000 Y000.000 F500 S50", "M5"}))
        << answering;
    EXPECT_EQ(surface.strokes, own_line_preview) << answering;
  }
  test::ToolRun run = test::RunConvert({QString::fromStdString(path), "--laser-mode"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 6), "M4 S0\n");
  EXPECT_EQ(run.out.substr(run.out.size() - 3), "M5\n");
}

// A plot of every kind of command, `blocks` of them, about 30 bytes each: moves on and off the
// bed, pen moves where the pen stands, PA after either pen, pen and setup commands, a command
// across lines, two mnemonics in one command.
std::string VariedPlot(int blocks, std::uint32_t seed = 7) {
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return std::to_string((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  auto pair = [&] { return next(6000) + "," + next(8400); };
  std::string plot = "IN;SP1;";
  for (int i = 0; i < blocks; ++i) {
    switch (i % 7) {
      case 0:
        plot += "PU" + pair() + ";\n";
        break;
      case 1:
        plot += "PD" + pair() + "," + pair() + "," + pair() + ";";
        break;
      case 2:
        plot += "PA" + pair() + "," + pair() + ";\r\n";
        break;
      case 3:
        plot += "PU;PD;";
        break;
      case 4:
        plot += "SP2;LT;PD" + pair() + ",\n" + pair() + ";";
        break;
      case 5:
        plot += "PU-400,9000;PD7000,-50;";
        break;
      case 6:
        plot += "PA;PD10,20PU" + pair() + ";";
        break;
    }
  }
  return plot;
}

Lines LinesOf(HpglConverter pen, std::string_view text) {
  LineList gcode;
  NullSurface none;
  std::string error;
  pen.ConvertText(text, JobSpeeds{}, gcode, none, error, HpglConverter::Making::kLinesOnly);
  return gcode.ToVector();
}

TEST(HpglConverter, ThePenStateWorkedOutAtACommandConvertsTheRestAsInOneGo) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"varied commands", std::string(HpglPlotText(VariedPlot(600)))},
      // PA sets no pen: the state goes back to the first command.
      {"a long run of PA", "PD1,1;" +
                               [] {
                                 std::string runs;
                                 for (int i = 0; i < 2000; ++i) runs += "PA5,5,6,6;";
                                 return runs;
                               }()},
  };
  for (const Case& c : cases) {
    HpglConverter before;  // a pen state carried over from an earlier plot
    ConvertOnce(before, "PD40,40;");
    const Lines whole = LinesOf(before, c.text);
    for (std::size_t offset = 0; offset < c.text.size(); offset += 97) {
      const std::size_t at = HpglCommandStart(c.text, offset);
      Lines parts = LinesOf(before, c.text.substr(0, at));
      const Lines rest = LinesOf(before.StateAt(c.text, at), c.text.substr(at));
      parts.insert(parts.end(), rest.begin(), rest.end());
      ASSERT_EQ(parts, whole) << c.what << " at " << at;
    }
  }
}

TEST(HpglImportOnLayers, ThePageThePreviewAndThePenAreThoseOfOneGo) {
  test::TempDir dir;
  const std::string plot = VariedPlot(4000);
  struct Case {
    const char* what;
    std::string plot;
    GcodeForm form;
    bool converts;
  } cases[] = {
      {"a plot in parts", plot, GcodeForm::kPowerOwnLine, true},
      {"in laser mode", plot, GcodeForm::kLaserMode, true},
      {"a value out of range late in the plot",
       plot.substr(0, plot.size() * 3 / 4) + ";PU99999999999999999999,0;" + VariedPlot(50),
       GcodeForm::kPowerOwnLine, false},
      {"a few commands", "PU40,0;PD80,40,120,0;PU;", GcodeForm::kPowerOwnLine, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("plot.plt", c.plot);
    CanvasImporter layered(true), one_go(false);
    for (CanvasImporter* side : {&layered, &one_go}) {
      side->options.form = c.form;
      // Pen and preview left by an earlier plot carry over.
      std::string error;
      side->importer.BeginOpenHpgl();
      ASSERT_TRUE(side->importer.LoadHpglFile(dir.Write("before.plt", "PU80,80;PD;"), error));
      side->importer.BeginOpenHpgl();
      EXPECT_EQ(side->importer.LoadHpglFile(path, error), c.converts) << c.what << error;
      EXPECT_EQ(error.empty(), c.converts) << c.what;
    }
    ExpectAlike(layered, one_go, c.what);
    // "Modify GCode" converts the stored commands again, from the pen state the open left.
    for (CanvasImporter* side : {&layered, &one_go}) {
      side->speeds.feed_rate = 650;
      std::string error;
      side->importer.Regenerate(error);
    }
    ExpectAlike(layered, one_go, c.what);
  }
}

TEST(HpglImportOnLayers, ARequestDuringTheOpenReplacesItsResult) {
  test::TempDir dir;
  const std::string path = dir.Write("long.plt", VariedPlot(40000));
  CanvasImporter layered(true), one_go(false);
  // A feed changed and a box clicked twice while the open runs: the open's lines and strokes are
  // dropped, and one conversion with the new feed runs from the pen state before the open.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(layered.importer.Busy());
    layered.speeds.feed_rate = 700;
    std::string error;
    EXPECT_TRUE(layered.importer.Regenerate(error));
    EXPECT_TRUE(layered.importer.Regenerate(error));
  });
  std::string error;
  layered.importer.BeginOpenHpgl();
  ASSERT_TRUE(layered.importer.LoadHpglFile(path, error)) << error;
  EXPECT_FALSE(layered.importer.Busy());
  one_go.speeds.feed_rate = 700;
  one_go.importer.BeginOpenHpgl();
  ASSERT_TRUE(one_go.importer.LoadHpglFile(path, error)) << error;
  ExpectAlike(layered, one_go, "folded");
  EXPECT_EQ(layered.gcode.At(3).substr(layered.gcode.At(3).size() - 4), "F700");
}

TEST(HpglImport, DecimalCommaLocaleStillWritesDots) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  bool have_german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  LineList commands, gcode;
  SplitHpglCommands("PU41,1.5;PD-3,7;", commands);
  HpglConverter converter;
  NullSurface surface;
  std::string error;
  ASSERT_TRUE(converter.ConvertAll(commands, JobSpeeds{}, gcode, surface, error));
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X001.025 Y000.050 F800", "S50", "G1 X-000.075 Y000.175 F500"}));
  QLocale::setDefault(QLocale::c());
  std::setlocale(LC_ALL, saved.c_str());
  if (!have_german) GTEST_SKIP() << "de_DE.UTF-8 is not installed; checked with QLocale only";
}

}  // namespace
}  // namespace lumacut
