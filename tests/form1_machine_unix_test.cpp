// The window against a controller: the GRBL emulator on a pseudo-terminal, reached through the
// port list as the operator would. Connecting, a job from file to laser, the position read-out,
// a pulled cable, and every control's answer while disconnected.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/com_combo_box.h"
#include "app/unit1.h"
#include "app/vr_joypad.h"
#include "control/frame.h"
#include "control/job_stream.h"
#include "control/work_area.h"
#include "model/job_estimate.h"
#include "sim/pty_emulator_server_unix.h"
#include "test_support.h"
#include "tests/doubles/log_match.h"
#include "view/ds_ruler.h"
#include "view/lines_view.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

using test::LogHas;

// Runs each test against its own emulator, window and temporary directory. A test sets next_file,
// presses the window's own buttons, then compares up to three records: the lines the emulator
// received, the window's log in Memo1Lines, and the message texts gathered in boxes. Nothing is
// connected when a test begins; clicking Button1 does that. Connecting sends lines of its own, so
// several tests note ReceivedLines().size() beforehand and look only at what arrived after it.
class Form1MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::PtyServerOptions options;
    options.emulator.speed_factor = 50;
    server = std::make_unique<sim::PtyEmulatorServer>(options);
    std::string error;
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test goes on
    // to use a form that was never made.
    ASSERT_TRUE(server->Start(&error)) << error;
    // The emulator has to be started first, because its device path is the only port the window is
    // given.
    form = std::make_unique<TForm1>(QStringList{QString::fromStdString(server->DevicePath())});
    form->prompts().run_file_dialog = [this](QFileDialog&) { return next_file; };
    // Message boxes are recorded and return at once. A real modal box would hold the click that
    // raised it until someone answered.
    form->prompts().show_box = [this](QMessageBox::Icon, const QString&, const QString& text) {
      boxes.append(text);
    };
  }

  // Declared before form, and members are destroyed in reverse order, so the window goes first,
  // while its end of the pseudo-terminal still has a server behind it.
  std::unique_ptr<sim::PtyEmulatorServer> server;
  std::unique_ptr<TForm1> form;
  QString next_file;
  QStringList boxes;
  test::TempDir dir;
};

// Takes one connection through its whole life. The clicks on Button1 and Button19 return only when
// their work is done, so the lines after them can check at once; what happens later, the poll
// stopping and the loss of the port, is awaited with qWaitFor.
TEST_F(Form1MachineTest, ConnectRunAJobFollowThePositionAndLoseTheCable) {
  ASSERT_EQ(form->ComCombo->Text(), QString::fromStdString(server->DevicePath()));
  form->Button1->click();  // three seconds for the controller, then its settings
  EXPECT_EQ(form->Button1->text(), "Close Comport");
  EXPECT_GT(form->SettingsGrid().RowCount(), 30);
  EXPECT_EQ(form->SettingsGrid().Cell(0, 0), "Parameter");
  // Cells are addressed column first, then row: column 0 holds the setting's text, column 1 its
  // value, and row 0 the headings.
  EXPECT_EQ(form->SettingsGrid().Cell(1, 1), "10");  // $0=10
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

  // HPGL counts 40 units to the millimetre, so 400 becomes X010.000 and 800 becomes X020.000. The
  // plot gives five G-code lines, the first five of expected_tail below; the other seven are what
  // the run adds at its end.
  next_file = QString::fromStdString(dir.Write("square.plt", "IN;PU400,400;PD800,400,800,800;"));
  form->Button18->click();
  ASSERT_EQ(form->Memo2Lines().Count(), 5u);
  form->Control<QAbstractButton>("Button19")->click();
  const std::vector<std::string> received = server->ReceivedLines();
  const std::vector<std::string> expected_tail = {"S0",
                                                  "G0 X010.000 Y010.000 F800",
                                                  "S50",
                                                  "G1 X020.000 Y010.000 F500",
                                                  "G1 X020.000 Y020.000 F500",
                                                  "M3",
                                                  "S0",
                                                  "M5",
                                                  "G0 X0 Y0",
                                                  "M3",
                                                  "S0",
                                                  "M5"};
  // Stops the test before the iterator arithmetic below, which would step in front of begin() if
  // fewer than twelve lines had arrived.
  ASSERT_GE(received.size(), expected_tail.size());
  EXPECT_TRUE(std::equal(expected_tail.begin(), expected_tail.end(),
                         received.end() - static_cast<std::ptrdiff_t>(expected_tail.size())));
  EXPECT_TRUE(LogHas(form->Memo1Lines(), "G1 X020.000 Y020.000 F500"));
  // The poll follows the head back to the work zero and stops once the controller is idle.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Poller().TimerStatus.isActive(); }, 10000));
  // The labels show the last report within a readout frame.
  const QString home = QString("000") + QLocale().decimalPoint() + "00";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->MPosX->text() == home; }, 1000))
      << form->MPosX->text().toStdString();

  // Nobody clicks anything after this: the window has to notice the loss by itself, put the button
  // back to its unconnected caption and clear LinkOpen.
  server->Vanish();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->Button1->text() == "Open Comport"; }, 5000));
  EXPECT_TRUE(LogHas(form->Memo1Lines(), "ERROR: Connection lost: "));
  EXPECT_FALSE(form->Link().LinkOpen);
}

