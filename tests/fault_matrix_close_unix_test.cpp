// The window closed during each kind of wait, as the operator closes it: the program's own event
// loop runs, the close ends it, and the waits nested under the handler must all come back at
// once, or after the stop that a moving machine gets. Nothing but that stop (or the laser-off
// line of an idle machine whose laser is on) may be sent after the close, nothing shown, and the
// port must be free again (the next case connects to the same controller).
#include "fault_matrix_unix.h"

#include "app/vr_joypad.h"
#include "control/closing.h"
#include "link/controller_state.h"
#include "link/realtime_commands.h"

namespace lumacut {
namespace {

using test::FaultMatrix;
using test::milliseconds;

// What the close sends to the controller.
enum class AtClose {
  kNothing,
  kStop,      // "Emergency Stop"'s feed hold, soft reset, resume and unlock
  kLaserOff,  // "LaserOFF"'s line
};

// The stop's own waits: a controller that answers nothing holds the close this long.
constexpr milliseconds kStopBound(JobStreamer::kHoldLimitMs + kRestartLimitMs + 500);

class CloseDuringWait : public FaultMatrix {
 protected:
  // Shows the window, starts `operation` from the program's event loop and closes the window
  // once `during` holds. Returns how long the program took to end after the close.
  milliseconds CloseWhen(const std::string& name, std::function<void()> operation,
                         std::function<bool()> during, milliseconds bound,
                         const std::vector<std::string>& log_lines,
                         AtClose sends = AtClose::kNothing) {
    SCOPED_TRACE(name);
    form->show();
    const std::size_t log_start = form->Memo1Lines().Count();
    std::size_t sent_at_close = 0;
    std::size_t realtime_at_close = 0;
    test::Clock::time_point closed_at;
    test::OnceWhen closer(std::move(during), [&] {
      sent_at_close = ReceivedCount();
      realtime_at_close = server->ReceivedRealtime().size();
      closed_at = test::Clock::now();
      form->close();
    });
    QTimer::singleShot(0, form.get(), std::move(operation));
    // Should the close fail to end the program, this ends it (and the case fails).
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(bound + milliseconds(5000));
    const int exit_code = QApplication::exec();
    // The close asks to quit more than once; what is still queued would end the next case's
    // waits (the program ends here, the test goes on).
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    const auto took = std::chrono::duration_cast<milliseconds>(test::Clock::now() - closed_at);
    EXPECT_TRUE(closer.fired) << test::Joined(form->Memo1Lines());
    EXPECT_EQ(exit_code, 0);
    EXPECT_LE(took, bound);
    EXPECT_FALSE(form->Link().LinkOpen);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    for (const std::string& text : log_lines) EXPECT_TRUE(LoggedSince(log_start, text)) << text;
    // A line already under way at the close may still arrive; after it only what the close sends.
    const std::string closing_line = sends == AtClose::kStop       ? "$X"
                                     : sends == AtClose::kLaserOff ? "M5"
                                                                   : "";
    // The last line may still be on its way to the controller.
    if (sends != AtClose::kNothing) {
      server->WaitFor(
          [&](const sim::GrblEmulator& e) {
            return e.ReceivedLines().size() > sent_at_close &&
                   e.ReceivedLines().back() == closing_line;
          },
          milliseconds(1000));
    }
    const std::vector<std::string> lines = server->ReceivedLines();
    const std::vector<std::string> after(lines.begin() + static_cast<std::ptrdiff_t>(sent_at_close),
                                         lines.end());
    const std::string realtime = server->ReceivedRealtime().substr(realtime_at_close);
    EXPECT_LE(std::count_if(after.begin(), after.end(),
                            [&](const std::string& line) { return line != closing_line; }),
              1)
        << test::Joined(form->Memo1Lines());
    if (sends != AtClose::kNothing) {
      EXPECT_FALSE(after.empty() || after.back() != closing_line);
    }
    const std::size_t hold = realtime.find('!');
    const bool stopped =
        hold != std::string::npos && realtime.find('\x18', hold) != std::string::npos;
    EXPECT_EQ(stopped, sends == AtClose::kStop);
    EXPECT_EQ(form->Memo2Lines().ToVector(), page);
    std::printf("[case] %-40s %6lld ms\n", name.c_str(), static_cast<long long>(took.count()));
    return took;
  }

