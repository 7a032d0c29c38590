// The link end to end: the real serial port class opened on a pseudo-terminal whose other end
// the test plays byte by byte, so line framing, time limits and a vanishing device are what a
// controller on a USB adapter would produce.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "sim/pseudo_terminal_unix.h"

namespace lumacut {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class PtyLink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(peer.Open(&error)) << error;
    ASSERT_TRUE(com.PortOpen(QString::fromStdString(peer.DevicePath())));
    EXPECT_TRUE(com.PortConfigure());
    com.LinkOpen = true;
    com.MachineLinked = true;
    com.PumpMessages = true;
  }

  // The peer writes `bytes` after `delay`, from the event loop that the link's wait runs.
  void PeerWritesLater(int delay_ms, std::string bytes) {
    QTimer::singleShot(delay_ms, Qt::PreciseTimer, [this, bytes] { peer.Write(bytes); });
  }

  std::string Receive(std::uint32_t limit) {
    std::string reply;
    com.LinkReceive(limit, reply);
    return reply;
  }

  sim::PseudoTerminal peer;
  LineList log;
  GrblCom com{log};
};

TEST_F(PtyLink, ReplyLineKeepsPrintableBytesUpToTheLineFeed) {
  struct Case {
    std::string wire;
    std::string line;
  } cases[] = {
      {"ok\r\n", "ok"},
      {"a\tb\x01"
       "c\x1b"
       "d\r\n",
       "abcd"},
      {"\r\n", ""},
      {"\xb0"
       "C 1\r\n",
       "\xb0"
       "C 1"},
      {"\n", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(peer.Write(c.wire));
    EXPECT_EQ(Receive(500), c.line) << "wire: " << c.wire;
  }
}

TEST_F(PtyLink, WaitingLinesAreReadOneAtATimeInOrder) {
  ASSERT_TRUE(peer.Write("first\r\nsecond\r\nthi"));
  EXPECT_EQ(Receive(200), "first");
  EXPECT_EQ(Receive(200), "second");
  PeerWritesLater(20, "rd\r\n");
  EXPECT_EQ(Receive(200), "third");
}

TEST_F(PtyLink, SilentPeerTimesOutOnceTheLimitIsExceededToTheMillisecond) {
  for (std::uint32_t limit : {20u, 100u, 250u}) {
    const auto start = Clock::now();
    EXPECT_EQ(Receive(limit), "#Timeout");
    const double elapsed = MsSince(start);
    // Strictly more than `limit` whole milliseconds, and not much more.
    EXPECT_GE(elapsed, limit + 1.0) << limit;
    EXPECT_LT(elapsed, limit + 12.0) << limit;
  }
}

TEST_F(PtyLink, PartialLineWaitsForItsEndAcrossATimeOut) {
  // The one reader keeps the start of a line: it may be the answer someone else waits for.
  ASSERT_TRUE(peer.Write("<Idle"));
  EXPECT_EQ(Receive(100), "#Timeout");
  ASSERT_TRUE(peer.Write(",MPos:1.000>\r\nok\r\n"));
  EXPECT_EQ(Receive(100), "<Idle,MPos:1.000>");
  EXPECT_EQ(Receive(100), "ok");
}

TEST_F(PtyLink, LineFinishedAfterTheDeadlineCountsAsTimeOut) {
  // A handler nested inside the read takes the whole line in and then keeps the thread past the
  // deadline; the line is all there when the read looks again, but too late.
  QTimer::singleShot(5, [this] {
    peer.Write("ok\r\n");
    ASSERT_TRUE(com.Device().WaitForData(500));
    std::this_thread::sleep_for(milliseconds(40));
  });
  EXPECT_EQ(Receive(20), "#Timeout");
  // The late line was not taken: it waits for the next read.
  EXPECT_EQ(Receive(100), "ok");
}

TEST_F(PtyLink, ReadWithoutLimitWaitsForTheLineWithTheWindowResponsive) {
  int ticks = 0;
  QTimer other_handler;
  QObject::connect(&other_handler, &QTimer::timeout, [&] { ++ticks; });
  other_handler.start(10);
  PeerWritesLater(300, "ok\r\n");
  const auto start = Clock::now();
  std::string reply;
  com.LinkSend("$$\r");
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "ok");
  EXPECT_GE(MsSince(start), 299.0);
  EXPECT_GE(ticks, 15);
  EXPECT_EQ(peer.ReadExactly(3, milliseconds(500)), "$$\r");
}