// Checks the exact lines sent in laser mode with buffered streaming, what the window shows only
// during a run, and how often each warning is logged. The second run changes the G-code form on
// the same connection.
TEST_F(Form1MachineTest, RunGcodeStreamsAsThePageSaysAndShowsTheHeadAndItsProgress) {
  form->Button1->click();
  // Laser mode and buffered; the emulator's $32 is 0 as on a stock controller.
  form->Control<QComboBox>("GcodeFormBox")
      ->setCurrentIndex(static_cast<int>(GcodeForm::kLaserMode));
  form->Control<QComboBox>("StreamingBox")
      ->setCurrentIndex(static_cast<int>(StreamingMode::kBuffered));
  form->Control<QCheckBox>("ShowHeadBox")->setChecked(true);
  next_file = QString::fromStdString(dir.Write("square.plt", "IN;PU400,400;PD800,400,800,800;"));
  form->Button18->click();
  const std::vector<std::string> job = form->Memo2Lines().ToVector();
  // Taken after connecting, so that erasing this many lines from the front of the record leaves
  // the job alone.
  const std::size_t before = server->ReceivedLines().size();
  // What the window shows while the job runs, looked at from inside its waits.
  bool text_seen = false;
  bool head_seen = false;
  QTimer watch;
  // The click on Button19 does not return until the job is over, so this timer is the only way to
  // look in the middle. Both flags latch: once seen, a later tick that finds the text or the head
  // gone cannot clear them.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    text_seen = text_seen || (form->ProgressBar1->isTextVisible() &&
                              form->ProgressBar1->format().contains(" lines, "));
    head_seen = head_seen || form->pb->HeadPixel().has_value();
  });
  watch.start(20);
  form->Control<QAbstractButton>("Button19")->click();
  watch.stop();
  std::vector<std::string> sent = server->ReceivedLines();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> expected = job;
  for (std::string_view line : JobStreamer::kClosingLines) expected.emplace_back(line);
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(text_seen);
  EXPECT_TRUE(head_seen);
  // The progress text and the head mark belong to the run and must be gone as soon as the click
  // returns.
  EXPECT_FALSE(form->ProgressBar1->isTextVisible());
  EXPECT_FALSE(form->pb->HeadPixel().has_value());
  // Counts whole log lines equal to the given text, because the checks below are about a warning
  // appearing exactly once or not at all, which LogHas cannot tell.
  const auto count = [&](std::string_view line) {
    const std::vector<std::string> log = form->Memo1Lines().ToVector();
    return std::count(log.begin(), log.end(), line);
  };
  EXPECT_EQ(count(JobStreamer::kNoLaserModeWarning), 1);
  EXPECT_EQ(count(JobStreamer::kLaserOffWarning), 0);
  // Once per connection; the default form warns of the laser left off instead.
  form->Control<QComboBox>("GcodeFormBox")
      ->setCurrentIndex(static_cast<int>(GcodeForm::kPowerOwnLine));
  form->Control<QAbstractButton>("Button19")->click();
  EXPECT_EQ(count(JobStreamer::kNoLaserModeWarning), 1);
  EXPECT_EQ(count(JobStreamer::kLaserOffWarning), 1);
}

