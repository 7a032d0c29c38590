#pragma once
// Work that may be asked for thousands of times a second but is worth doing only now and then:
// a pass of the window's event loop during a long conversion or a stream of replies.

#include <QElapsedTimer>
#include <chrono>

namespace lumacut {

// How often long work lets the window process its messages: within one 60 Hz frame.
inline constexpr std::chrono::milliseconds kMessagesInterval{16};

// True at most once per interval: the first call, then the first call after each interval.
class IntervalGate {
 public:
  explicit IntervalGate(std::chrono::milliseconds interval) : interval_(interval.count()) {}
  bool Due() {
    if (started_.isValid() && started_.elapsed() < interval_) return false;
    started_.start();
    return true;
  }
  // What the gate stands for happened anyway: the next interval counts from now.
  void Restart() { started_.start(); }

 private:
  qint64 interval_;
  QElapsedTimer started_;
};

}  // namespace lumacut
