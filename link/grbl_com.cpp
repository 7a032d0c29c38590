#include "link/grbl_com.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "link/controller_codes.h"
#include "link/controller_state.h"
#include "link/qt_serial_device.h"
#include "link/realtime_commands.h"

namespace lumacut {

namespace {

// Longest single timer or blocking wait; longer waits go round again.
constexpr std::int64_t kLongestWaitMs = 60'000;
// Lines nobody reads are kept up to this many, the oldest dropped first.
constexpr std::size_t kMaxUnclaimedLines = 256;
// Of a line too long to keep, the last bytes are kept to see what it ends in.
constexpr std::size_t kDroppedTail = 16;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// Counts a wait while it runs.
struct GrblCom::WaitRunning {
  explicit WaitRunning(GrblCom& com) : com(com) { ++com.waits_running_; }
  ~WaitRunning() {
    if (--com.waits_running_ == 0) emit com.WaitsOver();
  }
  WaitRunning(const WaitRunning&) = delete;
  WaitRunning& operator=(const WaitRunning&) = delete;
  GrblCom& com;
};

QString PortDevicePath(const QString& name, PortNaming naming) {
  if (naming == PortNaming::kWindows)
    return name.size() > 4 ? QStringLiteral("\\\\.\\") + name : name;
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return name;
  return QStringLiteral("/dev/") + name;
}

GrblCom::GrblCom(LineList& machine_log, std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent), machine_log_(machine_log), device_(std::move(device)) {
  if (!device_) device_ = std::make_unique<QtSerialDevice>();
  connect(device_.get(), &SerialDevice::Vanished, this, &GrblCom::OnDeviceVanished);
  connect(device_.get(), &SerialDevice::DataArrived, this, &GrblCom::OnDataArrived);
}

GrblCom::~GrblCom() = default;

bool GrblCom::PortOpen(const QString& name) {
  if (name.isEmpty()) return false;
  if (device_->Open(PortDevicePath(name))) {
    ++connection_count_;
    return true;
  }
  // A port that is not there stays silent; one that is there but refuses says why.
  const QString failure = device_->OpenFailure();
  if (!failure.isEmpty()) {
    machine_log_.Append(
        QStringLiteral("WARNING: cannot open %1: %2").arg(name, failure).toStdString());
  }
  return false;
}

bool GrblCom::PortConfigure() { return device_->Configure(); }

void GrblCom::PortClose() {
  device_->Close();
  LinkOpen = false;
  partial_.clear();
  dropped_tail_.clear();
  partial_dropping_ = false;
  incoming_.clear();
  unclaimed_.clear();
  ForgetUnanswered(LineStatus::kClosed);
  emit LinkClosed();
}

void GrblCom::ReadLineTimed(std::uint32_t limit, std::string& line) {
  Stopwatch.Start();
  // This read keeps its own start: a read nested inside its wait restarts the shared stopwatch,
  // and must not move this read's deadline.
  const TStopWatch clock = Stopwatch;
  line.clear();
  const WaitRunning running(*this);
  const bool limited = limit != 0;
  const std::int64_t deadline = clock.CurrentMilliseconds() + limit;
  ++reading_;
  for (;;) {
    if (!device_->IsOpen() || abandoned_) break;
    ReadInput(true);
    // The deadline has passed once the truncated count exceeds it. A line finished after it
    // counts as a time-out too, and is left for the next read.
    if (limited && clock.CurrentMilliseconds() > deadline) {
      line = kTimeoutReply;
      break;
    }
    if (TakeUnclaimedLine(line)) break;
    AwaitInput(limited ? clock.MillisecondsUntil(deadline + 1) : -1);
  }
  --reading_;
  // What came after the line is handed over from the event loop.
  if (device_->IsOpen() && device_->BytesWaiting() > 0) PostInput();
}

void GrblCom::ProcessInput() { ReadInput(false); }

void GrblCom::PostInput() {
  if (input_posted_) return;
  input_posted_ = true;
  // Never inside the write that made the peer answer: the writer first gets to its wait.
  QMetaObject::invokeMethod(
      this,
      [this] {
        input_posted_ = false;
        // Inside a handover the lines wait for the handover's own loop; that keeps a stream of
        // reports from nesting one handover in the next.
        if (dispatching_ > 0) return;
        ProcessInput();
      },
      Qt::QueuedConnection);
}

void GrblCom::OnDataArrived() {
  // A job waits for every line's answer: a posted read besides the wait's own would wake the
  // event loop once more for every line, to find nothing left to read.
  if (!WaitTakesInputNow()) PostInput();
}

void GrblCom::ReadInput(bool one_line) {
  std::uint8_t byte = 0;
  bool handed_over = false;
  while (!(one_line && !unclaimed_.empty()) && device_->IsOpen() && device_->BytesWaiting() > 0 &&
         device_->ReadByte(byte)) {
    if (byte == 10) {
      ReplyKind kind = ClassifyLine(partial_);
      // Noise that ran past the longest line may still end in the answer it stuck to.
      if (partial_dropping_ && kind == ReplyKind::kOther) {
        const ReplyKind end = ClassifyLine(dropped_tail_);
        if (end == ReplyKind::kAnswer || end == ReplyKind::kAlarm) kind = end;
      }
      incoming_.push_back({std::move(partial_), kind});
      partial_.clear();
      dropped_tail_.clear();
      partial_dropping_ = false;
    } else if (byte >= 32 && !partial_dropping_) {
      partial_.push_back(static_cast<char>(byte));
      partial_dropping_ = partial_.size() >= kMaxReplyLine;
      continue;
    } else if (byte >= 32) {
      if (dropped_tail_.size() == kDroppedTail) dropped_tail_.erase(0, 1);
      dropped_tail_.push_back(static_cast<char>(byte));
      continue;
    } else {
      continue;
    }
    // Hand over what is complete, so that a line read stops at its own line.
    handed_over = DispatchIncoming() || handed_over;
  }
  handed_over = DispatchIncoming() || handed_over;
  if (handed_over && dispatching_ == 0) emit LinesRead();
}

bool GrblCom::DispatchIncoming() {
  const bool any = !incoming_.empty();
  while (!incoming_.empty()) {
    Incoming line = std::move(incoming_.front());
    incoming_.pop_front();
    Dispatch(std::move(line.text), line.kind);
  }
  return any;
}

void GrblCom::Dispatch(std::string line, ReplyKind kind) {
  ++dispatching_;
  last_line_ms_ = LinkClock();
  switch (kind) {
    case ReplyKind::kReport: {
      ++report_count_;
      last_report_ = line;
      if (ReportedState(line) != GrblState::kIdle) {
        idle_since_ms_ = -1;
      } else if (idle_since_ms_ < 0) {
        idle_since_ms_ = last_line_ms_;
      }
      const bool read = reading_ > 0 || !report_handler_;
      if (report_handler_) {
        // A copy: the handler may set another handler while it runs.
        const auto handler = report_handler_;
        handler(line);
      }
      if (read) Unclaimed(std::move(line));
      break;
    }
    case ReplyKind::kAnswer:
    case ReplyKind::kAlarm: {
      const bool alarm = kind == ReplyKind::kAlarm;
      // An answer with no line to answer (a doubled "ok", noise) must not stand for a line sent
      // later: the sender would run a line ahead of the controller from then on. A line read
      // waiting now reads it as the line it is.
      if (unanswered_.empty() && !alarm) {
        if (reading_ > 0)
          Unclaimed(std::move(line));
        else
          machine_log_.Append(std::string(kExtraAnswerWarning) + line);
        break;
      }
      if (unanswered_.empty()) {
        LogUnread(line, alarm);
        Unclaimed(std::move(line));
        break;
      }
      const LineTicket ticket = unanswered_.front().ticket;
      unanswered_.pop_front();
      const auto answer = answers_.find(ticket);
      if (answer != answers_.end()) {
        answer->second = {LineStatus::kAnswered, std::move(line)};
      } else {
        LogUnread(line, alarm);
        if (ticket == 0) Unclaimed(std::move(line));
      }
      break;
    }
    case ReplyKind::kBanner:
      ++banner_count_;
      ForgetUnanswered();
      Unclaimed(std::move(line));
      break;
    default:
      Unclaimed(std::move(line));
      break;
  }
  --dispatching_;
}

void GrblCom::LogUnread(const std::string& line, bool worth_knowing) {
  // An alarm that no wait takes must still reach the person at the machine.
  if (worth_knowing && reading_ == 0) AppendWithMeaning(machine_log_, line);
}

void GrblCom::Unclaimed(std::string line) {
  if (unclaimed_.size() == kMaxUnclaimedLines) unclaimed_.pop_front();
  unclaimed_.push_back(std::move(line));
}

bool GrblCom::TakeUnclaimedLine(std::string& line) {
  if (unclaimed_.empty()) return false;
  line = std::move(unclaimed_.front());
  unclaimed_.pop_front();
  return true;
}

void GrblCom::ForgetUnanswered(LineStatus why) {
  for (const Unanswered& line : unanswered_) {
    const auto answer = answers_.find(line.ticket);
    if (answer != answers_.end()) answer->second.status = why;
  }
  unanswered_.clear();
}

void GrblCom::NoteLinesSent(std::string_view text, LineTicket ticket) {
  if (text == kSoftReset) {
    ForgetUnanswered();
    return;
  }
  for (char c : text)
    if (IsLineEnd(c)) unanswered_.push_back({ticket});
}

void GrblCom::SetReportHandler(const void* owner, std::function<void(const std::string&)> handler) {
  report_owner_ = owner;
  report_handler_ = std::move(handler);
}

void GrblCom::ClearReportHandler(const void* owner) {
  if (report_owner_ != owner) return;
  report_owner_ = nullptr;
  report_handler_ = nullptr;
}

GrblCom::LineTicket GrblCom::SendLine(std::string_view text) {
  if (!LinkOpen) return 0;
  const LineTicket ticket = ++last_ticket_;
  answers_[ticket] = {};
  // Noted before the write: a peer may answer within it.
  NoteLinesSent(text, ticket);
  device_->Write(text);
  return ticket;
}

GrblCom::LineStatus GrblCom::StatusOf(LineTicket ticket, std::string* answer) const {
  const auto found = answers_.find(ticket);
  if (found == answers_.end()) return LineStatus::kGone;
  if (answer && found->second.status == LineStatus::kAnswered) *answer = found->second.text;
  return found->second.status;
}

void GrblCom::ReleaseLine(LineTicket ticket) { answers_.erase(ticket); }

void GrblCom::ForgetLine(LineTicket ticket) {
  answers_.erase(ticket);
  // Answers come in order: whatever was sent before the lost one is lost with it.
  const auto lost =
      std::find_if(unanswered_.begin(), unanswered_.end(),
                   [ticket](const Unanswered& line) { return line.ticket == ticket; });
  if (lost == unanswered_.end()) return;
  for (auto line = unanswered_.begin(); line != lost; ++line) {
    const auto answer = answers_.find(line->ticket);
    if (answer != answers_.end()) answer->second.status = LineStatus::kReset;
  }
  unanswered_.erase(unanswered_.begin(), lost + 1);
}

bool GrblCom::AwaitAnswer(LineTicket ticket, std::uint32_t limit, std::string& answer) {
  answer.clear();
  // Like a line read, the time is out once the whole milliseconds exceed the limit.
  const bool done = AwaitEvent([&] { return StatusOf(ticket) != LineStatus::kWaiting; },
                               static_cast<std::int64_t>(limit) + 1);
  const bool answered = StatusOf(ticket, &answer) == LineStatus::kAnswered;
  if (!done && LinkOpen && !abandoned_) answer = kTimeoutReply;
  ReleaseLine(ticket);
  return answered;
}

bool GrblCom::AwaitEvent(const std::function<bool()>& done, std::int64_t limit,
                         std::int64_t look_every) {
  const WaitRunning running(*this);
  const TStopWatch clock(true);
  const std::uint64_t generation = wait_generation_;
  for (;;) {
    ProcessInput();
    if (done()) return true;
    if (!device_->IsOpen() || !LinkOpen || abandoned_ || generation != wait_generation_)
      return false;
    const std::int64_t left = limit < 0 ? -1 : clock.MillisecondsUntil(limit);
    if (limit >= 0 && left <= 0) return false;
    AwaitInput(look_every >= 0 && (left < 0 || left > look_every) ? look_every : left);
  }
}

bool GrblCom::AskForReport(std::int64_t limit, const std::function<bool(bool reported)>& done,
                           std::string* line) {
  if (line) {
    line->clear();
    LinkSend(kStatusQuery);
    LinkReceive(static_cast<std::uint32_t>(std::max<std::int64_t>(limit, 0)), *line);
    return LinkOpen && *line != kTimeoutReply;
  }
  const std::uint64_t reports = report_count_;
  LinkSend(kStatusQuery);
  return AwaitEvent(
      [&] {
        const bool reported = report_count_ != reports;
        return done ? done(reported) : reported;
      },
      limit);
}

void GrblCom::EndWaits() {
  ++wait_generation_;
  emit WaitsEnded();
}

void GrblCom::WritePort(std::string_view text) {
  NoteLinesSent(text, 0);
  device_->Write(text);
}

void GrblCom::LinkClearInput() {
  if (!LinkOpen) return;
  // Answers on their way belong to their lines; what nobody waits for is dropped.
  ProcessInput();
  unclaimed_.clear();
}

void GrblCom::LinkReceive(std::uint32_t limit, std::string& reply) {
  reply.clear();
  if (LinkOpen) ReadLineTimed(limit, reply);
}

void GrblCom::LinkSend(std::string_view text) {
  if (LinkOpen) WritePort(text);
}

void GrblCom::DrainResponses(std::uint32_t limit) {
  if (!MachineLinked) return;
  const TStopWatch clock(true);
  std::string reply;
  do {
    if (clock.CurrentMilliseconds() >= kDrainCutMs) {
      machine_log_.Append(kDrainCutLine);
      return;
    }
    // Lines that keep coming never leave a read waiting; the window gets its turn here.
    ProcessPendingMessages();
    LinkReceive(limit, reply);
  } while (reply != kTimeoutReply && LinkOpen && MachineLinked && !abandoned_);
}

void GrblCom::WaitTicks(std::uint32_t milliseconds) { AwaitTime(milliseconds, PumpMessages); }

void GrblCom::WaitMs(double milliseconds) {
  // The elapsed count is in whole milliseconds: the wait ends at the first one not below x.
  if (!(milliseconds > 0)) return;
  const double whole = std::ceil(std::min(milliseconds, 9.0e15));
  AwaitTime(static_cast<std::int64_t>(whole), true);
}

void GrblCom::ProcessPendingMessages() {
  if (!PumpMessages || abandoned_) return;
  // Status reports ask for a pass after every position they show, four a report: the window
  // repaints at frame rate and needs no more than one pass a frame.
  if (window_pass_.Due()) QCoreApplication::processEvents();
}

void GrblCom::OnDeviceVanished(const QString& error_text) {
  PortClose();
  MachineLinked = false;
  machine_log_.Append("ERROR: Connection lost: " + error_text.toStdString());
  if (link_lost_) link_lost_();
}

void GrblCom::AwaitInput(std::int64_t milliseconds) {
  if (milliseconds == 0) return;
  if (PumpMessages) {
    RunNestedLoop(milliseconds, true);
    return;
  }
  const std::int64_t slice =
      milliseconds < 0 ? kLongestWaitMs : std::min(milliseconds, kLongestWaitMs);
  device_->WaitForData(static_cast<int>(slice));
}

void GrblCom::AwaitTime(std::int64_t milliseconds, bool dispatch) {
  const WaitRunning running(*this);
  const TStopWatch clock(true);
  const std::uint64_t generation = wait_generation_;
  for (;;) {
    const std::int64_t left = clock.MillisecondsUntil(milliseconds);
    if (left <= 0 || abandoned_ || generation != wait_generation_) return;
    if (dispatch) {
      RunNestedLoop(std::min(left, kLongestWaitMs), false);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kLongestWaitMs)));
    }
  }
}

