/*
 * Times spans as differences between steady clock counts. Start and Stop store raw counts, and
 * they become milliseconds only when asked for, so no rounding piles up.
 */
#include "link/stopwatch.h"

#include <chrono>

namespace lumacut {

namespace {

using Clock = std::chrono::steady_clock;

constexpr bool kClockIsFine =
    Clock::period::num == 1 && Clock::period::den >= 1'000'000;  // a microsecond or better

}  // namespace

std::int64_t TicksToMilliseconds(std::int64_t ticks, std::int64_t frequency) {
  // Whole seconds and the rest are converted apart, so the full tick count is never multiplied by
  // 1000: 2,500,000,000 ticks at 1,000,000,000 per second give 2000 + 500.
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

TStopWatch::TStopWatch(bool startOnCreate) {
  fIsRunning = false;
  fIsHighResolution = kClockIsFine;
  fFrequency = kClockIsFine ? static_cast<std::int64_t>(Clock::period::den) : 1000;
  if (startOnCreate) Start();
}

std::int64_t TStopWatch::Counter() const {
  const auto now = Clock::now().time_since_epoch();
  if (fIsHighResolution) return static_cast<std::int64_t>(now.count());
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void TStopWatch::Start() {
  fStartCount = Counter();
  fIsRunning = true;
}

void TStopWatch::Stop() {
  fStopCount = Counter();
  fIsRunning = false;
}

std::int64_t TStopWatch::ElapsedMilliseconds() const {
  return TicksToMilliseconds(fStopCount - fStartCount, fFrequency);
}

std::int64_t TStopWatch::CurrentMilliseconds() const {
  return TicksToMilliseconds(Counter() - fStartCount, fFrequency);
}

std::int64_t TStopWatch::MillisecondsUntil(std::int64_t mark) const {
  // The first tick at which the truncated millisecond count reaches the mark.
  const std::int64_t mark_ticks =
      mark / 1000 * fFrequency + (mark % 1000 * fFrequency + 999) / 1000;
  const std::int64_t left = fStartCount + mark_ticks - Counter();
  if (left <= 0) return 0;
  // Rounded up so that a wait of this length does not end short of the mark: 1,500,000 ticks left
  // at 1,000,000,000 per second give 2, not 1.
  return left / fFrequency * 1000 + (left % fFrequency * 1000 + fFrequency - 1) / fFrequency;
}

}  // namespace lumacut
