#include "control/job_sender.h"

#include <algorithm>

#include "control/program_modes.h"
#include "control/streamed_line.h"
#include "link/controller_codes.h"

namespace lumacut {

namespace {

bool Holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

JobSender::JobSender(GrblCom& com, LineList& machine_log, const LineList& queue, std::size_t count,
                     StreamingMode mode, Hooks hooks, std::string& last_reply)
    : com_(com),
      machine_log_(machine_log),
      queue_(queue),
      count_(count),
      hooks_(std::move(hooks)),
      last_reply_(last_reply),
      in_flight_(mode),
      generation_(com.WaitGeneration()),
      banners_(com.BannerCount()) {
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    deadline_passed_ = true;
    Wake();
  });
  // Lines read come from the event loop or from inside another part's wait; the rest is looked
  // at from the event loop, once the handler that caused it has returned.
  connect(&com_, &GrblCom::LinesRead, this, &JobSender::Wake);
  connect(&com_, &GrblCom::WaitsEnded, this, &JobSender::Wake, Qt::QueuedConnection);
  connect(&com_, &GrblCom::LinkClosed, this, &JobSender::Wake, Qt::QueuedConnection);
  connect(&com_, &GrblCom::WaitsOver, this, &JobSender::Wake, Qt::QueuedConnection);
}

void JobSender::Start(std::function<void()> ended) {
  on_end_ = std::move(ended);
  Run();
}

void JobSender::Wake() {
  if (ended_) return;
  if (running_) {
    woken_ = true;
    return;
  }
  // The wait that runs now takes the link's events; WaitsOver brings the sender back.
  if (com_.Waiting()) return;
  Run();
}

void JobSender::Run() {
  running_ = true;
  for (;;) {
    woken_ = false;
    if (watch_) {
      if (!LookAtOldest()) {
        if (woken_) continue;
        break;
      }
      continue;
    }
    if (step_ == Step::kEnded) break;
    if (step_ == Step::kLastAnswers) {
      if (end_.finished && !end_.stopped && !in_flight_.Empty()) {
        AwaitOldest();
        continue;
      }
      step_ = Step::kEnded;
      continue;
    }
    if (step_ == Step::kFit) {
      if (!in_flight_.Fits(room_)) {
        AwaitOldest();
        continue;
      }
      step_ = Step::kLastAnswers;
      // Only the emergency stop empties the queue under a running stream.
      if (queue_.Count() <= next_) continue;
      machine_log_.Append(std::string_view(command_).substr(0, command_.size() - 1));
      const GrblCom::LineTicket ticket = com_.SendLine(command_);
      if (ticket == 0) {
        end_.finished = false;
        machine_log_.Append(kCancelledLine);
        continue;
      }
      if (hooks_.line_sent) hooks_.line_sent(command_);
      end_.modes_changed = end_.modes_changed || SetsInchesOrRelative(command_);
      in_flight_.Push(room_, {ticket, next_, com_.LinkClock()});
      ++next_;
      pause_asked_ = false;
      step_ = Step::kNextLine;
      continue;
    }
    // The next line of the queue.
    if (next_ >= count_) {
      step_ = Step::kLastAnswers;
      continue;
    }
    if (!in_flight_.MayLookAhead()) {
      AwaitOldest();
      continue;
    }
    // Only the emergency stop empties the queue under a running stream; it has ended it.
    if (queue_.Count() <= next_) {
      end_.stopped = true;
      step_ = Step::kLastAnswers;
      continue;
    }
    // A pause holds the stream here, before its next line.
    if (!pause_asked_ && hooks_.before_next_line) {
      pause_asked_ = true;
      const PauseOutcome pause = hooks_.before_next_line([this] { return AnswerAllInFlight(); });
      if (pause != PauseOutcome::kGoOn) {
        end_.stopped = end_.stopped || pause == PauseOutcome::kStopped;
        end_.finished = false;
        step_ = Step::kLastAnswers;
        continue;
      }
    }
    // A reset between two lines (no line waiting for its answer) stops the job as well.
    if (com_.BannerCount() != banners_) {
      end_.finished = false;
      machine_log_.Append(kResetLine);
      machine_log_.Append(kCancelledLine);
      step_ = Step::kLastAnswers;
      continue;
    }
    const std::string_view line = queue_.At(next_);
    // A copy: a handler may add to the queue meanwhile and move its text.
    const bool streamed = Streamed(line);
    if (streamed && !LineForController(line, command_) && !dropped_logged_) {
      machine_log_.Append(kRealtimeDroppedWarning);
      dropped_logged_ = true;
    }
    if (!streamed || command_.empty()) {
      ++next_;
      pause_asked_ = false;
      continue;
    }
    command_.push_back('\r');
    room_ = RoomOf(command_);
    step_ = Step::kFit;
  }
  running_ = false;
  if (step_ == Step::kEnded && !ended_) Finish();
}

