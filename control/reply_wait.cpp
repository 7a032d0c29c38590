#include "control/reply_wait.h"

#include "link/controller_state.h"

namespace lumacut {

ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply) {
  reply.clear();
  std::string unused;
  com.LinkSend(command, false, unused);
  int unanswered = 0;
  std::string line;
  for (;;) {
    com.LinkReceive(ReplyWait::kQuietMs, line);
    if (!com.LinkOpen || com.WaitsAbandoned()) return ReplyResult::kLinkClosed;
    if (line == kTimeoutReply) {
      if (unanswered == ReplyWait::kUnansweredRequests) {
        machine_log.Append(kNoReplyLine);
        return ReplyResult::kNoResponse;
      }
      ++unanswered;
      com.LinkSend("?", false, unused);
      continue;
    }
    if (IsStatusReport(line)) {
      // Still there, perhaps busy with a long move.
      unanswered = 0;
      continue;
    }
    reply = std::move(line);
    return ReplyResult::kReply;
  }
}

}  // namespace lumacut