  // The program starts again on the same controller: the port is free.
  void Restart() {
    boxes.clear();
    form = std::make_unique<TForm1>(QStringList{DevicePath()});
    form->prompts().show_box = [this](QMessageBox::Icon, const QString&, const QString& text) {
      boxes.append(text);
    };
    next_file = QString::fromStdString(dir.File("job.plt"));
    form->prompts().run_file_dialog = [this](QFileDialog&) { return next_file; };
    form->Button18->click();
    Connect();
  }
};

TEST_F(CloseDuringWait, EveryWaitEndsWithTheProgram) {
  const auto start = test::Clock::now();
  CloseWhen(
      "close: connect wait", [&] { Click("Button1"); }, [&] { return Past(start, 300); },
      milliseconds(200), {});

  Restart();
  server->SetOutputPieces(1, std::chrono::milliseconds(1));
  const std::size_t asked = ReceivedCount();
  CloseWhen(
      "close: settings read", [&] { Click("BtnRefreshGrblSettings"); },
      [&] { return ReceivedCount() > asked && form->SettingsGrid().RowCount() >= 5; },
      milliseconds(200), {"WARNING: settings listing incomplete"});
  server->SetOutputPieces(0, {});

  Restart();
  CloseWhen(
      "close: resynchronisation", [&] { Click("BtnSendGrblSettings"); },
      [&] { return server->ReceivedRealtime().find('\x18') != std::string::npos; },
      milliseconds(1000), {std::string(kStoppingBeforeClosingLine), "Stop JOB"}, AtClose::kStop);
  EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);

  Restart();
  const std::size_t rows_before = ReceivedCount();
  CloseWhen(
      "close: settings send", [&] { Click("BtnSendGrblSettings"); },
      [&] { return ReceivedCount() >= rows_before + 5; }, milliseconds(1000),
      {std::string(kStoppingBeforeClosingLine), "Stop JOB"}, AtClose::kStop);
  EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);

  Restart();
  const std::size_t job_before = ReceivedCount();
  CloseWhen(
      "close: stream", [&] { Click("Button19"); },
      [&] { return ReceivedCount() >= job_before + 10; }, milliseconds(1000),
      {std::string(kStoppingBeforeClosingLine), "Stop JOB"}, AtClose::kStop);
  EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);

  // A controller that answers nothing holds the close for the stop's own waits, no longer.
  Restart();
  server->SetSilent(true);
  CloseWhen(
      "close: jog, silent controller",
      [&] { emit form->Control<VrJoypad>("VrJoypad1")->ArrowClick(0); },
      [&] { return Received("S0 M3"); }, kStopBound, {"Stop JOB"}, AtClose::kStop);
  server->SetSilent(false);

  Restart();
  server->SetChatter("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n", std::chrono::milliseconds(5));
  const auto drain_start = test::Clock::now();
  CloseWhen(
      "close: drain", [&] { Click("Button19"); }, [&] { return Past(drain_start, 300); },
      milliseconds(200), {"Processing cancelled"});
  server->SetChatter("", {});

  Restart();
  CloseWhen(
      "close: emergency stop", [&] { Click("BitBtn1"); },
      [&] { return server->ReceivedRealtime().find('!') != std::string::npos; }, milliseconds(1000),
      {std::string(kStoppingBeforeClosingLine)}, AtClose::kStop);
  // The stop had got as far as its feed hold; the close's own stop went on to the resume.
  EXPECT_TRUE(server->WaitFor(
      [](const sim::GrblEmulator& e) { return e.State() == sim::MachineState::kIdle; },
      milliseconds(1000)));

  Restart();
}

bool LaserOn(const sim::GrblEmulator& e) { return e.SpindleOn(); }

