#pragma once
// The serial link to the controller: the port, the line reader and the waits. Every wait is a
// nested event loop woken by received data, by a precise timer at its deadline or by the link
// closing, so the window stays responsive (handlers run nested inside a wait) and a wait that
// has nothing to do costs no processor time. With PumpMessages false a wait blocks and
// dispatches nothing.
//
// One reader splits the input into lines and gives each to the one it is meant for: a status
// report to the report handler (the status decoder), an "ok", "error" or "ALARM" to the line it
// answers (the oldest line sent and not answered yet), everything else, and the answers to lines
// nobody waits for, to the line reads (ReadLineTimed). An "ok" or "error" while no line is
// unanswered answers nothing: a line read waiting then reads it, else it is logged as a warning
// and dropped. Waits wait for their own event.
//
// A reply line holds the received bytes of value 32 and above up to the line feed that ends it;
// "#Timeout" stands for a read whose limit ran out (a line finished after the deadline counts
// as a time-out too); a read on a closed link gives the empty text at once.

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/interval_gate.h"
#include "base/line_list.h"
#include "link/controller_state.h"
#include "link/serial_device.h"
#include "link/stopwatch.h"

class QEventLoop;

namespace lumacut {

inline constexpr std::string_view kTimeoutReply = "#Timeout";
// A controller's lines are under 128 characters. A reply line keeps at most this many; the rest
// of a longer one, up to its line feed, is read and dropped, so a peer that sends without end
// cannot fill the memory.
inline constexpr std::size_t kMaxReplyLine = 1024;

enum class PortNaming { kWindows, kUnix };
#ifdef Q_OS_WIN
inline constexpr PortNaming kNativePortNaming = PortNaming::kWindows;
#else
inline constexpr PortNaming kNativePortNaming = PortNaming::kUnix;
#endif

// The device path of a port name. Windows: a name of more than 4 characters (COM10 and up) gets
// the "\\.\" prefix. Elsewhere: a bare name such as ttyUSB0 lies in /dev, a path stays as given.
QString PortDevicePath(const QString& name, PortNaming naming = kNativePortNaming);

class GrblCom : public QObject {
  Q_OBJECT
 public:
  // The machine log takes the line that reports a lost connection. Without a device the link
  // uses the serial port.
  explicit GrblCom(LineList& machine_log, std::unique_ptr<SerialDevice> device = nullptr,
                   QObject* parent = nullptr);
  ~GrblCom() override;

  // Told after the link closed itself because the device vanished (the log line is written).
  void SetLinkLostHandler(std::function<void()> handler) { link_lost_ = std::move(handler); }

  // Module-wide link state. LinkOpen and MachineLinked are set by the connect toggle;
  // PortClose clears LinkOpen, a lost device clears both.
  bool LinkOpen = false;
  bool MachineLinked = false;
  // Waits let the window process its messages only while this is true.
  bool PumpMessages = false;
  // The state of the last recognised report.
  GrblState ControllerState = GrblState::kNone;
  // Restarted by every line read.
  TStopWatch Stopwatch{false};

  // The port. PortOpen neither configures nor sets LinkOpen.
  bool PortOpen(const QString& name);
  bool PortConfigure();
  void PortClose();

  // The next line nobody else takes; limit 0 waits for the line feed however long it takes (or
  // until the link closes). Status reports come here too while a read waits, or when no report
  // handler is set.
  void ReadLineTimed(std::uint32_t limit, std::string& line);
  // Writes the text as it is (it carries its own line end); its answer, if any, comes to whoever
  // reads next.
  void WritePort(std::string_view text);

  // The guarded operations every other part talks through: they act only while LinkOpen.
  void LinkClearInput();
  void LinkReceive(std::uint32_t limit, std::string& reply);
  void LinkSend(std::string_view text);
  // Reads and discards reply lines until one read runs out of time, or the link closes. A
  // controller that never stops talking is cut off after kDrainCutMs, with kDrainCutLine in the
  // machine log.
  void DrainResponses(std::uint32_t limit);
  static constexpr std::int64_t kDrainCutMs = 1000;
  static constexpr std::string_view kDrainCutLine =
      "WARNING: Controller keeps sending, replies discarded";