// A G-code file with arcs, coolant and inverse time runs to its end on the emulator, as it does on
// the firmware, and its estimate counts the arcs' time.
TEST_F(Form1MachineTest, AGcodeFileWithArcsRunsToItsEnd) {
  form->Button1->click();
  // The first arc ends where it starts, at X5 Y5, with its centre 5 mm to the right, so it is a
  // full circle of 2 x pi x 5 = 31.4 mm. The second spans 10 mm with a radius of 5, a half circle
  // of 15.7 mm. Under G93 a feed is the inverse of minutes, so F20 gives the third arc 1/20
  // minute, or 3 seconds. G94 then returns to feed per minute.
  const std::vector<std::string> file = {"G21 G90 G17 M8",
                                         "G0 X5 Y5",
                                         "M3 S100",
                                         "G2 X5 Y5 I5 F1500",
                                         "G3 X15 Y5 R5",
                                         "G93 G2 X5 Y5 R-5 F20",
                                         "G94 M5",
                                         "M9",
                                         "M2"};
  std::string text;
  for (const std::string& line : file) text += line + "\n";
  next_file = QString::fromStdString(dir.Write("arcs.gcode", text));
  form->Control<QAbstractButton>("BtnOpenGcode")->click();
  // The estimate below reads the page, so the test waits until all nine lines are there; a partly
  // filled page would give a shorter time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Memo2Lines().Count() == file.size(); }, 5000));
  const std::optional<JobEstimate> estimate = EstimateJob(form->Memo2Lines(), {});
  ASSERT_TRUE(estimate);
  EXPECT_GT(estimate->seconds, 10.0);  // 31.4 + 15.7 mm of arcs at 500 mm/min or so, and more
  // Without this the time above could pass while some lines had been left out of the count.
  EXPECT_EQ(estimate->lines_not_understood, 0u);
  const std::size_t before = server->ReceivedLines().size();
  form->Control<QAbstractButton>("Button19")->click();
  std::vector<std::string> sent = server->ReceivedLines();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> expected = file;
  for (std::string_view line : JobStreamer::kClosingLines) expected.emplace_back(line);
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(LogHas(form->Memo1Lines(), "ERROR")) << form->Memo1Lines().JoinedText();
}

