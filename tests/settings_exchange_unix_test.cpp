// "Get from GRBL" and "Send to GRBL" end to end against the emulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "emulator_rig_unix.h"

namespace lumacut {
namespace {

using test::EmulatorRig;
using test::LogHolds;
using Clock = std::chrono::steady_clock;

// Both tests that silence the controller expect this line in the log, while a listing that ran to
// its end must leave it out.
constexpr std::string_view kIncomplete = "WARNING: settings listing incomplete";

// Column comes first and row second, as in the table's own call. The std::string lets results be
// compared with plain literals and printed readably on a failure.
std::string Cell(const SettingsTable& table, int column, int row) {
  return table.Cell(column, row).toStdString();
}

// The search starts at row 1 because row 0 holds the headings, and a prefix counts only at
// position 0 of the name. Callers pass the "=" as well, so "$100=" cannot match a longer number.
// An absent setting gives -1, which is not a valid row for Cell().
int RowOf(const SettingsTable& table, const std::string& prefix) {
  for (int row = 1; row < table.RowCount(); ++row)
    if (Cell(table, 0, row).rfind(prefix, 0) == 0) return row;
  return -1;
}

TEST(SettingsExchange, ListingFillsTheTableInBothDialects) {
  struct Case {
    sim::Dialect dialect;
    std::string first_line;
  } cases[] = {{sim::Dialect::kGrbl11, "$0=10"},
               {sim::Dialect::kGrbl09, "$0=10 (step pulse, usec)"}};
  for (const Case& c : cases) {
    sim::PtyServerOptions options = test::QuickController();
    options.emulator.dialect = c.dialect;
    EmulatorRig rig(options);
    rig.Link();
    // A message of the controller among the replies is left out of the table.
    rig.server.InjectOutput("[MSG:Caution: Unlocked]\r\n");
    EXPECT_EQ(rig.settings.GetFromGrblClick(), Outcome::kDone);

    // The emulator is read through a callback, and only the number of its settings is taken out
    // for the comparison below.
    const std::size_t settings =
        rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.Settings().size(); });
    const SettingsTable& table = rig.table;
    EXPECT_EQ(Cell(table, 0, 0), "Parameter");
    EXPECT_EQ(Cell(table, 1, 0), "Value");
    EXPECT_EQ(Cell(table, 0, 1), c.first_line);
    EXPECT_EQ(Cell(table, 1, 1), "10");
    const int steps = RowOf(table, "$100=");
    ASSERT_GT(steps, 0);
    EXPECT_EQ(Cell(table, 1, steps), "250.000");
    // Taking off the heading row leaves the setting rows. This only caps their number; a row that
    // is no setting is caught by the check for a leading "$" in the loop below.
    EXPECT_LE(static_cast<std::size_t>(table.RowCount() - 1), settings);
    EXPECT_GE(table.RowCount(), 20);
    for (int row = 1; row < table.RowCount(); ++row) {
      EXPECT_EQ(Cell(table, 0, row).front(), '$') << Cell(table, 0, row);
      EXPECT_FALSE(table.Cell(1, row).isEmpty()) << Cell(table, 0, row);
    }
    EXPECT_EQ(table.FixedColumns(), 1);
    EXPECT_EQ(table.FixedRows(), 1);
    EXPECT_FALSE(LogHolds(rig.log, kIncomplete));
    // The status timer has to be running once the exchange is over, or the displayed position
    // would stop following the machine.
    EXPECT_TRUE(rig.poller.TimerStatus.isActive());
  }
}

TEST(SettingsExchange, SendWritesTheEditedValueAndReadsTheTableAgain) {
  EmulatorRig rig;
  rig.Link();
  rig.settings.GetFromGrblClick();
  const int steps = RowOf(rig.table, "$100=");
  ASSERT_GT(steps, 0);
  // Only the value column changes. The name cell still reads "$100=250.000", so the line sent has
  // to combine the name up to its "=" with the new value, giving "$100=300".
  rig.table.SetCell(1, steps, QStringLiteral("300"));
  const int rows = rig.table.RowCount();

  EXPECT_EQ(rig.settings.SendToGrblClick(), Outcome::kDone);
  const std::vector<std::string> lines = rig.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "$100=300"), lines.end());
  EXPECT_EQ(rig.server.WithEmulator([](sim::GrblEmulator& e) { return e.Setting(100); }), 300.0);
  // The typed text was "300", so "300.000" can only have come from a fresh listing by the
  // controller.
  EXPECT_EQ(Cell(rig.table, 1, RowOf(rig.table, "$100=")), "300.000");
  // The progress maximum counts the heading row too, the highest position reached is the index of
  // the last row, and the position is back at 0 when the send ends.
  EXPECT_EQ(rig.progress.maximum, rows);
  EXPECT_EQ(rig.progress.highest, rows - 1);
  EXPECT_EQ(rig.progress.position, 0);
  EXPECT_TRUE(LogHolds(rig.log, "Machine ready."));
  EXPECT_TRUE(rig.poller.TimerStatus.isActive());
}