  // Waits. WaitTicks dispatches events only while PumpMessages; WaitMs always does. EndWaits
  // ends them too.
  void WaitTicks(std::uint32_t milliseconds);
  void WaitMs(double milliseconds);
  // Lets the window process what is pending once, when PumpMessages allows it and the window
  // has not had a pass within the last frame.
  void ProcessPendingMessages();

  // The reader. Takes every byte waiting and hands each finished line to its consumer; the
  // device's data signal runs it from the event loop, every wait runs it before it looks.
  void ProcessInput();
  // Every status report goes to `handler` as it arrives, asked or not. One owner at a time.
  void SetReportHandler(const void* owner, std::function<void(const std::string&)> handler);
  void ClearReportHandler(const void* owner);

  // A line whose answer someone waits for: 0 when the link is not open.
  using LineTicket = std::uint64_t;
  // kReset: the controller started afresh and forgot the line; kClosed: the link closed (the
  // operator disconnected, the cable was pulled) before the answer came.
  enum class LineStatus { kWaiting, kAnswered, kReset, kClosed, kGone };
  // Writes the text (with its line end) and follows its answer.
  LineTicket SendLine(std::string_view text);
  // kAnswered puts the answer ("ok", "error...", "ALARM...") into `answer` when given.
  LineStatus StatusOf(LineTicket ticket, std::string* answer = nullptr) const;
  // The waiter is done with the line. Its answer, when it still comes, answers no other line.
  void ReleaseLine(LineTicket ticket);
  // The answer will never come (lost on the wire), nor those of the lines sent before it: later
  // answers belong to later lines.
  void ForgetLine(LineTicket ticket);
  // Lines sent and not answered yet, whoever sent them.
  std::size_t UnansweredLines() const { return unanswered_.size(); }
  // Logged, with the line, for an "ok" or "error" that came while no line was unanswered and no
  // line read waited: it answers none.
  static constexpr std::string_view kExtraAnswerWarning =
      "WARNING: Answer for no line sent, ignored: ";
  // Waits up to `limit` ms for the line's answer and releases the line. False without one:
  // "#Timeout" when the time ran out, the empty text otherwise.
  bool AwaitAnswer(LineTicket ticket, std::uint32_t limit, std::string& answer);

  // Waits until `done` holds (true), or `limit` ms passed (-1: no limit), the link closed or
  // EndWaits was called (false). With `look_every` (ms), `done` is also looked at that often:
  // for what no event of the link tells, such as a worker's end.
  bool AwaitEvent(const std::function<bool()>& done, std::int64_t limit,
                  std::int64_t look_every = -1);
  // Asks for a status report ("?") and waits up to `limit` ms for it. Without `line`: until
  // `done` holds, told whether a report has come since the request (without `done`: once one
  // has); false when the limit, the link closing or EndWaits came first. With `line`: reads the
  // next line nobody else takes into it (ReadLineTimed, so a line already waiting is read in
  // place of the report, and "#Timeout" stands for none in time); false for "#Timeout" or a
  // closed link (then the empty text).
  bool AskForReport(std::int64_t limit, const std::function<bool(bool reported)>& done = {},
                    std::string* line = nullptr);
  // True while one of the waits above (or a line read, or a timed wait) runs: what reacts to the
  // link's events leaves them to that wait until WaitsOver.
  bool Waiting() const { return waits_running_ > 0; }
  // Runs `loop` until `ended` holds, dispatching every event as the window's own loop does (inside
  // RunGuarded, the guard's loop runs instead): for what reacts to events and has no wait of its
  // own. Whoever makes `ended` true quits `loop`. False when the application's exit ended it
  // first; every wait from then on returns at once.
  bool RunEventLoop(QEventLoop& loop, const std::function<bool()>& ended);
  // Ends every wait running now: each returns as soon as the handlers nested in it return.
  void EndWaits();
  std::uint64_t WaitGeneration() const { return wait_generation_; }
  // Runs `body` inside an event loop that only the application's exit ends. The waits within it
  // then watch that loop for the exit instead of each running and ending a loop of their own:
  // ending a loop wakes the event loop once more every time.
  void RunGuarded(const std::function<void()>& body);

  // Lines nobody has read yet.
  bool HasUnclaimedLine() const { return !unclaimed_.empty(); }
  bool TakeUnclaimedLine(std::string& line);

