#include "control/reply_wait.h"
#include "link/realtime_commands.h"

#include <algorithm>

namespace lumacut {

ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply) {
  reply.clear();
  const std::uint64_t generation = com.WaitGeneration();
  const GrblCom::LineTicket ticket = com.SendLine(command);
  if (ticket == 0) return ReplyResult::kLinkClosed;
  return AwaitReply(com, machine_log, ticket, com.LinkClock(), generation, reply);
}

ReplyResult AwaitReply(GrblCom& com, LineList& machine_log, GrblCom::LineTicket ticket,
                       std::int64_t sent_at, std::uint64_t generation, std::string& reply) {
  reply.clear();
  std::int64_t asked_at = sent_at;
  std::uint64_t reports = com.ReportCount();
  int unanswered = 0;
  for (;;) {
    const std::int64_t now = com.LinkClock();
    if (com.ReportCount() != reports) {
      reports = com.ReportCount();
      unanswered = 0;
    }
    const std::int64_t quiet_from = std::max({com.LastLineMs(), asked_at, sent_at});
    const std::int64_t idle_from =
        com.IdleSinceMs() < 0 ? -1 : std::max(com.IdleSinceMs(), sent_at);
    if (idle_from >= 0 && now - idle_from >= ReplyWait::kIdleMs) break;
    auto done = [&] {
      return com.StatusOf(ticket) != GrblCom::LineStatus::kWaiting ||
             (com.IdleSinceMs() >= 0 && idle_from < 0);
    };
    const bool quiet = now - quiet_from >= ReplyWait::kQuietMs;
    if (quiet && unanswered == ReplyWait::kUnansweredRequests) break;
    if (quiet) {
      ++unanswered;
      asked_at = now;
    }
    std::int64_t next = (quiet ? now : quiet_from) + ReplyWait::kQuietMs - now;
    if (idle_from >= 0) next = std::min(next, idle_from + ReplyWait::kIdleMs - now);
    next = std::max<std::int64_t>(next, 1);
    // Its report tells the controller is there: the quiet time starts again from it.
    if (quiet)
      com.AskForReport(next, [&](bool reported) { return reported || done(); });
    else
      com.AwaitEvent(done, next);
    // The emergency stop ends the wait whatever came meanwhile (it resets the controller too:
    // the stop, not the reset or the answer, is what ended it).
    if (com.WaitGeneration() != generation) {
      com.ReleaseLine(ticket);
      return ReplyResult::kStopped;
    }
    const GrblCom::LineStatus status = com.StatusOf(ticket, &reply);
    if (status == GrblCom::LineStatus::kAnswered) {
      com.ReleaseLine(ticket);
      return ReplyResult::kReply;
    }
    if (status == GrblCom::LineStatus::kReset) {
      com.ReleaseLine(ticket);
      return ReplyResult::kReset;
    }
    if (status == GrblCom::LineStatus::kClosed || !com.LinkOpen || com.WaitsAbandoned()) {
      com.ReleaseLine(ticket);
      return ReplyResult::kLinkClosed;
    }
  }
  com.ForgetLine(ticket);
  machine_log.Append(kNoReplyLine);
  return ReplyResult::kNoResponse;
}

}  // namespace lumacut
