#include "view/frame_pacer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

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
  timer_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, and the work would run twice within a frame.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Run(tick_); });
  Pacers().push_back(this);
}

FramePacer::~FramePacer() { std::erase(Pacers(), this); }

void FramePacer::Request() {
  if (timer_.isActive()) return;
  const qint64 now = FrameClockMs();
  if (!last_run_ || now - *last_run_ >= frame_ms_) {
    Run(now);
    return;
  }
  // The first tick of this pacer's frame length a whole frame after the last run. A run on a
  // tick counts as made on it, however late its timer fired, so that the next one stays on the
  // ticks.
  const qint64 due = *last_run_ + frame_ms_;
  tick_ = (due + frame_ms_ - 1) / frame_ms_ * frame_ms_;
  timer_.start(static_cast<int>(tick_ - now));
}

void FramePacer::Flush() {
  if (timer_.isActive()) Run(FrameClockMs());
}

void FramePacer::FlushAll() {
  // A copy: work may take a view, and its pacer, down.
  const std::vector<FramePacer*> pacers = Pacers();
  for (FramePacer* pacer : pacers) {
    if (std::find(Pacers().begin(), Pacers().end(), pacer) != Pacers().end()) pacer->Flush();
  }
}

void FramePacer::Run(qint64 at) {
  timer_.stop();
  last_run_ = at;
  work_();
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
