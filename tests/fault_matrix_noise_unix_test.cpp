// A faulty line or controller, with the window driven through its buttons: a controller that
// falls silent, garbage bytes, a megabyte without a line feed, a flood of status reports, and
// every reply cut into pieces. Each operation ends within its bound, says what happened in the
// machine log, and leaves the page, the table and the connection usable.
#include "control/reply_wait.h"
#include "fault_matrix_unix.h"
#include "link/grbl_com.h"

#include <QLabel>

#include "app/vr_joypad.h"

namespace lumacut {
namespace {

using test::FaultMatrix;
using test::milliseconds;

constexpr std::string_view kReport = "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n";

class NoisyController : public FaultMatrix {
 protected:
  void ExpectUsable() {
    Click("BtnRefreshGrblSettings");
    EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);
  }
  // Every line of the page, then the closing lines, reached the controller since `base`.
  void ExpectWholeJobSince(std::size_t base) {
    const std::vector<std::string> lines = server->ReceivedLines();
    std::vector<std::string> sent(lines.begin() + static_cast<std::ptrdiff_t>(base), lines.end());
    std::vector<std::string> expected;
    for (const std::string& line : page)
      if (line.size() >= 2 && line[0] != '(' && line[0] != '/') expected.push_back(line);
    for (std::string_view line : JobStreamer::kClosingLines) expected.emplace_back(line);
    EXPECT_EQ(sent, expected);
  }
};

TEST_F(NoisyController, SilenceGarbageAndAMegabyteLine) {
  Connect();
  std::size_t base = ReceivedCount();
  Case(
      "silent: stream", [&] { Click("Button19"); }, [&] { return ReceivedCount() >= base + 5; },
      [&] { server->SetSilent(true); }, milliseconds(2500),
      {std::string(kNoReplyLine), "Processing cancelled"});
  ExpectPageAndTableKept();
  EXPECT_FALSE(form->Streamer().StreamActive);
  server->SetSilent(false);
  ExpectUsable();

  // Each of the jog's four lines waits its bound.
  server->SetSilent(true);
  Case(
      "silent: jog", [&] { emit form->Control<VrJoypad>("VrJoypad1")->ArrowClick(2); },
      [] { return true; }, [] {}, milliseconds(4 * 1500 + 1500), {std::string(kNoReplyLine)});
  ExpectPageAndTableKept();
  Case(
      "silent: resynchronisation", [&] { form->Exchange().ResyncMachine(form->Memo1Lines()); },
      [] { return true; }, [] {}, milliseconds(3000),
      {"ERROR: Communication fault - no response."});
  Case(
      "silent: settings read", [&] { Click("BtnRefreshGrblSettings"); }, [] { return true; }, [] {},
      milliseconds(1000), {"WARNING: settings listing incomplete"});
  EXPECT_EQ(test::TableRows(form->SettingsGrid()),
            (std::vector<std::string>{"Parameter|Value", "#Timeout|#Timeout"}));
  server->SetSilent(false);
  ExpectUsable();

  // Garbage without a line end between the controller's lines sticks to the next reply; the
  // job goes through, line for line.
  server->SetChatter("\x01\x7f\xfe\xff#%garbage", std::chrono::milliseconds(3));
  base = ReceivedCount();
  std::size_t log_start = form->Memo1Lines().Count();
  Case(
      "garbage: stream", [&] { Click("Button19"); }, [] { return true; }, [] {}, milliseconds(5000),
      {"G0 X0 Y0"});
  server->SetChatter("", {});
  ExpectWholeJobSince(base);
  EXPECT_FALSE(LoggedSince(log_start, "Processing cancelled"));
  ExpectPageAndTableKept();
  // Whole garbage lines waiting before a read are drained away.
  server->InjectOutput("\xfe\xff garbage \x02\r\n%%%\r\n");
  Case(
      "garbage: settings read", [&] { Click("BtnRefreshGrblSettings"); }, [] { return true; },
      [] {}, milliseconds(1500), {});
  ExpectPageAndTableKept();

  // A megabyte without a line feed in the middle of a job.
  base = ReceivedCount();
  Case(
      "1 MB line: stream", [&] { Click("Button19"); }, [&] { return ReceivedCount() >= base + 5; },
      [&] { server->InjectOutput(std::string(1 << 20, 'Z')); }, milliseconds(6000), {});
  // The megabyte and the "ok" behind it came within the quiet time: one reply that holds "ok".
  ExpectWholeJobSince(base);
  ExpectPageAndTableKept();
  EXPECT_FALSE(form->Streamer().StreamActive);
  ExpectUsable();
}

TEST_F(NoisyController, FloodAndRepliesInPieces) {
  Connect();
  server->SetChatter(std::string(kReport), std::chrono::milliseconds(2));
  std::size_t base = ReceivedCount();
  Case(
      "flood: stream", [&] { Click("Button19"); }, [] { return true; }, [] {}, milliseconds(6000),
      {std::string(GrblCom::kDrainCutLine)});
  ExpectWholeJobSince(base);
  ExpectPageAndTableKept();
  Case(
      "flood: settings read", [&] { Click("BtnRefreshGrblSettings"); }, [] { return true; }, [] {},
      milliseconds(4000), {std::string(GrblCom::kDrainCutLine)});
  ExpectPageAndTableKept();
  Case(
      "flood: resynchronisation", [&] { form->Exchange().ResyncMachine(form->Memo1Lines()); },
      [] { return true; }, [] {}, milliseconds(4000), {"Grbl 1.1h ['$' for help]"});
  server->SetChatter("", {});
  ExpectUsable();

  // Each reply cut at one place, the place moving on by one with every reply.
  server->SetSplitEachPosition(true);
  base = ReceivedCount();
  Case(
      "split at each position: stream", [&] { Click("Button19"); }, [] { return true; }, [] {},
      milliseconds(5000), {"G0 X0 Y0"});
  ExpectWholeJobSince(base);
  EXPECT_FALSE(LoggedSince(0, "Processing cancelled"));
  Case(
      "split at each position: settings read", [&] { Click("BtnRefreshGrblSettings"); },
      [] { return true; }, [] {}, milliseconds(2000), {});
  ExpectPageAndTableKept();
  server->SetSplitEachPosition(false);

  // Every reply one byte at a time.
  server->SetOutputPieces(1, std::chrono::microseconds(500));
  Case(
      "one byte at a time: settings read", [&] { Click("BtnRefreshGrblSettings"); },
      [] { return true; }, [] {}, milliseconds(4000), {});
  ExpectPageAndTableKept();
  base = ReceivedCount();
  Case(
      "one byte at a time: stream", [&] { Click("Button19"); }, [] { return true; }, [] {},
      milliseconds(8000), {"G0 X0 Y0"});
  ExpectWholeJobSince(base);
  // The poll follows the head home through the cut reports.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Poller().TimerStatus.isActive(); }, 10000));
  // The labels show the last report within a readout frame.
  const QString home = QString("000") + QLocale().decimalPoint() + "00";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->MPosX->text() == home; }, 1000))
      << form->MPosX->text().toStdString();
  server->SetOutputPieces(0, {});
  EXPECT_FALSE(LoggedSince(0, "Processing cancelled"));
  EXPECT_TRUE(boxes.isEmpty());
}

}  // namespace
}  // namespace lumacut
