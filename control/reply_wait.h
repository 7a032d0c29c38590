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
#include <optional>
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

// The rule above for one line, looked at whenever something happens, for a sender that reacts
// to events instead of waiting. Each look says either how the wait ended or what to wait for.
class ReplyWatch {
 public:
  ReplyWatch(GrblCom& com, LineList& machine_log, GrblCom::LineTicket ticket, std::int64_t sent_at,
             std::uint64_t generation);
  // What the next look waits for: until Due() holds or `ms` have passed. `ask`: a status request
  // goes out first, and a report then ends the wait too.
  struct Wait {
    std::int64_t ms = 1;
    bool ask = false;
  };
  // Decides whether the controller is given up on (kNoResponse, logged, the line forgotten);
  // otherwise what to wait for.
  std::optional<ReplyResult> Judge(Wait& wait);
  // True when the line's fate may have changed: its answer (or reset, or the link's end) came,
  // the reports began to say Idle, or (after a request) a report came.
  bool Due() const;
  // After a wait: how it ended, the line released; nothing while the answer may still come.
  std::optional<ReplyResult> Outcome(std::string& reply);
  // Sends the status request of `wait` and notes it (for a sender that does not wait for it).
  void Ask();

 private:
  GrblCom& com_;
  LineList& machine_log_;
  GrblCom::LineTicket ticket_;
  std::int64_t sent_at_;
  std::uint64_t generation_;
  std::int64_t asked_at_;
  std::uint64_t reports_;
  int unanswered_ = 0;
  std::int64_t idle_from_ = -1;
  bool asked_ = false;
  std::uint64_t asked_reports_ = 0;
};

// Writes `command` (with its own line end) and waits for its reply as described above. On
// kNoResponse the machine log gets kNoReplyLine.
ReplyResult SendAndAwaitReply(GrblCom& com, LineList& machine_log, std::string_view command,
                              std::string& reply);
// The same wait for a line already sent at `sent_at` (LinkClock); kStopped when the wait
// generation is no longer `generation`. The line is released, or forgotten on kNoResponse.
ReplyResult AwaitReply(GrblCom& com, LineList& machine_log, GrblCom::LineTicket ticket,
                       std::int64_t sent_at, std::uint64_t generation, std::string& reply);

}  // namespace lumacut
