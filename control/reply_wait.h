#pragma once
// The wait for the reply to one command line. The controller may take as long as a move takes
// before it answers (its "ok" waits while the planner is full), so the wait has no fixed limit;
// instead, once the line has been quiet for a while, a status request asks whether the
// controller is still there. A controller that answers neither the line nor the requests is
// given up on, and so is one that keeps answering that it is idle: its reply was lost (a line
// cut off by noise) and will not come any more. The jobs this program makes hold no dwell, the
// one command that keeps an idle controller from answering. Status reports are never the reply to a
// line: they are passed over, so a controller that reports on its own does not make the next line
// go before its "ok".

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
};

struct ReplyWait {
  // Quiet time after which a status request goes out, and the wait for its answer.
  static constexpr std::uint32_t kQuietMs = 500;
  // Requests left unanswered before the controller counts as gone.
  static constexpr int kUnansweredRequests = 2;
  // Requests answered "Idle" in a row before the reply counts as lost.
  static constexpr int kIdleAnswers = 6;
};

inline constexpr std::string_view kNoReplyLine = "ERROR: No reply from the controller";

// Writes `command` (with its own line end) and waits for its reply as described above. On
// kNoResponse the machine log gets kNoReplyLine.
ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply);

}  // namespace lumacut