// In the default form the job burns only once "LaserON" has switched the laser on, and each
// power line then waits for the motion before it: the estimate counts with the laser as it is,
// and with it off tells the time with it on too.
TEST_F(Form1MachineTest, TheEstimateCountsWithTheLaserAsLaserOnAndLaserOffLeftIt) {
  form->Button1->click();
  // Ten dashes, each 5 mm long and starting 10 mm after the one before. For stroke 3 the plot
  // reads PU1200,400;PD1400,400, which is a burn from X30 to X35 at Y10.
  std::string plot = "IN;";
  for (int stroke = 0; stroke < 10; ++stroke)
    plot += "PU" + std::to_string(stroke * 400) + ",400;PD" + std::to_string(stroke * 400 + 200) +
            ",400;";
  next_file = QString::fromStdString(dir.Write("dashes.plt", plot));
  form->Button18->click();
  auto* label = form->Control<QLabel>("EstimateLabel");
  // The label is not updated by the time a click returns, so this waits until it carries the
  // caption built from an estimate the test made itself. Comparing captions avoids fixing any
  // number of seconds here.
  const auto shown = [&](const JobEstimate& estimate) {
    const QString caption = QString::fromStdString(EstimateCaption(estimate));
    return QTest::qWaitFor([&] { return label->text() == caption; }, 5000);
  };
  const std::optional<JobEstimate> off = EstimateJob(form->Memo2Lines(), {});
  // With the laser off the estimate must also carry the time with it on; the ending of the label
  // checked below comes from that second figure.
  ASSERT_TRUE(off && off->laser_on_seconds);
  EXPECT_TRUE(shown(*off)) << label->text().toStdString();
  EXPECT_TRUE(label->text().endsWith(" with the laser on"));

  form->Control<QAbstractButton>("Button10")->click();  // "LaserON"
  EstimateSetup laser_on;
  laser_on.laser_on = true;
  const std::optional<JobEstimate> on = EstimateJob(form->Memo2Lines(), laser_on);
  ASSERT_TRUE(on);
  EXPECT_TRUE(shown(*on)) << label->text().toStdString();
  EXPECT_GT(on->seconds, off->seconds + 5);  // ten stops for the power lines

  // The comparison is with the first estimate again, so switching the laser off must bring the
  // earlier caption back in full, second time included.
  form->Control<QAbstractButton>("Button11")->click();  // "LaserOFF"
  EXPECT_TRUE(shown(*off)) << label->text().toStdString();
}

// Checks that the pause button and the overrides can be used only during a job, and that using
// them changes nothing in the job's lines. A timer plays the operator, since the test itself is
// held in the click on Button19.
TEST_F(Form1MachineTest, PauseAndOverridesAreOfferedWhileAJobRuns) {
  auto* pause = form->Control<QPushButton>("BtnPause");
  auto* overrides = form->Control<QWidget>("GroupBox9");
  EXPECT_FALSE(pause->isEnabled());
  EXPECT_FALSE(overrides->isEnabled());
  form->Button1->click();
  next_file = QString::fromStdString(dir.Write("square.plt", "IN;PU400,400;PD800,400,800,800;"));
  form->Button18->click();
  const std::size_t before = server->ReceivedLines().size();
  // The operator, from inside the job's waits: pause, a slower feed while paused, resume.
  bool paused_seen = false;
  bool resumed = false;
  QTimer operator_hand;
  QObject::connect(&operator_hand, &QTimer::timeout, [&] {
    // Each tick takes at most one step. Before the job the button is disabled and nothing happens;
    // then a tick finds "Pause" and clicks it; later ticks wait for the progress text to end in ",
    // paused"; the tick that sees it lowers the feed and resumes. After that resumed makes every
    // tick return, or the job would be paused again.
    if (!pause->isEnabled() || resumed) return;
    if (pause->text() == "Pause") return pause->click();
    // Paused: the progress text says so once the window has drawn it.
    if (!form->ProgressBar1->format().endsWith(", paused")) return;
    paused_seen = true;
    EXPECT_TRUE(overrides->isEnabled());
    form->Control<QPushButton>("BtnFeedMinus")->click();
    // Set before the click, so that a tick arriving while the click is still being handled returns
    // at the guard above.
    resumed = true;
    pause->click();
  });
  operator_hand.start(5);
  form->Control<QAbstractButton>("Button19")->click();
  operator_hand.stop();
  EXPECT_TRUE(paused_seen);
  EXPECT_FALSE(pause->isEnabled());
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_FALSE(overrides->isEnabled());
  std::vector<std::string> sent = server->ReceivedLines();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> expected = form->Memo2Lines().ToVector();
  for (std::string_view line : JobStreamer::kClosingLines) expected.emplace_back(line);
  // The pause, the feed change and the resume leave no trace among the received lines: the job and
  // its closing lines arrive complete, once and in order. The log is where the operator's steps
  // are checked.
  EXPECT_EQ(sent, expected);
  // The last of these four is logged although the test never asks for a reset.
  for (std::string_view line : {RunningJob::kPauseLine, RunningJob::kResumeLine,
                                std::string_view("Feed -10 %"), RunningJob::kOverridesResetLine})
    EXPECT_TRUE(LogHas(form->Memo1Lines(), line)) << line;
  EXPECT_FALSE(LogHas(form->Memo1Lines(), "Processing cancelled"));
}

