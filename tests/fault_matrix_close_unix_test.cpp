// The window closed during each kind of wait, as the operator closes it: the program's own event
// loop runs, the close ends it, and the waits nested under the handler must all come back at
// once. Nothing may be sent or shown after the close, and the port must be free again (the next
// case connects to the same controller).
#include "fault_matrix_unix.h"

#include "app/vr_joypad.h"

namespace lumacut {
namespace {

using test::FaultMatrix;
using test::milliseconds;

class CloseDuringWait : public FaultMatrix {
 protected:
  // Shows the window, starts `operation` from the program's event loop and closes the window
  // once `during` holds. Returns how long the program took to end after the close.
  milliseconds CloseWhen(const std::string& name, std::function<void()> operation,
                         std::function<bool()> during, milliseconds bound,
                         const std::vector<std::string>& log_lines) {
    SCOPED_TRACE(name);
    form->show();
    const std::size_t log_start = form->Memo1Lines().Count();
    std::size_t sent_at_close = 0;
    test::Clock::time_point closed_at;
    test::OnceWhen closer(std::move(during), [&] {
      sent_at_close = ReceivedCount();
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
    // Shut-down sends nothing; the port is closed before anything else could go out (a line
    // already under way may still arrive).
    EXPECT_LE(ReceivedCount(), sent_at_close + 1);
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
      milliseconds(300), {});
  EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);

  Restart();
  const std::size_t rows_before = ReceivedCount();
  CloseWhen(
      "close: settings send", [&] { Click("BtnSendGrblSettings"); },
      [&] { return ReceivedCount() >= rows_before + 5; }, milliseconds(300), {});
  EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);

  Restart();
  const std::size_t job_before = ReceivedCount();
  CloseWhen(
      "close: stream", [&] { Click("Button19"); },
      [&] { return ReceivedCount() >= job_before + 10; }, milliseconds(200),
      {"Processing cancelled"});
  EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);

  Restart();
  server->SetSilent(true);
  CloseWhen(
      "close: jog", [&] { emit form->Control<VrJoypad>("VrJoypad1")->ArrowClick(0); },
      [&] { return Received("S0 M3"); }, milliseconds(200), {});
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
      [&] { return server->ReceivedRealtime().find('!') != std::string::npos; }, milliseconds(200),
      {"Stop JOB"});
  // The stop got as far as its feed hold: the controller is held until someone resumes it.
  EXPECT_TRUE(server->WaitFor(
      [](const sim::GrblEmulator& e) { return e.State() == sim::MachineState::kHold; },
      milliseconds(1000)));
  server->WithEmulator([](sim::GrblEmulator& e) { e.Receive("~", sim::Clock::now()); });

  Restart();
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