TEST_F(PtyLink, ClosedLinkGivesTheEmptyReplyAtOnceAndWritesNothing) {
  com.LinkOpen = false;
  ASSERT_TRUE(peer.Write("ok\r\n"));
  const auto start = Clock::now();
  std::string reply = "old";
  com.LinkSend("?");
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "");
  reply = "old";
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "");
  com.LinkClearInput();
  EXPECT_LT(MsSince(start), 5.0);
  EXPECT_EQ(peer.Read(milliseconds(50)), "");
  // The input was not cleared either: the line is still there once the link is open again.
  com.LinkOpen = true;
  EXPECT_EQ(Receive(100), "ok");
}

TEST_F(PtyLink, ClosingTheLinkEndsAReadWithoutLimitAndADrain) {
  QTimer::singleShot(30, [this] { com.PortClose(); });
  const auto start = Clock::now();
  std::string reply = "old";
  com.ReadLineTimed(0, reply);
  EXPECT_EQ(reply, "");
  EXPECT_LT(MsSince(start), 200.0);
  EXPECT_FALSE(com.LinkOpen);

  // A drain kept going by a chattering peer ends when a nested handler disconnects.
  ASSERT_TRUE(com.PortOpen(QString::fromStdString(peer.DevicePath())));
  com.LinkOpen = true;
  QTimer chatter;
  QObject::connect(&chatter, &QTimer::timeout, [this] { peer.Write("<Run>\r\n"); });
  chatter.start(10);
  QTimer::singleShot(150, [this] { com.PortClose(); });
  const auto drain_start = Clock::now();
  com.DrainResponses(30);
  EXPECT_GE(MsSince(drain_start), 140.0);
  EXPECT_LT(MsSince(drain_start), 400.0);
}

TEST_F(PtyLink, DrainGoesOnWhileLinesKeepComingWithinTheLimit) {
  QTimer chatter;
  int sent = 0;
  QObject::connect(&chatter, &QTimer::timeout, [&] {
    if (sent++ < 10) peer.Write("line\r\n");
  });
  chatter.start(10);
  const auto start = Clock::now();
  com.DrainResponses(30);
  EXPECT_GE(sent, 10);
  EXPECT_GE(MsSince(start), 100.0 + 30.0);
  chatter.stop();
  EXPECT_EQ(Receive(20), "#Timeout");
}

TEST_F(PtyLink, DeviceThatVanishesDuringAReadClosesTheLink) {
  int told = 0;
  com.SetLinkLostHandler([&] { ++told; });
  QTimer::singleShot(30, [this] { peer.Close(); });
  const auto start = Clock::now();
  std::string reply = "old";
  com.LinkSend("$$\r");
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "");
  EXPECT_LT(MsSince(start), 500.0);
  EXPECT_FALSE(com.LinkOpen);
  EXPECT_FALSE(com.MachineLinked);
  EXPECT_EQ(told, 1);
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_TRUE(log.Last().starts_with("ERROR: Connection lost: ")) << log.Last();
  EXPECT_GT(log.Last().size(), std::string_view("ERROR: Connection lost: ").size());
  // What the exchange does next gets the empty reply at once.
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "");
}

TEST_F(PtyLink, WithoutMessagePumpReadsBlockAndDispatchNothing) {
  com.PumpMessages = false;
  bool dispatched = false;
  QTimer::singleShot(0, [&] { dispatched = true; });
  ASSERT_TRUE(peer.Write("ok\r\n"));
  EXPECT_EQ(Receive(100), "ok");
  const auto start = Clock::now();
  EXPECT_EQ(Receive(20), "#Timeout");
  EXPECT_GE(MsSince(start), 21.0);
  com.WaitTicks(50);
  EXPECT_GE(MsSince(start), 71.0);
  EXPECT_FALSE(dispatched);
  // WaitMs lets the window work whatever the flag says.
  com.WaitMs(1);
  EXPECT_TRUE(dispatched);
}

TEST_F(PtyLink, TheVanishedDeviceIsSeenByABlockingReadToo) {
  com.PumpMessages = false;
  int told = 0;
  com.SetLinkLostHandler([&] { ++told; });
  peer.Close();
  std::string reply = "old";
  com.ReadLineTimed(0, reply);
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(com.LinkOpen);
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace lumacut