TEST_F(Form1MachineTest, EveryControlThatNeedsTheMachineSaysSoWhileDisconnected) {
  const char* buttons[] = {"Button19",
                           "BitBtn1",
                           "BtnRefreshGrblSettings",
                           "BtnSendGrblSettings",
                           "Button3",
                           "Button4",
                           "Button9",
                           "Button5",
                           "Button6",
                           "Button10",
                           "Button11",
                           "BtnFrame"};
  // The boxes are emptied for each button, so every click must raise exactly one message, and a
  // failure names the button at fault.
  for (const char* name : buttons) {
    boxes.clear();
    form->Control<QAbstractButton>(name)->click();
    EXPECT_EQ(boxes, QStringList{"Connect to Laser Machine first..."}) << name;
  }
  boxes.clear();
  // The signal is emitted directly because the joypad is not a button that click() could press.
  emit form->Control<VrJoypad>("VrJoypad1")->ArrowClick(0);
  EXPECT_EQ(boxes, QStringList{"Connect to Laser Machine first..."});
  // "R" asks without checking the link: its empty reply goes to the log as an empty line.
  form->Control<QAbstractButton>("Button2")->click();
  // One line in the whole log also means that none of the refused controls above wrote anything to
  // it.
  ASSERT_EQ(form->Memo1Lines().Count(), 1u);
  EXPECT_EQ(form->Memo1Lines().At(0), "");
  EXPECT_TRUE(server->ReceivedLines().empty());
}

// The plot spans X 10 to 20 mm but only Y 10 to 15 mm, so a frame with its sides swapped would not
// match. The head goes round those bounds from the lower left corner, returns to it, and then goes
// to the work zero.
TEST_F(Form1MachineTest, FrameGoesRoundTheJobWithTheLaserOffAndComesBack) {
  form->Button1->click();
  next_file = QString::fromStdString(dir.Write("square.plt", "IN;PU400,400;PD800,400,800,600;"));
  form->Button18->click();
  const std::size_t before = server->ReceivedLines().size();
  form->Control<QAbstractButton>("BtnFrame")->click();
  const std::vector<std::string> received = server->ReceivedLines();
  const std::vector<std::string> frame(received.begin() + static_cast<std::ptrdiff_t>(before),
                                       received.end());
  // F800 stands on the first move only, as a G-code feed holds until it is changed. M5 comes
  // before the first move and after the last.
  const std::vector<std::string> expected = {
      "M5",
      "G21 G90",
      "G1 X10.00 Y10.00 F800",
      "G1 X20.00 Y10.00",
      "G1 X20.00 Y15.00",
      "G1 X10.00 Y15.00",
      "G1 X10.00 Y10.00",
      "G1 X0.00 Y0.00",
      "M5",
  };
  EXPECT_EQ(frame, expected);
  // The last "ok" comes once the move is planned; the head still has to get there.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return server->WithEmulator([](sim::GrblEmulator& emulator) {
          return emulator.State() == sim::MachineState::kIdle;
        });
      },
      5000));
  server->WithEmulator([](sim::GrblEmulator& emulator) {
    EXPECT_FALSE(emulator.SpindleOn());
    EXPECT_EQ(emulator.WorkPosition(), (sim::AxisValues{0, 0, 0}));
  });
  // A job that burns nothing has nothing to frame.
  form->Memo2Lines().Clear();
  form->Control<QAbstractButton>("BtnFrame")->click();
  // Received was read after the frame had been sent, so an equal size means that this second click
  // sent nothing.
  EXPECT_EQ(server->ReceivedLines().size(), received.size());
  EXPECT_TRUE(LogHas(form->Memo1Lines(), kNothingToFrameLine));
}