// What one depth of nested waits needs, made once: a job waits once a line, and a loop, a timer
// and their connections made anew for each of those waits cost more than the wait itself.
struct GrblCom::WaitLoop {
  QEventLoop loop;
  // Left running when its wait ends early, as a job's waits all do: the next wait keeps it when
  // it fires no later than that wait's own deadline, and a timer started and stopped for every
  // line costs more than the wake-up it sometimes gives a wait before its time.
  QTimer timer;
  std::chrono::steady_clock::time_point fires_at;  // while the timer is active
  bool running = false;
  bool woken = false;
  bool wake_on_input = false;
  bool guarded = false;  // waits in RunGuarded's loop instead of running its own
  int loop_level = 0;    // the thread's event loop level while this loop runs
  void Wake() {
    // Quitting a loop that does not run would only wake the event loop for nothing.
    if (!running || woken) return;
    woken = true;
    if (!guarded) loop.quit();
  }
};

GrblCom::WaitLoop& GrblCom::WaitLoopAt(std::size_t depth) {
  while (wait_loops_.size() <= depth) {
    auto wait = std::make_unique<WaitLoop>();
    WaitLoop* const raw = wait.get();
    wait->timer.setTimerType(Qt::PreciseTimer);
    wait->timer.setSingleShot(true);
    connect(&wait->timer, &QTimer::timeout, &wait->loop, [raw] { raw->Wake(); });
    connect(this, &GrblCom::WaitsEnded, &wait->loop, [raw] { raw->Wake(); });
    connect(this, &GrblCom::LinkClosed, &wait->loop, [raw] {
      if (raw->wake_on_input) raw->Wake();
    });
    connect(device_.get(), &SerialDevice::DataArrived, &wait->loop, [raw] {
      if (raw->wake_on_input) raw->Wake();
    });
    wait_loops_.push_back(std::move(wait));
  }
  return *wait_loops_[depth];
}

