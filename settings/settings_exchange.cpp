#include "settings/settings_exchange.h"

#include <string>

#include "link/controller_state.h"
#include "settings/setting_row.h"

namespace lumacut {

SettingsExchange::SettingsExchange(GrblCom& com, GrblExchange& exchange, PollControl& poll,
                                   SettingsTable& table, LineList& machine_log,
                                   ProgressSink& progress)
    : com_(com),
      exchange_(exchange),
      poll_(poll),
      table_(table),
      machine_log_(machine_log),
      progress_(progress) {}

bool SettingsExchange::ReadListing() {
  // The listing's lines come as lines nobody claims; its "ok" is the answer to "$$".
  const GrblCom::LineTicket ticket = com_.SendLine("$$\r");
  std::string line;
  bool complete = false;
  for (int lines = 0; lines < kMaxListingLines; ++lines) {
    com_.AwaitEvent(
        [&] {
          return com_.HasUnclaimedLine() || com_.StatusOf(ticket) != GrblCom::LineStatus::kWaiting;
        },
        kListingLineLimitMs);
    // A closed link ends it at once.
    if (!com_.LinkOpen) break;
    if (!com_.TakeUnclaimedLine(line)) {
      std::string answer;
      if (com_.StatusOf(ticket, &answer) == GrblCom::LineStatus::kAnswered) {
        complete = answer == "ok";
        break;
      }
      line = kTimeoutReply;
    }
    if (line == "ok") continue;
    if (line.find('[') != std::string::npos) continue;
    // A controller that reports its status on its own mixes reports into the listing.
    if (IsStatusReport(line)) continue;
    // Each byte is the character of its code, as the controller sent it.
    const QString text = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    const int row = table_.RowCount() - 1;
    table_.SetCell(0, row, text);
    table_.SetCell(1, row, SettingValueOf(text));
    table_.SetRowCount(row + 2);
    // The time-out stays in the table as a row of its own.
    if (line == kTimeoutReply) break;
  }
  // A listing cut short leaves no "ok" to wait for: a late one must not answer a later line.
  if (complete) {
    com_.ReleaseLine(ticket);
  } else {
    com_.ForgetLine(ticket);
  }
  return complete;
}

Outcome SettingsExchange::GetFromGrblClick() {
  if (!com_.LinkOpen) return Outcome::kConnectFirst;
  if (!com_.MachineLinked) return Outcome::kDone;
  poll_.StopPolling();
  table_.SetRowCount(2);
  com_.DrainResponses(100);
  table_.SetCell(0, 0, {});
  table_.SetCell(1, 0, {});
  if (!ReadListing()) machine_log_.Append("WARNING: settings listing incomplete");
  const int last = table_.RowCount() - 1;
  if (table_.Cell(0, last).isEmpty()) table_.SetRowCount(last);
  table_.SetCell(0, 0, QStringLiteral("Parameter"));
  table_.SetCell(1, 0, QStringLiteral("Value"));
  table_.SetFixed(1, 1);
  poll_.StartPolling();
  return Outcome::kDone;
}

Outcome SettingsExchange::SendToGrblClick() {
  if (!com_.LinkOpen) return Outcome::kConnectFirst;
  if (!com_.MachineLinked) return Outcome::kDone;
  const UnderWay::Run write(writes_);
  poll_.StopPolling();
  exchange_.ResyncMachine(machine_log_);
  progress_.SetMaximum(table_.RowCount());
  if (table_.RowCount() < 3) return Outcome::kSettingsEmpty;
  std::string reply;
  // The rows are counted afresh each time: a handler nested in a wait may have changed them.
  for (int row = 1; row < table_.RowCount() && com_.LinkOpen; ++row) {
    const QString name_cell = table_.Cell(0, row), value_cell = table_.Cell(1, row);
    if (name_cell.isEmpty() && value_cell.isEmpty()) continue;
    progress_.SetPosition(row);
    const std::optional<std::string> command = SettingWriteLine(name_cell, value_cell);
    if (!command) {
      machine_log_.Append(SettingNotSentLine(name_cell, value_cell));
      continue;
    }
    // The reply is not judged: the read that follows shows what the controller kept.
    const GrblCom::LineTicket ticket = com_.SendLine(*command + "\r");
    if (ticket != 0) com_.AwaitAnswer(ticket, kSettingReplyLimitMs, reply);
    com_.WaitTicks(50);
  }
  progress_.SetPosition(0);
  const Outcome read = GetFromGrblClick();
  poll_.StartPolling();
  return read;
}

}  // namespace lumacut
