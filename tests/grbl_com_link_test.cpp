// The link's pieces that need no peer: port names, the stopwatch, the waits.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "tests/doubles/memory_link.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut {
namespace {

using Clock = std::chrono::steady_clock;

// Returns fractional milliseconds, so limits such as 2.0 or 14.0 are compared without losing part
// of a millisecond to truncation.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Windows opens only COM1 to COM9 by their bare names. From two digits on the name needs the
// device prefix, so "COM10" becomes "\\.\COM10". A Unix name gets "/dev/" unless it is already a
// full path, and an empty name stays empty on both.
TEST(PortDevicePath, FollowsEachPlatformsNaming) {
  struct Case {
    const char* name;
    PortNaming naming;
    const char* path;
  } cases[] = {
      {"COM9", PortNaming::kWindows, "COM9"},
      {"COM10", PortNaming::kWindows, "\\\\.\\COM10"},
      {"COM123", PortNaming::kWindows, "\\\\.\\COM123"},
      {"", PortNaming::kWindows, ""},
      {"ttyUSB0", PortNaming::kUnix, "/dev/ttyUSB0"},
      {"/dev/pts/7", PortNaming::kUnix, "/dev/pts/7"},
      {"", PortNaming::kUnix, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PortDevicePath(c.name, c.naming).toStdString(), c.path) << c.name;
}

TEST(PortOpen, OpensTheDevicePathAndNothingForTheEmptyName) {
  LineList log;
  auto owned = std::make_unique<MemorySerialDevice>();
  // Taken before the move, since the device then belongs to com; the reference is valid only while
  // com lives.
  MemorySerialDevice& device = *owned;
  GrblCom com(log, std::move(owned));
  EXPECT_FALSE(com.PortOpen(""));
  EXPECT_FALSE(device.IsOpen());
  ASSERT_TRUE(com.PortOpen("ttyACM0"));
#ifndef Q_OS_WIN
  EXPECT_EQ(device.OpenedPath().toStdString(), "/dev/ttyACM0");
#endif
  EXPECT_FALSE(com.LinkOpen) << "opening is not connecting";
  // Set only after the port has opened, so the failure tested here is that of the configuring step
  // alone.
  device.FailConfigure(true);
  EXPECT_FALSE(com.PortConfigure());
  com.PortClose();
  EXPECT_FALSE(device.IsOpen());

  // The serial port itself: a device that does not exist does not open.
  GrblCom real(log);
  EXPECT_FALSE(real.PortOpen("/nonexistent/lumacut-port"));
}

TEST(TStopWatch, CountsMillisecondsOfTheSteadyClock) {
  TStopWatch idle(false);
  EXPECT_FALSE(idle.IsRunning());
  EXPECT_TRUE(idle.IsHighResolution());
  EXPECT_GE(idle.Frequency(), 1'000'000);

  TStopWatch watch(true);
  EXPECT_TRUE(watch.IsRunning());
  const std::int64_t until = watch.MillisecondsUntil(15);
  // The watch already runs when it is asked, so up to a millisecond of the 15 may be gone.
  EXPECT_GE(until, 14);
  EXPECT_LE(until, 15);
  const auto start = Clock::now();
  while (watch.CurrentMilliseconds() < 15) {
  }
  // The bound is 14, not 15, because the watch started before this clock reading was taken.
  EXPECT_GE(MsSince(start), 14.0);
  EXPECT_EQ(watch.MillisecondsUntil(15), 0);
  watch.Stop();
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_GE(watch.ElapsedMilliseconds(), 15);
  // The two readings agree only because the watch has been stopped; a running one could advance
  // between them.
  EXPECT_EQ(watch.ElapsedMilliseconds(),
            TicksToMilliseconds(watch.ElapsedTicks(), watch.Frequency()));
}

TEST(TStopWatch, TicksToMillisecondsTruncatesTowardZeroWithoutOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(TicksToMilliseconds(1'999'999, 1'000'000'000), 1);
  EXPECT_EQ(TicksToMilliseconds(-1'999'999, 1'000'000'000), -1);
  EXPECT_EQ(TicksToMilliseconds(2'500, 1000), 2'500);
  // Multiplying the ticks by 1000 first would overflow 64 bits. At 1,000,000,000 ticks a second a
  // millisecond is 1,000,000 ticks, hence the expected quotient.
  EXPECT_EQ(TicksToMilliseconds(kMax, 1'000'000'000), kMax / 1'000'000);
}

class Waits : public ::testing::Test {
 protected:
  // Declared before com, which is built on it, so the log is constructed first and destroyed last.
  LineList log;
  GrblCom com{log, std::make_unique<MemorySerialDevice>()};
};

TEST_F(Waits, ZeroWaitsReturnAtOnceWithoutDispatching) {
  com.PumpMessages = true;
  bool dispatched = false;
  // Due at once, so any dispatching during the zero waits would set the flag. The one-tick wait
  // further down shows that the timer was really pending.
  QTimer::singleShot(0, [&] { dispatched = true; });
  const auto start = Clock::now();
  com.WaitTicks(0);
  com.WaitMs(0);
  com.WaitMs(-5);
  EXPECT_LT(MsSince(start), 2.0);
  EXPECT_FALSE(dispatched);
  com.WaitTicks(1);
  EXPECT_TRUE(dispatched);
}

TEST_F(Waits, WaitsLastTheirTimeAndDispatchAsTold) {
  // PumpMessages decides whether WaitTicks dispatches, while WaitMs dispatches even with it off,
  // as the last row shows.
  struct Case {
    bool pump;
    bool use_wait_ms;
    bool dispatches;
  } cases[] = {
      {true, false, true},
      {false, false, false},
      {false, true, true},
  };
  for (const Case& c : cases) {
    com.PumpMessages = c.pump;
    int ticks = 0;
    QTimer other_handler;
    QObject::connect(&other_handler, &QTimer::timeout, [&] { ++ticks; });
    other_handler.start(5);
    const auto start = Clock::now();
    if (c.use_wait_ms) {
      // The fraction must round up: a wait of 49.5 ms is held to the same minimum of 50 ms as the
      // 50 ticks.
      com.WaitMs(49.5);
    } else {
      com.WaitTicks(50);
    }
    const double elapsed = MsSince(start);
    EXPECT_GE(elapsed, 50.0);
    EXPECT_LT(elapsed, 65.0);
    if (c.dispatches) {
      // A 5 ms timer could fire about ten times in 50 ms; asking for half of that leaves room for
      // a busy machine.
      EXPECT_GE(ticks, 5);
    } else {
      EXPECT_EQ(ticks, 0);
    }
  }
}

TEST(WaitDeadlines, AWaitCutShortLeavesTheNextOneItsOwnDeadline) {
  // A job's waits end at their answers, long before their limits; the next wait still ends at
  // its own time, whether that comes before or after the limit of the one cut short.
  test::MemoryLink link;
  ASSERT_TRUE(link.opened);
  GrblCom& com = link.com;
  com.PumpMessages = true;
  std::string reply;
  // With a limit of 5000, a leftover deadline would make the 40 ms wait end far too late. With
  // 100, it would fall inside the 250 ms wait, about 90 ms after its start, and could end it
  // early. The two bounds at the end of the loop catch both.
  struct Case {
    std::uint32_t cut_short_limit;  // the read answered after 10 ms
    double next_wait;               // then a wait of this many milliseconds
    bool read;                      // a read that times out, or WaitMs
  } cases[] = {{5000, 40, true}, {5000, 40, false}, {100, 250, true}, {100, 250, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_wait);
    QTimer::singleShot(10, [&] { link.device.Feed("hello\r\n"); });
    com.LinkReceive(c.cut_short_limit, reply);
    EXPECT_EQ(reply, "hello");
    const auto start = Clock::now();
    if (c.read) {
      com.LinkReceive(static_cast<std::uint32_t>(c.next_wait), reply);
      EXPECT_EQ(reply, kTimeoutReply);
    } else {
      com.WaitMs(c.next_wait);
    }
    EXPECT_GE(MsSince(start), c.next_wait);
    EXPECT_LT(MsSince(start), c.next_wait + 40);
  }
}

TEST(UnclaimedLines, AnAlarmNoWaitTakesIsLoggedWithWhatItsNumberMeans) {
  test::MemoryLink link;
  ASSERT_TRUE(link.opened);
  const LineList& log = link.log;
  // 0.9's alarm says it in words; an error that answers nothing is only warned of, and no later
  // read takes it.
  link.device.Feed("ALARM:1\r\nerror:20\r\nALARM: Hard/soft limit\r\n");
  // Three lines are fed but four are logged, since "ALARM:1" gets a line of explanation after it.
  EXPECT_TRUE(link.com.AwaitEvent([&] { return log.Count() >= 4; }, 5000));
  EXPECT_EQ(log.ToVector(),
            (std::vector<std::string>{
                "ALARM:1",
                "ALARM:1 means: Hard limit triggered. Machine position is likely lost due to "
                "sudden and immediate halt. Re-homing is highly recommended.",
                std::string(GrblCom::kExtraAnswerWarning) + "error:20", "ALARM: Hard/soft limit"}));
  std::string line;
  while (link.com.TakeUnclaimedLine(line)) EXPECT_NE(line, "error:20");
}

}  // namespace
}  // namespace lumacut