  // What the reports said, for waits that judge the controller by them.
  std::uint64_t ReportCount() const { return report_count_; }
  const std::string& LastReport() const { return last_report_; }
  // Ports opened so far: what belongs to one connection is known by this.
  std::uint64_t ConnectionCount() const { return connection_count_; }
  // Start-up banners received: each one a reset of the controller.
  std::uint64_t BannerCount() const { return banner_count_; }
  // Milliseconds on LinkClock since the reports began to say Idle without a break; -1 when the
  // last report said something else.
  std::int64_t IdleSinceMs() const { return idle_since_ms_; }
  std::int64_t LastLineMs() const { return last_line_ms_; }
  std::int64_t LinkClock() const { return link_clock_.CurrentMilliseconds(); }

  SerialDevice& Device() { return *device_; }
  // True once the application's exit ended a wait: every wait from then on returns at once.
  bool WaitsAbandoned() const { return abandoned_; }

 signals:
  void LinkClosed();
  void WaitsEnded();
  // The reader handed lines over (outside any handover): answers, reports, banners.
  void LinesRead();
  // The last wait running has returned.
  void WaitsOver();

 private:
  struct Unanswered {
    LineTicket ticket = 0;  // 0: sent by someone who reads its answer as a line
  };
  struct Answer {
    LineStatus status = LineStatus::kWaiting;
    std::string text;
  };
  // Reads bytes into lines; with `one_line`, stops once a line is left for the line reads.
  void ReadInput(bool one_line);
  struct Incoming {
    std::string text;
    ReplyKind kind;
  };
  // True when it handed over a line.
  bool DispatchIncoming();
  void Dispatch(std::string line, ReplyKind kind);
  void Unclaimed(std::string line);
  void LogUnread(const std::string& line, bool worth_knowing);
  // A reset makes the controller forget every line it had not answered (kReset); a closed link
  // leaves them unanswered too (kClosed).
  void ForgetUnanswered(LineStatus why = LineStatus::kReset);
  void NoteLinesSent(std::string_view text, LineTicket ticket);
  void PostInput();
  // The device has data: the wait that runs now takes it itself when it wakes for input, any
  // other moment gets it from the event loop.
  void OnDataArrived();
  bool WaitTakesInputNow() const;

  void OnDeviceVanished(const QString& error_text);
  // Waits for input, for `milliseconds` (-1: no limit) or for the link to close.
  void AwaitInput(std::int64_t milliseconds);
  // Lets `milliseconds` pass, dispatching events or not.
  void AwaitTime(std::int64_t milliseconds, bool dispatch);
  // One nested event loop, ended by the timer, by input or the link closing (when asked), or by
  // the application exiting.
  void RunNestedLoop(std::int64_t milliseconds, bool wake_on_input);
  struct WaitLoop;
  WaitLoop& WaitLoopAt(std::size_t depth);

  LineList& machine_log_;
  std::unique_ptr<SerialDevice> device_;
  std::function<void()> link_lost_;
  bool abandoned_ = false;
  QEventLoop* guard_ = nullptr;                  // the loop RunGuarded runs, while its body runs
  IntervalGate window_pass_{kMessagesInterval};  // the passes handlers ask for
  std::vector<std::unique_ptr<WaitLoop>> wait_loops_;  // one per depth of nested waits
  std::size_t wait_depth_ = 0;
  int waits_running_ = 0;
  struct WaitRunning;

  std::string partial_;
  bool partial_dropping_ = false;  // past kMaxReplyLine: the rest of the line is dropped
  std::string dropped_tail_;
  std::deque<Incoming> incoming_;
  std::deque<std::string> unclaimed_;
  int reading_ = 0;      // line reads waiting now
  int dispatching_ = 0;  // lines being handed over now
  bool input_posted_ = false;
  const void* report_owner_ = nullptr;
  std::function<void(const std::string&)> report_handler_;
  std::deque<Unanswered> unanswered_;
  std::unordered_map<LineTicket, Answer> answers_;
  LineTicket last_ticket_ = 0;
  std::uint64_t wait_generation_ = 0;
  std::uint64_t report_count_ = 0;
  std::string last_report_;
  std::uint64_t banner_count_ = 0;
  std::uint64_t connection_count_ = 0;
  std::int64_t idle_since_ms_ = -1;
  std::int64_t last_line_ms_ = 0;
  TStopWatch link_clock_{true};
};

}  // namespace lumacut