TEST(SettingsExchange, ClosedPortAndEmptyTableAreRefused) {
  EmulatorRig rig;
  EXPECT_EQ(rig.settings.GetFromGrblClick(), Outcome::kConnectFirst);
  EXPECT_EQ(rig.settings.SendToGrblClick(), Outcome::kConnectFirst);
  EXPECT_TRUE(rig.log.Empty());

  rig.Link();
  // Only the name cell of row 1 gets text here, and that is not enough for the send to count the
  // table as filled.
  rig.table.SetCell(0, 1, QStringLiteral("$0=10"));
  EXPECT_EQ(rig.settings.SendToGrblClick(), Outcome::kSettingsEmpty);
  EXPECT_EQ(rig.Lines(), (std::vector<std::string>{""}));  // the resync's empty command only
  // This refusal comes after the resync has already used the link, and it returns with polling
  // off, unlike a finished send.
  EXPECT_FALSE(rig.poller.TimerStatus.isActive());
}

TEST(SettingsExchange, ListingThatNeverEndsIsCut) {
  // A silent controller: the time-out stays as a row. A port closed during the read: the read
  // ends at once with what it has.
  for (const bool close : {false, true}) {
    EmulatorRig rig;
    rig.Link();
    rig.server.SetSilent(true);
    // The close runs from the event loop that the link's wait keeps going, so it lands in the
    // middle of the read. The lambda refers to this iteration's rig, which outlives the read.
    if (close) QTimer::singleShot(150, [&] { rig.com.PortClose(); });
    const Clock::time_point start = Clock::now();
    rig.settings.GetFromGrblClick();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(LogHolds(rig.log, kIncomplete));
    EXPECT_EQ(Cell(rig.table, 0, 0), "Parameter");
    if (close) {
      // A closed port gives an empty reply, which adds no row, so only the heading is left.
      EXPECT_EQ(rig.table.RowCount(), 1);
    } else {
      // The heading and the time-out make two rows. "#Timeout" has neither "=" nor a blank, so its
      // value is the whole line and both columns show the same text.
      EXPECT_EQ(rig.table.RowCount(), 2);
      EXPECT_EQ(Cell(rig.table, 0, 1), "#Timeout");
      EXPECT_EQ(Cell(rig.table, 1, 1), "#Timeout");
    }
  }
}

TEST(SettingsExchange, SilentControllerDoesNotHoldTheSendForever) {
  EmulatorRig rig;
  rig.Link();
  rig.table.SetRowCount(3);
  rig.table.SetCell(0, 1, QStringLiteral("$100=250.000"));
  rig.table.SetCell(1, 1, QStringLiteral("300"));
  rig.table.SetCell(0, 2, QStringLiteral("$101=250.000"));
  // The number equals the one in the name cell, yet the row is still written, as the count of
  // "$101=250" below shows.
  rig.table.SetCell(1, 2, QStringLiteral("250"));
  rig.server.SetSilent(true);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(rig.settings.SendToGrblClick(), Outcome::kDone);
  // The resync (two seconds for the banner, half a second of questions), two settings of at
  // most a second each, the listing.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
  const std::vector<std::string> lines = rig.Lines();
  // Exactly one of each: a setting that got no answer is not repeated, and it does not keep the
  // next one from being sent.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "$100=300"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "$101=250"), 1);
  EXPECT_TRUE(LogHolds(rig.log, kIncomplete));
}

TEST(SettingsExchange, SendWritesOnlyPlainSettingsAndLogsEveryOtherRow) {
  EmulatorRig rig;
  rig.Link();
  struct Row {
    QString name, value;
    std::string warning;  // empty: written, or passed over when the row is empty
  } rows[] = {
      {"$110=500.000", "600", ""},
      // Rows of a loaded file that once reached the controller as commands.
      {"G0 X100 Y100", "0", R"("G0 X100 Y100","0")"},
      {"M3 S1000", "M3 S1000", R"("M3 S1000","M3 S1000")"},
      {"$100=250.000", "30!0", R"("$100=250.000","30!0")"},
      {"$101=250.000", "1\x18", R"("$101=250.000","1\x18")"},
      {"$102=250.000", "25~", R"("$102=250.000","25~")"},
      {"$103=1", QString::fromUtf8("2\u20ac"), R"("$103=1","2\u{20AC}")"},
      {"", "", ""},
  };
  // Row 0 is the heading, so entry i of the array lands in table row i + 1.
  rig.table.SetRowCount(1 + static_cast<int>(std::size(rows)));
  for (int row = 1; row < rig.table.RowCount(); ++row) {
    rig.table.SetCell(0, row, rows[row - 1].name);
    rig.table.SetCell(1, row, rows[row - 1].value);
  }
  EXPECT_EQ(rig.settings.SendToGrblClick(), Outcome::kDone);
  // The resync's empty line and its reset, the one setting, the listing.
  EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"", "$110=600", "$$"}));
  // The single reset byte is the resync's own. The "!", "~" and 0x18 inside the refused cells
  // would show up here if any part of those rows had been sent.
  EXPECT_EQ(rig.RealtimeWithoutRequests(), "\x18");
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < rig.log.Count(); ++i) {
    if (rig.log.At(i).find("not sent") != std::string_view::npos)
      warnings.emplace_back(rig.log.At(i));
  }
  std::vector<std::string> expected;
  // The expected lines follow the order of the rows, so the comparison checks order and number as
  // well as wording. The written row and the empty row contribute nothing.
  for (const Row& row : rows) {
    if (!row.warning.empty()) expected.push_back("WARNING: setting not sent: " + row.warning);
  }
  EXPECT_EQ(warnings, expected);
}

}  // namespace
}  // namespace lumacut
