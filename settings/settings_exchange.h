#pragma once
// The settings table and the controller: "Get from GRBL" reads the "$$" listing into the table,
// "Send to GRBL" writes every row back and reads the table again. The status poll is paused for
// both. Status reports that come unasked are left out of the table. Every wait here is bounded:
// the listing ends at "ok", at the first read that times out, when the link closes or after
// kMaxListingLines lines; each setting written waits at most kSettingReplyLimitMs for its reply.

#include <cstdint>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "base/under_way.h"
#include "link/grbl_com.h"
#include "link/grbl_exchange.h"
#include "link/outcome.h"
#include "link/poll_control.h"
#include "settings/settings_table.h"

namespace lumacut {

class SettingsExchange {
 public:
  // Wait for each line of the listing.
  static constexpr std::uint32_t kListingLineLimitMs = 250;
  // Wait for the reply to one written setting. The controller stores its whole settings block
  // in EEPROM on every write, which takes a few hundred milliseconds on an 8-bit board.
  static constexpr std::uint32_t kSettingReplyLimitMs = 1000;
  // A controller that never stops talking (a reset loop, a wrong baud rate) is cut off here;
  // a stock controller lists about 35 settings.
  static constexpr int kMaxListingLines = 1000;

  SettingsExchange(GrblCom& com, GrblExchange& exchange, PollControl& poll, SettingsTable& table,
                   LineList& machine_log, ProgressSink& progress);

  // "Get from GRBL": kConnectFirst while the port is closed.
  Outcome GetFromGrblClick();
  // "Send to GRBL": kConnectFirst while the port is closed, kSettingsEmpty when the table holds
  // fewer than two settings rows (the controller has been reset by then and the poll stays off).
  Outcome SendToGrblClick();
  // True while "Send to GRBL" runs, from its reset to the end of the listing read after it.
  bool Writing() const { return static_cast<bool>(writes_); }

 private:
  // The "$$" listing into the table; false when it ended without its "ok".
  bool ReadListing();

  GrblCom& com_;
  GrblExchange& exchange_;
  PollControl& poll_;
  SettingsTable& table_;
  LineList& machine_log_;
  ProgressSink& progress_;
  UnderWay writes_;
};

}  // namespace lumacut