void JobSender::AwaitOldest() {
  watched_ = in_flight_.Pop();
  watch_.emplace(com_, machine_log_, watched_.ticket, watched_.sent_at, generation_);
  judging_ = true;
}

bool JobSender::LookAtOldest() {
  for (;;) {
    if (judging_) {
      ReplyWatch::Wait wait;
      if (const std::optional<ReplyResult> given_up = watch_->Judge(wait))
        return Resolve(*given_up);
      if (wait.ask) watch_->Ask();
      judging_ = false;
      deadline_passed_ = false;
      deadline_.start(static_cast<int>(std::min<std::int64_t>(wait.ms, 60'000)));
      // What came meanwhile may answer the line at once.
      com_.ProcessInput();
    }
    const bool over = watch_->Due() || deadline_passed_ || com_.WaitGeneration() != generation_ ||
                      !com_.LinkOpen || com_.WaitsAbandoned();
    if (!over) return false;
    if (const std::optional<ReplyResult> result = watch_->Outcome(reply_)) return Resolve(*result);
    judging_ = true;
  }
}

bool JobSender::Resolve(ReplyResult result) {
  watch_.reset();
  deadline_.stop();
  if (!TakeAnswer(watched_, result)) {
    end_.finished = false;
    step_ = Step::kLastAnswers;
  }
  return true;
}

bool JobSender::TakeAnswer(const InFlight& oldest, ReplyResult result) {
  end_.answering = result != ReplyResult::kNoResponse;
  if (result == ReplyResult::kStopped) {
    end_.stopped = true;
    return false;
  }
  // A silent controller, a lost link or the program's exit ends the job: the rest of it must
  // not go out unanswered.
  if (result == ReplyResult::kReset) machine_log_.Append(kResetLine);
  if (result != ReplyResult::kReply) {
    machine_log_.Append(kCancelledLine);
    return false;
  }
  last_reply_ = ReplyInCapitals(reply_);
  const bool alarm = Holds(last_reply_, "ALARM");
  end_.alarmed = end_.alarmed || alarm;
  if (!alarm && !Holds(last_reply_, "ERROR")) {
    const std::size_t answered = in_flight_.Empty() ? oldest.index + 1 : in_flight_.Oldest().index;
    end_.not_done = answered;
    if (hooks_.answered) hooks_.answered(answered, count_);
    return true;
  }
  AppendWithMeaning(machine_log_, last_reply_);
  // Lines went out after the one that failed: the log says which one it was.
  if (in_flight_.Mode() == StreamingMode::kBuffered) {
    machine_log_.Append(
        "Line " + std::to_string(oldest.index + 1) + " failed: " +
        std::string(queue_.Count() > oldest.index ? queue_.At(oldest.index) : std::string_view()));
  }
  machine_log_.Append(alarm ? "ALARM state, reset machine and perform home cycle"
                            : "ERROR state, communication fault");
  machine_log_.Append(kCancelledLine);
  return false;
}

bool JobSender::AnswerAllInFlight() {
  while (!in_flight_.Empty()) {
    const InFlight oldest = in_flight_.Pop();
    const ReplyResult result =
        AwaitReply(com_, machine_log_, oldest.ticket, oldest.sent_at, generation_, reply_);
    if (!TakeAnswer(oldest, result)) return false;
  }
  return true;
}

void JobSender::Finish() {
  ended_ = true;
  deadline_.stop();
  if (on_end_) on_end_();
}

}  // namespace lumacut