// Stops a job on a line the controller refuses, then resumes from a later line through the page's
// context menu. The menu is tried three times: unconnected, after the stop, and below the end of
// the text.
TEST_F(Form1MachineTest, AJobThatStoppedCarriesOnFromALineChosenOnTheGcodePage) {
  // The controller refuses the third line (a dwell without its time): the job stops there.
  next_file = QString::fromStdString(dir.Write("job.nc", "G21\nG1 X5 Y5 F3000\nG4\nG1 X7 Y7\n"));
  form->Control<QPushButton>("BtnOpenGcode")->click();
  ASSERT_EQ(form->Memo2Lines().Count(), 4u);
  // The operator right-clicks a line of the "GCode" page.
  form->PageControl1->setCurrentIndex(3);
  QStringList offered;
  bool enabled = false;
  // Stands in for the operator: it notes what the menu offers and always picks the first entry,
  // even a disabled one. An empty menu gives a null action, which counts as not enabled.
  form->prompts().run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
    offered.clear();
    for (QAction* action : menu.actions()) offered.append(action->text());
    QAction* run = menu.actions().value(0);
    enabled = run && run->isEnabled();
    return run;
  };
  auto right_click = [&](int line) {
    const int height = form->Memo2->fontMetrics().lineSpacing();
    const QPoint at(20, line * height + height / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form->Memo2->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->Memo2->viewport(), &event);
  };
  right_click(3);
  EXPECT_EQ(boxes, QStringList{"Connect to Laser Machine first..."});

  form->Button1->click();
  form->Control<QAbstractButton>("Button19")->click();
  // A reference to the live log, so the checks after the second run see the lines which that run
  // added.
  const LineList& log = form->Memo1Lines();
  ASSERT_GE(log.Count(), 2u);
  EXPECT_EQ(log.At(log.Count() - 2), "M5");
  EXPECT_EQ(log.Last(), "Stopped at line 3 of 4 (the first line not done)");

  // It carries on from the fourth line.
  const std::size_t before = server->ReceivedLines().size();
  right_click(3);
  EXPECT_EQ(offered, QStringList{"Run from this line"});
  EXPECT_TRUE(enabled);
  const std::vector<std::string> received = server->ReceivedLines();
  const std::vector<std::string> run(received.begin() + static_cast<std::ptrdiff_t>(before),
                                     received.end());
  const std::vector<std::string> expected = {"M5",       "G21", "G90", "F3000", "G0 X5.000 Y5.000",
                                             "G1 X7 Y7", "M3",  "S0",  "M5",    "G0 X0 Y0",
                                             "M3",       "S0",  "M5"};
  EXPECT_EQ(run, expected);
  EXPECT_TRUE(LogHas(log, "Running from line 4 of 4"));
  EXPECT_EQ(log.Last(), "M5");

  // Below the last line there is nothing to run from.
  right_click(6);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(server->ReceivedLines().size(), received.size());
  EXPECT_EQ(boxes.size(), 1);
}

