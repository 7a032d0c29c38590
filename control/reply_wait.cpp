/*
 * Waits for the answer to one command line and decides when none will come. AwaitReply loops over
 * a ReplyWatch: Judge gives up or sets the length of the next wait, the link then waits for an
 * event, and Outcome reads how the line stands. Each line ends by being released in Outcome or
 * forgotten in Judge, not both.
 */
#include "control/reply_wait.h"
#include "link/realtime_commands.h"

#include <algorithm>

namespace lumacut {

ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply) {
  reply.clear();
  // Taken before the line is sent, so that an emergency stop during the send still counts as one.
  const std::uint64_t generation = com.WaitGeneration();
  const GrblCom::LineTicket ticket = com.SendLine(command);
  if (ticket == 0) return ReplyResult::kLinkClosed;
  return AwaitReply(com, machine_log, ticket, com.LinkClock(), generation, reply);
}

ReplyWatch::ReplyWatch(GrblCom& com, LineList& machine_log, GrblCom::LineTicket ticket,
                       std::int64_t sent_at, std::uint64_t generation)
    : com_(com),
      machine_log_(machine_log),
      ticket_(ticket),
      sent_at_(sent_at),
      generation_(generation),
      asked_at_(sent_at),
      reports_(com.ReportCount()) {}

// With no sign from the controller after a line sent at 0, the looks at 500 and 1000 ms each ask
// for a status report, and the look at 1500 ms gives up.
std::optional<ReplyResult> ReplyWatch::Judge(Wait& wait) {
  const std::int64_t now = com_.LinkClock();
  asked_ = false;
  if (com_.ReportCount() != reports_) {
    reports_ = com_.ReportCount();
    unanswered_ = 0;
  }
  const std::int64_t quiet_from = std::max({com_.LastLineMs(), asked_at_, sent_at_});
  // Idle time from before the line was sent does not count: idle since 1000 and sent at 4000, the
  // limit is reached at 7000. The value -1 means not idle.
  idle_from_ = com_.IdleSinceMs() < 0 ? -1 : std::max(com_.IdleSinceMs(), sent_at_);
  const bool idle_long = idle_from_ >= 0 && now - idle_from_ >= ReplyWait::kIdleMs;
  const bool quiet = now - quiet_from >= ReplyWait::kQuietMs;
  if (idle_long || (quiet && unanswered_ == ReplyWait::kUnansweredRequests)) {
    com_.ForgetLine(ticket_);
    machine_log_.Append(kNoReplyLine);
    return ReplyResult::kNoResponse;
  }
  if (quiet) {
    ++unanswered_;
    asked_at_ = now;
  }
  // The time left to the nearer limit: quiet since 200 and looked at 450, 250 ms remain.
  std::int64_t next = (quiet ? now : quiet_from) + ReplyWait::kQuietMs - now;
  if (idle_from_ >= 0) next = std::min(next, idle_from_ + ReplyWait::kIdleMs - now);
  wait = {std::max<std::int64_t>(next, 1), quiet};
  return std::nullopt;
}

void ReplyWatch::Ask() {
  asked_ = true;
  // Counted before the query goes out, so its report differs from this count however soon it
  // comes.
  asked_reports_ = com_.ReportCount();
  com_.LinkSend(kStatusQuery);
}

// Idle wakes the wait only if the last Judge had not seen it yet; otherwise Due would hold at once
// on every look.
bool ReplyWatch::Due() const {
  return com_.StatusOf(ticket_) != GrblCom::LineStatus::kWaiting ||
         (com_.IdleSinceMs() >= 0 && idle_from_ < 0) ||
         (asked_ && com_.ReportCount() != asked_reports_);
}

// An answer is checked before the closed link, so a reply that arrived just before the closing
// still counts.
std::optional<ReplyResult> ReplyWatch::Outcome(std::string& reply) {
  reply.clear();
  // The emergency stop ends the wait whatever came meanwhile (it resets the controller too:
  // the stop, not the reset or the answer, is what ended it).
  std::optional<ReplyResult> result;
  const GrblCom::LineStatus status = com_.StatusOf(ticket_, &reply);
  if (com_.WaitGeneration() != generation_) {
    result = ReplyResult::kStopped;
  } else if (status == GrblCom::LineStatus::kAnswered) {
    result = ReplyResult::kReply;
  } else if (status == GrblCom::LineStatus::kReset) {
    result = ReplyResult::kReset;
  } else if (status == GrblCom::LineStatus::kClosed || !com_.LinkOpen || com_.WaitsAbandoned()) {
    result = ReplyResult::kLinkClosed;
  }
  if (result) com_.ReleaseLine(ticket_);
  if (result == ReplyResult::kStopped) reply.clear();
  return result;
}

ReplyResult AwaitReply(GrblCom& com, LineList& machine_log, GrblCom::LineTicket ticket,
                       std::int64_t sent_at, std::uint64_t generation, std::string& reply) {
  reply.clear();
  ReplyWatch watch(com, machine_log, ticket, sent_at, generation);
  for (;;) {
    ReplyWatch::Wait wait;
    if (const std::optional<ReplyResult> given_up = watch.Judge(wait)) return *given_up;
    auto due = [&] { return watch.Due(); };
    // Its report tells the controller is there: the quiet time starts again from it.
    if (wait.ask)
      com.AskForReport(wait.ms, [&](bool reported) { return reported || due(); });
    else
      com.AwaitEvent(due, wait.ms);
    if (const std::optional<ReplyResult> result = watch.Outcome(reply)) return *result;
  }
}

}  // namespace lumacut
