#pragma once
// The wait for the reply to one command line. The controller may take as long as a move takes
// before it answers (its "ok" waits while the planner is full), so the wait has no fixed limit;
// instead, once the line has been quiet for a while, a status request asks whether the
// controller is still there. A controller that answers neither the line nor the requests is
// given up on, and so is one whose reports (asked or not) have said Idle for kIdleMs without
// its answer: its reply was lost (a line cut off by noise) and will not come any more. The jobs
// this program makes hold no dwell, the one command that keeps an idle controller from
// answering. Only "ok", "error..." and "ALARM..." answer a line; the link's reader knows which
// line each one answers, so reports and messages never make the next line go.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/line_list.h"
#include "link/grbl_com.h"

namespace lumacut {

enum class ReplyResult {
  kReply,       // `reply` holds the reply line
  kNoResponse,  // no reply will come (silent, or idle without replying): kNoReplyLine is logged
  kLinkClosed,  // the link closed (or the program is ending) before a reply came
  kStopped,     // the emergency stop ended every wait
  kReset,       // the controller started afresh (its banner came) and forgot the line
};

struct ReplyWait {
  // Quiet time after which a status request goes out, and the wait for its answer.
  static constexpr std::int64_t kQuietMs = 500;
  // Requests left unanswered before the controller counts as gone.
  static constexpr int kUnansweredRequests = 2;
  // Idle reports for this long without the answer: the answer was lost.
  static constexpr std::int64_t kIdleMs = 3000;
};

inline constexpr std::string_view kNoReplyLine = "ERROR: No reply from the controller";

// Writes `command` (with its own line end) and waits for its reply as described above. On
// kNoResponse the machine log gets kNoReplyLine.
ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply);
// The same wait for a line already sent at `sent_at` (LinkClock); kStopped when the wait
// generation is no longer `generation`. The line is released, or forgotten on kNoResponse.
ReplyResult AwaitReply(GrblCom& com, LineList& machine_log, GrblCom::LineTicket ticket,
                       std::int64_t sent_at, std::uint64_t generation, std::string& reply);

}  // namespace lumacut
