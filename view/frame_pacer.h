#pragma once
// Screen work at frame rate. A view's data may change thousands of times a second (a stream
// appends a log line for every reply); painting each change costs far more than the change. A
// pacer runs the work at once when it has not run for a frame, otherwise once when the frame
// ends, so the last change always reaches the screen and the work runs at most once a frame.
// Waiting work runs on ticks of one clock that all pacers share, at multiples of its own frame:
// the log, the machine view, the progress bar and the position labels that change together are
// then painted together, in one pass of the window's repaint and one flush to the screen,
// instead of one each, a few milliseconds apart.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "base/interval_gate.h"

class QLabel;
class QTimer;
class QProgressBar;

namespace lumacut {

// About 30 frames a second: smooth for text and a progress bar, cheap for the window.
inline constexpr std::chrono::milliseconds kScreenFrame{33};
// A progress bar and the text over it: a job answers hundreds of lines a second, every visible
// change of the bar repaints it at once, and a count of lines reads just as well at ten frames.
// Three screen frames, so that its ticks are screen ticks too.
inline constexpr std::chrono::milliseconds kProgressFrame{3 * kScreenFrame};
// The position readout: digits that change at every report cannot be read at 30 frames, and
// controllers themselves report a moving head about ten times a second.
inline constexpr std::chrono::milliseconds kReadoutFrame{3 * kScreenFrame};
class FramePacer {
 public:
  explicit FramePacer(std::function<void()> work, std::chrono::milliseconds frame = kScreenFrame);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // The data changed: runs the work now if it has not run for a frame, else at the frame's end.
  void Request();
  // Runs work that waits for its frame now.
  void Flush();

  // Runs the waiting work of every pacer, for a test that looks at the screen right away.
  static void FlushAll();

 private:
  // `tick`: the tick the run counts as, on the shared clock.
  void Run(qint64 tick);
  // Runs the waiting work of every pacer that is due: one timer for all of them, so that work
  // due on the same tick runs in the same pass of the event loop.
  static void RunDue();
  static void ScheduleTicks();
  static QTimer* TickTimer();

  std::function<void()> work_;
  qint64 frame_ms_;
  std::optional<qint64> last_tick_;  // on the shared clock
  qint64 last_run_ms_ = 0;           // when it really ran
  std::optional<qint64> due_;        // the tick the waiting work runs on
};

// A progress bar that takes positions and texts at any rate and passes the latest on at the
// progress bar's frame rate, both in one repaint; the bar itself repaints only when it visibly
// moved. A new maximum passes the waiting position on first, so the bar ends in the state the
// calls, made one by one, would leave it in; the empty text (hidden) is shown at once.
class PacedProgressBar {
 public:
  explicit PacedProgressBar(QProgressBar* bar) : bar_(bar) {}
  void SetMaximum(int maximum);
  void SetPosition(int position);
  void SetText(const QString& text);

 private:
  void Put();
  QProgressBar* bar_;
  std::optional<int> position_;
  std::optional<QString> text_;
  FramePacer pacer_{[this] { Put(); }, kProgressFrame};
};

// Two labels, sized to their texts, that show the latest pair of texts at the readout's rate.
class PacedLabelPair {
 public:
  PacedLabelPair(QLabel* first, QLabel* second) : first_(first), second_(second) {}
  void Show(const QString& first, const QString& second);

 private:
  void Put();

  QLabel* first_;
  QLabel* second_;
  QString first_text_, second_text_;
  FramePacer pacer_{[this] { Put(); }, kReadoutFrame};
};

}  // namespace lumacut