// The laser the program switched on ("LaserON") is off once the program has closed, and a job
// that streamed is stopped where it was, none of its later lines sent.
TEST_F(CloseDuringWait, TheLaserIsOffOnceTheProgramHasClosed) {
  struct Row {
    std::string name;
    std::function<void()> before;  // on the connected window, before the operation
    std::function<void()> operation;
    std::function<bool()> during;
    milliseconds bound;
    std::vector<std::string> log_lines;
    AtClose sends;
  };
  std::size_t sent_before = 0;
  const auto laser_on = [&] {
    Click("Button10");
    ASSERT_TRUE(server->WithEmulator(LaserOn));
  };
  const auto job = [&] {
    sent_before = ReceivedCount();
    Click("Button19");
  };
  const auto job_under_way = [&] { return ReceivedCount() >= sent_before + 10; };
  const Row rows[] = {
      {"close: idle", [] {}, [] {}, [] { return true; }, milliseconds(200), {}, AtClose::kNothing},
      {"close: idle, laser on",
       laser_on,
       [] {},
       [] { return true; },
       milliseconds(500),
       {},
       AtClose::kLaserOff},
      // Its reply never comes: the laser-off line gets the reply wait's own bound.
      {"close: LaserON awaiting its reply",
       [&] {
         server->SetSilent(true);
         sent_before = ReceivedCount();
       },
       [&] { Click("Button10"); },
       [&] { return ReceivedCount() > sent_before; },
       milliseconds(2500),
       {},
       AtClose::kLaserOff},
      {"close: job with the laser on",
       laser_on,
       job,
       job_under_way,
       milliseconds(1000),
       {std::string(kStoppingBeforeClosingLine), "Stop JOB"},
       AtClose::kStop},
      // Last: a controller left held would hold the next rows' lines too. Moves that no handler
      // waits for, held: the "R" button's report tells the program.
      {"close: controller holding moves",
       [&] {
         server->WithEmulator([](sim::GrblEmulator& e) {
           e.Receive("G1 X50 F100\r", sim::Clock::now());
           e.Receive("!", sim::Clock::now());
         });
       },
       [&] { Click("Button2"); },
       [&] { return form->Link().ControllerState == GrblState::kHold; },
       milliseconds(1000),
       {std::string(kStoppingBeforeClosingLine), "Stop JOB"},
       AtClose::kStop},
  };
  for (const Row& row : rows) {
    // A close ends the window: every row after the first starts the program again.
    if (&row == rows) {
      Connect();
    } else {
      Restart();
    }
    row.before();
    CloseWhen(row.name, row.operation, row.during, row.bound, row.log_lines, row.sends);
    server->SetSilent(false);
    // The controller ends idle, its queue empty, the laser off.
    EXPECT_TRUE(server->WaitFor(
        [](const sim::GrblEmulator& e) {
          return e.State() == sim::MachineState::kIdle && e.PlannedBlocks() == 0 && !LaserOn(e);
        },
        milliseconds(1000)))
        << row.name;
  }

  // A port that has gone takes nothing more: the program just closes.
  Restart();
  CloseWhen(
      "close: port gone during a job", job,
      [&] {
        if (!job_under_way()) return false;
        server->Vanish();
        return true;
      },
      milliseconds(500), {}, AtClose::kNothing);
}

// "Close Comport" leaves the machine as the program's close does: a job stopped, a laser the
// program switched on switched off, before the port closes.
TEST_F(CloseDuringWait, DisconnectLeavesTheLaserOffToo) {
  Connect();
  Click("Button10");  // "LaserON"
  ASSERT_TRUE(server->WithEmulator(LaserOn));
  Click("Button1");  // idle: only the laser-off line
  EXPECT_FALSE(form->Link().LinkOpen);
  EXPECT_EQ(server->ReceivedLines().back(), "M5");
  EXPECT_FALSE(server->ReceivedRealtime().find('\x18') != std::string::npos);

  Connect();
  Click("Button10");
  ASSERT_TRUE(server->WithEmulator(LaserOn));
  const std::size_t before = ReceivedCount();
  std::size_t sent_at_disconnect = 0;
  test::OnceWhen disconnect([&] { return ReceivedCount() >= before + 10; },
                            [&] {
                              sent_at_disconnect = ReceivedCount();
                              Click("Button1");
                            });
  Click("Button19");  // the job streams until the disconnect, nested in its waits, stops it
  EXPECT_TRUE(disconnect.fired);
  EXPECT_FALSE(form->Link().LinkOpen);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
  EXPECT_TRUE(test::LogHas(form->Memo1Lines(), std::string(kStoppingBeforeClosingLine)));
  EXPECT_TRUE(server->WaitFor(
      [](const sim::GrblEmulator& e) {
        return e.State() == sim::MachineState::kIdle && e.PlannedBlocks() == 0 && !LaserOn(e);
      },
      milliseconds(1000)));
  // After the line under way at the click, only the stop's unlock.
  const std::vector<std::string> lines = server->ReceivedLines();
  ASSERT_GE(lines.size(), sent_at_disconnect);
  EXPECT_LE(lines.size(), sent_at_disconnect + 2) << test::Joined(form->Memo1Lines());
  EXPECT_EQ(lines.back(), "$X");
}

// The program's exit with the port still open (a session that ends, say): the job must not go
// on without waiting for its replies.
TEST_F(CloseDuringWait, ExitWithThePortOpenSendsNoMoreOfTheJob) {
  Connect();
  const std::size_t before = ReceivedCount();
  std::size_t sent_at_exit = 0;
  test::OnceWhen quit([&] { return ReceivedCount() >= before + 10; },
                      [&] {
                        sent_at_exit = ReceivedCount();
                        QCoreApplication::exit(0);
                      });
  QTimer::singleShot(0, form.get(), [&] { Click("Button19"); });
  EXPECT_EQ(QApplication::exec(), 0);
  QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  EXPECT_TRUE(quit.fired);
  // At most the line that was under way when the exit came.
  EXPECT_LE(ReceivedCount(), sent_at_exit + 1);
  EXPECT_TRUE(test::LogHas(form->Memo1Lines(), "Processing cancelled"));
  // Nothing starts again once the program is ending.
  EXPECT_FALSE(form->Poller().TimerStatus.isActive());
}

}  // namespace
}  // namespace lumacut
