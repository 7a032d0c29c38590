#pragma once
// The window against a faulty controller: the emulator on a pseudo-terminal, a fault injected
// while one kind of wait runs, and the checks every case shares: the wait ended within its
// bound, the machine log says what happened, the G-code page and the settings table are as they
// were, and the program connects again.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/com_combo_box.h"
#include "app/unit1.h"
#include "sim/pty_emulator_server_unix.h"
#include "test_support.h"
#include "tests/doubles/log_match.h"

namespace lumacut::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline std::vector<std::string> TableRows(const SettingsTable& table) {
  std::vector<std::string> rows;
  for (int row = 0; row < table.RowCount(); ++row)
    rows.push_back((table.Cell(0, row) + '|' + table.Cell(1, row)).toStdString());
  return rows;
}

// Runs `action` once, from the event loop, as soon as `condition` holds; checked every
// millisecond while the object lives, nested waits included.
class OnceWhen {
 public:
  OnceWhen(std::function<bool()> condition, std::function<void()> action)
      : condition_(std::move(condition)), action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!condition_()) return;
      timer_.stop();
      fired = true;
      action_();
    });
    timer_.start(1);
  }
  bool fired = false;

 private:
  std::function<bool()> condition_;
  std::function<void()> action_;
  QTimer timer_;
};

// A quick emulator: motion 50 times real time, no banner at start.
inline sim::PtyServerOptions FastController() {
  sim::PtyServerOptions options;
  options.emulator.speed_factor = 50;
  options.emulator.start_banner = false;
  return options;
}

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    NewEmulator();
    form = std::make_unique<TForm1>(QStringList{DevicePath()});
    form->prompts().run_file_dialog = [this](QFileDialog&) { return next_file; };
    form->prompts().show_box = [this](QMessageBox::Icon, const QString&, const QString& text) {
      boxes.append(text);
    };
    // A job on the G-code page, so that every case can check it is left alone.
    std::string plot = "IN;PU400,400;PD";
    for (int i = 0; i < 60; ++i) plot += std::to_string(400 + 10 * i) + "," + "800,";
    plot += "400,400;PU0,0;";
    next_file = QString::fromStdString(dir.Write("job.plt", plot));
    form->Button18->click();
    page = form->Memo2Lines().ToVector();
    ASSERT_GT(page.size(), 60u);
  }
  void TearDown() override {
    form.reset();
    if (server) server->Stop();
  }

  QString DevicePath() const { return QString::fromStdString(server->DevicePath()); }

  // A fresh controller, selected in the port list (the old one, if any, is left vanished).
  void NewEmulator(sim::PtyServerOptions options = FastController()) {
    if (server) retired.push_back(std::move(server));
    server = std::make_unique<sim::PtyEmulatorServer>(std::move(options));
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    if (form) form->ComCombo->AddExtraPort(DevicePath());
  }

  void Click(const char* name) { form->Control<QAbstractButton>(name)->click(); }

  // "Open Comport" on the selected port: three seconds, then the settings.
  void Connect() {
    ASSERT_EQ(form->Button1->text(), "Open Comport");
    Click("Button1");
    ASSERT_EQ(form->Button1->text(), "Close Comport");
    ASSERT_GT(form->SettingsGrid().RowCount(), 30);
    table = TableRows(form->SettingsGrid());
  }

  // Runs `operation` (a click that waits) and returns how long it took.
  static milliseconds Timed(const std::function<void()>& operation) {
    const Clock::time_point start = Clock::now();
    operation();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }

  bool Received(const std::string& line) const {
    const std::vector<std::string> lines = server->ReceivedLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::size_t ReceivedCount() const { return server->ReceivedLines().size(); }

  // One case of the matrix: runs `operation` (a click whose handler waits); as soon as `during`
  // holds, `fault` strikes from inside that wait. The operation must end within `bound` with
  // each of `log_lines` (as parts of lines) logged since it began.
  milliseconds Case(const std::string& name, const std::function<void()>& operation,
                    std::function<bool()> during, std::function<void()> fault, milliseconds bound,
                    const std::vector<std::string>& log_lines) {
    SCOPED_TRACE(name);
    const std::size_t log_start = form->Memo1Lines().Count();
    OnceWhen strike(std::move(during), std::move(fault));
    const milliseconds took = Timed(operation);
    EXPECT_TRUE(strike.fired) << "the fault never struck";
    EXPECT_LE(took, bound);
    for (const std::string& text : log_lines) EXPECT_TRUE(LoggedSince(log_start, text)) << text;
    std::printf("[case] %-40s %6lld ms\n", name.c_str(), static_cast<long long>(took.count()));
    return took;
  }

  bool LoggedSince(std::size_t start, std::string_view text) const {
    const LineList& log = form->Memo1Lines();
    for (std::size_t i = start; i < log.Count(); ++i)
      if (log.At(i).find(text) != std::string_view::npos) return true;
    return false;
  }

  // Milliseconds since `start`, for conditions that wait a moment into an operation.
  static bool Past(Clock::time_point start, int ms) {
    return Clock::now() - start >= milliseconds(ms);
  }

  // The page and the table as they were before the fault.
  void ExpectPageAndTableKept() {
    EXPECT_EQ(form->Memo2Lines().ToVector(), page);
    EXPECT_EQ(TableRows(form->SettingsGrid()), table);
  }

  std::unique_ptr<sim::PtyEmulatorServer> server;
  std::vector<std::unique_ptr<sim::PtyEmulatorServer>> retired;
  std::unique_ptr<TForm1> form;
  QString next_file;
  QStringList boxes;
  TempDir dir;
  std::vector<std::string> page;
  std::vector<std::string> table;
};

}  // namespace lumacut::test