TEST_F(Form1MachineTest, RunAndFrameAskBeforeAJobLeavesTheWorkArea) {
  QStringList asked;
  // Answers No every time and keeps the question, so the tests can check both the wording and that
  // refusing stops the action.
  form->prompts().ask_yes_no = [&](const QString& text) {
    asked.append(text);
    return false;
  };
  form->Button1->click();
  // The job leaves the area on two sides, at X -5 and at X 160.2, while Y stays between 0 and 50.
  // Those four bounds must appear in the question, rounded to one decimal.
  next_file = QString::fromStdString(
      dir.Write("big.nc", "G0 X-5 Y0\nS50\nG1 X160.2 Y50 F3000\nG1 X-5 Y0\n"));
  form->Control<QAbstractButton>("BtnOpenGcode")->click();
  ASSERT_EQ(form->Memo2Lines().Count(), 4u);
  const std::size_t before = server->ReceivedLines().size();
  const QString reach =
      "The job reaches beyond the 150 x 210 mm work area (X -5.0 to 160.2 mm, Y 0.0 to 50.0 mm). ";
  form->Control<QAbstractButton>("Button19")->click();
  EXPECT_EQ(asked, QStringList{reach + "Run it anyway?"});
  form->Control<QAbstractButton>("BtnFrame")->click();
  EXPECT_EQ(asked, (QStringList{reach + "Run it anyway?", reach + "Frame it anyway?"}));
  // On No nothing goes to the controller, and the log says why each time.
  EXPECT_EQ(server->ReceivedLines().size(), before);
  const std::vector<std::string> log = form->Memo1Lines().ToVector();
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& line) { return line.starts_with(kOutsideWorkAreaLine); }),
      2);
  // A job inside the area runs with no question.
  asked.clear();
  next_file = QString::fromStdString(dir.Write("square.plt", "IN;PU400,400;PD800,400,800,800;"));
  form->Button18->click();
  form->Control<QAbstractButton>("Button19")->click();
  EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
  // Since both refusals sent nothing, before is still the right base: five job lines plus the
  // closing lines must account for everything that has arrived.
  EXPECT_EQ(server->ReceivedLines().size(),
            before + form->Memo2Lines().Count() + std::size(JobStreamer::kClosingLines));
}

TEST_F(Form1MachineTest, RunAndFrameAskAboutABigPageAsItStandsAfterAnEdit) {
  form->Button1->click();
  // Big enough to be walked beside the window.
  std::string job = "G0 X-5 Y0\nS50\nG1 X160.2 Y50 F3000\n";
  // The repeated move lies inside the bounds of the first three lines, so it makes the page long
  // without changing the reach the question reports.
  for (std::size_t i = 0; i < PageExtent::kWalkOnTheSpotLines; ++i) job += "G1 X10 Y20\n";
  next_file = QString::fromStdString(dir.Write("big.nc", job));
  form->Control<QAbstractButton>("BtnOpenGcode")->click();
  QStringList asked;
  form->prompts().ask_yes_no = [&](const QString& text) {
    asked.append(text);
    return false;
  };
  const std::size_t before = server->ReceivedLines().size();
  const QString reach =
      "The job reaches beyond the 150 x 210 mm work area (X -5.0 to %1 mm, Y 0.0 "
      "to 50.0 mm). %2 it anyway?";
  form->Control<QAbstractButton>("Button19")->click();
  EXPECT_EQ(asked, QStringList{reach.arg("160.2", "Run")});
  // Run is clicked straight after this edit, with no wait between. The question must already say
  // 200.0, so a reach worked out for the page before the edit must not be used.
  form->Memo2Lines().Append("G0 X200 Y0");
  form->Control<QAbstractButton>("Button19")->click();
  form->Control<QAbstractButton>("BtnFrame")->click();
  EXPECT_EQ(asked, (QStringList{reach.arg("160.2", "Run"), reach.arg("200.0", "Run"),
                                reach.arg("200.0", "Frame")}));
  EXPECT_EQ(server->ReceivedLines().size(), before);
}

