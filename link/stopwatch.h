#pragma once
// The stopwatch that times reply reads. It counts the steady clock, which never jumps with the
// wall clock, so limits of a few milliseconds hold whatever the user does to the system time.

#include <cstdint>

namespace lumacut {

class TStopWatch {
 public:
  explicit TStopWatch(bool startOnCreate = false);

  void Start();
  void Stop();

  bool IsHighResolution() const { return fIsHighResolution; }
  bool IsRunning() const { return fIsRunning; }
  // Counter ticks per second.
  std::int64_t Frequency() const { return fFrequency; }
  // Between the last Start and the last Stop.
  std::int64_t ElapsedTicks() const { return fStopCount - fStartCount; }
  std::int64_t ElapsedMilliseconds() const;
  // From the last Start until now, running or not; truncated to whole milliseconds.
  std::int64_t CurrentMilliseconds() const;

  // Whole milliseconds, rounded up, until CurrentMilliseconds() reaches `mark`; 0 once it has.
  std::int64_t MillisecondsUntil(std::int64_t mark) const;

  // The counter value now, in ticks of Frequency().
  std::int64_t Counter() const;

 private:
  std::int64_t fFrequency = 1000;
  bool fIsRunning = false;
  bool fIsHighResolution = false;
  std::int64_t fStartCount = 0;
  std::int64_t fStopCount = 0;
};

// ticks x 1000 div frequency, truncated toward zero, without overflowing for long spans.
std::int64_t TicksToMilliseconds(std::int64_t ticks, std::int64_t frequency);

}  // namespace lumacut
