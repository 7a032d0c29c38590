#include "control/reply_wait.h"

#include "link/controller_state.h"

namespace lumacut {

ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply) {
  reply.clear();
  std::string unused;
  com.LinkSend(command, false, unused);
  auto give_up = [&] {
    machine_log.Append(kNoReplyLine);
    return ReplyResult::kNoResponse;
  };
  int unanswered = 0;
  int idle_answers = 0;
  bool asked = false;
  std::string line;
  for (;;) {
    com.LinkReceive(ReplyWait::kQuietMs, line);
    if (!com.LinkOpen || com.WaitsAbandoned()) return ReplyResult::kLinkClosed;
    if (line == kTimeoutReply) {
      if (unanswered == ReplyWait::kUnansweredRequests) return give_up();
      ++unanswered;
      asked = true;
      com.LinkSend("?", false, unused);
      continue;
    }
    if (IsStatusReport(line)) {
      // Still there, perhaps busy with a long move. Only answers to our own requests count:
      // a controller that reports on its own says nothing about the reply.
      unanswered = 0;
      if (asked) {
        asked = false;
        idle_answers = ReportedState(line) == kStateIdle ? idle_answers + 1 : 0;
        if (idle_answers == ReplyWait::kIdleAnswers) return give_up();
      }
      continue;
    }
    reply = std::move(line);
    return ReplyResult::kReply;
  }
}

}  // namespace lumacut