TEST_F(Form1MachineTest, AsTheControllerSaysTakesItsMaxTravelAndRunAndFrameGoByIt) {
  QStringList asked;
  form->prompts().ask_yes_no = [&](const QString& text) {
    asked.append(text);
    return false;
  };
  form->Control<QComboBox>("WorkAreaSourceBox")->setCurrentIndex(1);
  // A reference, not a copy: each later check of bed reads the canvas's bed as it is at that
  // moment.
  const WorkArea& bed = form->pb->Canvas().Bed();
  EXPECT_EQ(bed, WorkArea());
  form->Button1->click();  // reads the settings: the emulator's $130 and $131 are 200
  EXPECT_EQ(bed, *WorkArea::Of(200, 200));
  // Types new values into the settings table and sends them. The rows are found by their "$130="
  // and "$131=" text rather than by position, starting at row 1 to pass over the headings.
  auto send_max_travel = [&](const QString& x, const QString& y) {
    for (int row = 1; row < form->SettingsGrid().RowCount(); ++row) {
      const QString line = form->SettingsGrid().Cell(0, row);
      if (line.startsWith("$130=")) form->SettingsGrid().SetCell(1, row, x);
      if (line.startsWith("$131=")) form->SettingsGrid().SetCell(1, row, y);
    }
    form->Control<QAbstractButton>("BtnSendGrblSettings")->click();  // writes, then reads again
  };
  send_max_travel("400", "400");
  EXPECT_EQ(bed, *WorkArea::Of(400, 400));
  EXPECT_EQ(form->Control<TdsRuler>("dsRuler1")->RulerEnd(), 400);

  // Far beyond the old bed, inside this one: Frame goes with no question.
  next_file = QString::fromStdString(dir.Write("far.nc", "G0 X300 Y300\nS50\nG1 X310 Y300 F500\n"));
  form->Control<QAbstractButton>("BtnOpenGcode")->click();
  std::size_t before = server->ReceivedLines().size();
  form->Control<QAbstractButton>("BtnFrame")->click();
  EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
  EXPECT_GT(server->ReceivedLines().size(), before);
  // Beyond this one: Run and Frame ask about this bed, and nothing goes on No.
  next_file = QString::fromStdString(dir.Write("out.nc", "S50\nG1 X420 Y50 F500\n"));
  form->Control<QAbstractButton>("BtnOpenGcode")->click();
  before = server->ReceivedLines().size();
  form->Control<QAbstractButton>("Button19")->click();
  form->Control<QAbstractButton>("BtnFrame")->click();
  const QString reach =
      "The job reaches beyond the 400 x 400 mm work area (X 0.0 to 420.0 mm, Y 0.0 to 50.0 mm). ";
  EXPECT_EQ(asked, (QStringList{reach + "Run it anyway?", reach + "Frame it anyway?"}));
  EXPECT_EQ(server->ReceivedLines().size(), before);

  // A controller whose max travel was never set: the page's own sides apply, and the log says why.
  send_max_travel("0", "400");
  EXPECT_EQ(bed, WorkArea());
  EXPECT_TRUE(LogHas(form->Memo1Lines(),
                     "WARNING: work area not taken from the controller: $130=0.000 is not a "
                     "length from 10 to 5000 mm"));
  // Puts the program settings back to their defaults, because this test switched the source of the
  // work area and later windows in the same program expect the defaults.
  form->ShowProgramSettings({});
  form->ProgramSettingsChange();
}

// Saves the table, spoils a cell and loads the file again, all without a connection. A missing
// file is tried last.
TEST_F(Form1MachineTest, SettingsFileButtonsUseTheirDialogs) {
  form->SettingsGrid().SetCell(0, 1, "$0=10");
  form->SettingsGrid().SetCell(1, 1, "10");
  next_file = QString::fromStdString(dir.File("saved.grb"));
  form->Control<QAbstractButton>("BtnSaveGrblSetup")->click();
  // The file holds one line per row, with every cell in quotes and CR LF at the end. The first
  // line is the heading row, still empty because no settings have been read.
  EXPECT_EQ(test::ReadFileBytes(next_file.toStdString()), "\"\",\"\"\r\n\"$0=10\",\"10\"\r\n");
  // Changed on purpose, so that finding "10" again can only come from the loaded file.
  form->SettingsGrid().SetCell(1, 1, "changed");
  form->Control<QAbstractButton>("BtnLoadGrblSetup")->click();
  EXPECT_EQ(form->SettingsGrid().Cell(1, 1), "10");
  // File() only gives a path here and nothing is written to it, so the load must fail. One box in
  // total also means that the save and the first load raised none.
  next_file = QString::fromStdString(dir.File("absent.grb"));
  form->Control<QAbstractButton>("BtnLoadGrblSetup")->click();
  EXPECT_EQ(boxes.size(), 1);  // the file's error in a box
}

}  // namespace
}  // namespace lumacut