bool GrblCom::WaitTakesInputNow() const {
  if (wait_depth_ == 0) return false;
  const WaitLoop& innermost = *wait_loops_[wait_depth_ - 1];
  // Not from a dialog's own loop nested in the wait: that may run long before the wait resumes.
  return innermost.running && innermost.wake_on_input &&
         QThread::currentThread()->loopLevel() == innermost.loop_level;
}

void GrblCom::RunNestedLoop(std::int64_t milliseconds, bool wake_on_input) {
  WaitLoop& wait = WaitLoopAt(wait_depth_);
  ++wait_depth_;
  wait.running = true;
  wait.woken = false;
  wait.wake_on_input = wake_on_input;
  wait.guarded = guard_ && guard_->isRunning();
  wait.loop_level = QThread::currentThread()->loopLevel() + (wait.guarded ? 0 : 1);
  if (milliseconds >= 0) {
    // A wake-up before the deadline is harmless: every wait goes round again until its time.
    const std::int64_t limit = std::min(milliseconds, kLongestWaitMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    if (!wait.timer.isActive() || wait.fires_at > deadline) {
      wait.timer.start(static_cast<int>(limit));
      wait.fires_at = deadline;
    }
  }
  if (wait.guarded) {
    // Whatever woke the wait was dispatched by this pass; the guard's loop tells the exit.
    while (!wait.woken && guard_->isRunning())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  } else {
    wait.loop.exec();
  }
  wait.running = false;
  --wait_depth_;
  window_pass_.Restart();  // the wait was a pass of its own
  // Only the application's exit ends every running event loop without waking ours.
  if (!wait.woken) abandoned_ = true;
}

bool GrblCom::RunEventLoop(QEventLoop& loop, const std::function<bool()>& ended) {
  if (!ended() && !abandoned_) {
    if (guard_ && guard_->isRunning()) {
      while (!ended() && guard_->isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
      loop.exec();
    }
  }
  if (ended()) return true;
  abandoned_ = true;
  return false;
}

void GrblCom::RunGuarded(const std::function<void()>& body) {
  if (guard_ || !PumpMessages || abandoned_) {
    body();
    return;
  }
  QEventLoop guard;
  bool ran = false;
  // Posted, the body runs once the guard's loop runs: it is then among the loops the
  // application's exit ends. Until it runs, clicks wait: a second click on what started the
  // body (a double click on "Run Gcode") must find it running, as it would at its first wait.
  QMetaObject::invokeMethod(
      &guard,
      [&] {
        guard_ = &guard;
        body();
        guard_ = nullptr;
        ran = true;
        guard.quit();
      },
      Qt::QueuedConnection);
  guard.exec(QEventLoop::ExcludeUserInputEvents);
  // The application was ending before the body could run: it runs now, its waits abandoned.
  if (!ran) {
    abandoned_ = true;
    body();
  }
}

}  // namespace lumacut
