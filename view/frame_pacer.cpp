#include "view/frame_pacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace lumacut {

namespace {

// Every pacer alive; all of them live on the window's thread.
std::vector<FramePacer*>& Pacers() {
  static std::vector<FramePacer*> pacers;
  return pacers;
}

// The clock the pacers' ticks are counted on, in milliseconds.
qint64 FrameClockMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

}  // namespace

FramePacer::FramePacer(std::function<void()> work, std::chrono::milliseconds frame)
    : work_(std::move(work)), frame_ms_(frame.count()) {
  Pacers().push_back(this);
}

FramePacer::~FramePacer() { std::erase(Pacers(), this); }

void FramePacer::Request() {
  if (due_) return;
  const qint64 now = FrameClockMs();
  if (!last_tick_ || now - last_run_ms_ >= frame_ms_) {
    Run(now);
    return;
  }
  // The first tick of this pacer's frame length a frame after the last tick it ran on, and no
  // sooner than half a frame after it really ran (a loop held past a tick runs its work late).
  const qint64 earliest = std::max(*last_tick_ + frame_ms_, last_run_ms_ + frame_ms_ / 2);
  due_ = (earliest + frame_ms_ - 1) / frame_ms_ * frame_ms_;
  ScheduleTicks();
}

void FramePacer::Flush() {
  if (due_) Run(FrameClockMs());
}

void FramePacer::FlushAll() {
  // A copy: work may take a view, and its pacer, down.
  const std::vector<FramePacer*> pacers = Pacers();
  for (FramePacer* pacer : pacers) {
    if (std::find(Pacers().begin(), Pacers().end(), pacer) != Pacers().end()) pacer->Flush();
  }
}

void FramePacer::Run(qint64 tick) {
  due_.reset();
  last_tick_ = tick;
  last_run_ms_ = FrameClockMs();
  work_();
}

QTimer* FramePacer::TickTimer() {
  // Made with the application, which takes it down; a test's next application gets a new one.
  static QPointer<QTimer> timer;
  if (!timer && QCoreApplication::instance()) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, and the work would run twice within a frame.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, [] { RunDue(); });
  }
  return timer;
}

void FramePacer::ScheduleTicks() {
  std::optional<qint64> next;
  for (const FramePacer* pacer : Pacers())
    if (pacer->due_ && (!next || *pacer->due_ < *next)) next = pacer->due_;
  QTimer* const timer = TickTimer();
  if (!timer) return;
  // The tick the timer is set for: a request that changes nothing leaves it alone.
  static qint64 set_for = 0;
  if (!next) {
    timer->stop();
  } else if (!timer->isActive() || set_for != *next) {
    set_for = *next;
    timer->start(static_cast<int>(std::max<qint64>(0, *next - FrameClockMs())));
  }
}

void FramePacer::RunDue() {
  // The clock counts whole milliseconds: a tick the timer has reached may read one short.
  const qint64 now = FrameClockMs() + 1;
  const std::vector<FramePacer*> pacers = Pacers();
  for (FramePacer* pacer : pacers) {
    if (std::find(Pacers().begin(), Pacers().end(), pacer) == Pacers().end()) continue;
    if (pacer->due_ && *pacer->due_ <= now) pacer->Run(*pacer->due_);
  }
  ScheduleTicks();
}

void PacedProgressBar::SetMaximum(int maximum) {
  pacer_.Flush();
  bar_->setMaximum(maximum);
}

void PacedProgressBar::SetPosition(int position) {
  // A value outside the range is one the bar ignores: it does not replace a waiting one.
  const bool empty_range = bar_->minimum() == 0 && bar_->maximum() == 0;
  if (!empty_range && (position < bar_->minimum() || position > bar_->maximum())) return;
  position_ = position;
  pacer_.Request();
}

void PacedProgressBar::SetText(const QString& text) {
  text_ = text;
  if (text.isEmpty()) {
    pacer_.Flush();
    Put();
  } else {
    pacer_.Request();
  }
}

void PacedProgressBar::Put() {
  if (!position_ && !text_) return;
  // A new value repaints the bar at once, a new text later: one repaint for both.
  const bool updates = bar_->updatesEnabled();
  if (updates) bar_->setUpdatesEnabled(false);
  if (position_) bar_->setValue(*std::exchange(position_, std::nullopt));
  if (text_) {
    const QString text = *std::exchange(text_, std::nullopt);
    bar_->setFormat(text);
    bar_->setTextVisible(!text.isEmpty());
  }
  if (updates) bar_->setUpdatesEnabled(true);
}

void PacedLabelPair::Show(const QString& first, const QString& second) {
  first_text_ = first;
  second_text_ = second;
  pacer_.Request();
}

void PacedLabelPair::Put() {
  first_->setText(first_text_);
  first_->adjustSize();
  second_->setText(second_text_);
  second_->adjustSize();
}

}  // namespace lumacut
