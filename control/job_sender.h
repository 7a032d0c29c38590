#pragma once
// Sends a queue of job lines to the controller and reacts to what happens meanwhile: the answer
// to the oldest line in flight, a status report, the emergency stop, the link's end, a silence
// that lasts. It never waits for an answer itself: it sends what the in-flight window lets go
// (line by line or character counting), then returns to the event loop, and the next event tells
// it to look again. Only a pause holds it inside a wait of the pause's own (the pause decides
// when the job goes on), and while another part's wait runs (a manual command's answer, the
// emergency stop) it leaves the link's events to that wait, as it would if it sat underneath it.
//
// Only "ok", "error" and "ALARM" answer a line, each the oldest one unanswered. An "ALARM" or
// "ERROR" answer, a controller that stopped answering or was reset, the link closing or the
// program's exit ends the job; the emergency stop stops it.

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/job_options.h"
#include "base/line_list.h"
#include "control/in_flight_window.h"
#include "control/reply_wait.h"
#include "control/running_job.h"
#include "link/grbl_com.h"

namespace lumacut {

class JobSender : public QObject {
 public:
  // What the sender tells its owner, and asks it, on the way.
  struct Hooks {
    // A line reached the controller (its text as written, line end included).
    std::function<void(std::string_view command)> line_sent;
    // `done` lines of the queue's `total` are answered "ok" (the lines before `done` all are).
    std::function<void(std::size_t done, std::size_t total)> answered;
    // Asked before each line: may it go? `answer_lines_in_flight` waits for every answer.
    std::function<PauseOutcome(const std::function<bool()>& answer_lines_in_flight)>
        before_next_line;
  };
  // How the job ended, for the steps after it.
  struct End {
    bool finished = true;        // every line went and was answered "ok"
    bool stopped = false;        // the emergency stop ended it
    bool answering = true;       // the controller still answers lines
    bool alarmed = false;        // an alarm threw the planned moves away
    bool modes_changed = false;  // a line left the controller in inches or relative distances
    std::size_t not_done = 0;    // the queue index of the first line not answered "ok"
  };
  struct InFlight {
    GrblCom::LineTicket ticket = 0;
    std::size_t index = 0;
    std::int64_t sent_at = 0;
  };

  // Sends the first `count` lines of `queue` (the lines queued meanwhile are not the job's).
  // `last_reply` gets each answer in upper case.
  JobSender(GrblCom& com, LineList& machine_log, const LineList& queue, std::size_t count,
            StreamingMode mode, Hooks hooks, std::string& last_reply);
  JobSender(const JobSender&) = delete;
  JobSender& operator=(const JobSender&) = delete;

  // Sends what may go now; `ended` is told once the job has ended, from whatever event ended it.
  void Start(std::function<void()> ended);
  bool Ended() const { return ended_; }
  const End& Outcome() const { return end_; }
  // The lines still in flight when the job ended.
  const InFlightWindow<InFlight>& LinesInFlight() const { return in_flight_; }
  // Something happened: look again (what did not change anything is passed over).
  void Wake();

  static constexpr std::string_view kResetLine = "ERROR: Controller was reset, job stopped";
  static constexpr std::string_view kRealtimeDroppedWarning =
      "WARNING: real-time command characters removed from job lines";

 private:
  enum class Step { kNextLine, kFit, kLastAnswers, kEnded };
  void Run();
  // The oldest line's answer is needed before anything more happens: watched from now on.
  void AwaitOldest();
  // Looks at the watched line; false while its answer may still come (a wait is set up).
  bool LookAtOldest();
  // The watch is over: its line's answer is taken.
  bool Resolve(ReplyResult result);
  // The watched line's answer (or what came instead), judged; false when the job ends with it.
  bool TakeAnswer(const InFlight& oldest, ReplyResult result);
  // The wait a pause needs: every line in flight answered, each with the rule of the reply wait.
  bool AnswerAllInFlight();
  void Finish();

  GrblCom& com_;
  LineList& machine_log_;
  const LineList& queue_;
  const std::size_t count_;
  Hooks hooks_;
  std::string& last_reply_;
  InFlightWindow<InFlight> in_flight_;
  const std::uint64_t generation_;
  const std::uint64_t banners_;
  End end_;
  Step step_ = Step::kNextLine;
  std::size_t next_ = 0;      // the queue index looked at next
  bool pause_asked_ = false;  // for the line at next_
  bool dropped_logged_ = false;
  std::string command_;  // the line that waits for room, as written
  LineRoom room_;
  std::string reply_;
  InFlight watched_;                 // the oldest line, taken out of the window
  std::optional<ReplyWatch> watch_;  // on it, while its answer is needed
  bool judging_ = false;             // the watch is to judge the line before it waits again
  QTimer deadline_;                  // of the watch's wait
  bool deadline_passed_ = false;
  bool running_ = false;  // Run runs: a wake now is looked at once it returns
  bool woken_ = false;
  bool ended_ = false;
  std::function<void()> on_end_;
};

}  // namespace lumacut
