// The exchange end to end: the serial port on a pseudo-terminal served by the GRBL emulator, in
// both dialects.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "link/controller_state.h"
#include "link/grbl_com.h"
#include "link/grbl_exchange.h"
#include "sim/pty_emulator_server_unix.h"

namespace lumacut {
namespace {

using sim::Dialect;
using Lines = std::vector<std::string>;
// Runs GrblExchange through a real GrblCom against an emulated controller behind a
// pseudo-terminal, once per GRBL dialect. The fixture starts the server, opens its device and
// reads up to the greeting, so a test begins with that banner consumed. Tests then resync, send
// moves, silence the device or remove it. They compare the shared log line by line, and on the
// emulator's side the realtime bytes that arrived.
const std::string kRule(41, '=');

// Polling stays off whatever the exchange asks for, so the realtime bytes a test compares hold no
// status question from a poller.
struct NoPoll final : PollControl {
  void StopPolling() override {}
  void StartPolling() override {}
};

class EmulatedExchange : public ::testing::TestWithParam<Dialect> {
 protected:
  void SetUp() override {
    sim::PtyServerOptions options;
    options.emulator.dialect = GetParam();
    server = std::make_unique<sim::PtyEmulatorServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    ASSERT_TRUE(com.PortOpen(QString::fromStdString(server->DevicePath())));
    com.PortConfigure();
    // The flags are set by hand because no connect sequence runs here; the lost-link test later
    // expects LinkOpen and MachineLinked to be cleared.
    com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
    // The emulator greets as a board that just started; that is read away first.
    std::string line;
    // Each read waits up to a second. A timeout also ends the loop, so a missing greeting fails
    // the assertion below instead of hanging.
    do {
      com.LinkReceive(1000, line);
    } while (line != Banner() && line != "#Timeout");
    ASSERT_EQ(line, Banner());
  }

  // The text comes from the running emulator, so expectations follow the dialect; the server must
  // already exist.
  std::string Banner() {
    return server->WithEmulator([](sim::GrblEmulator& e) { return e.BannerText(); });
  }
  bool Is11() const { return GetParam() == Dialect::kGrbl11; }

  // Declaration order matters: com takes log, and exchange takes com, log and poll, so each must
  // be built first. Destruction runs in reverse, and the port object goes before the server behind
  // it.
  std::unique_ptr<sim::PtyEmulatorServer> server;
  LineList log;
  GrblCom com{log};
  NoPoll poll;
  int sounds = 0;
  GrblExchange exchange{com, log, poll, [this] { ++sounds; }};
};

TEST_P(EmulatedExchange, ResyncOfAnIdleControllerEndsReady) {
  EXPECT_TRUE(exchange.ResyncMachine(log));
  const Lines lines = log.ToVector();
  ASSERT_EQ(lines.size(), 9u) << log.JoinedText();
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
            (Lines{"", "Grbl Startup Message (Version):", kRule, Banner(), "#Timeout"}));
  EXPECT_TRUE(lines[5].starts_with(Is11() ? "<Idle|MPos:" : "<Idle,MPos:")) << lines[5];
  EXPECT_EQ(Lines(lines.begin() + 6, lines.end()), (Lines{kRule, "", "Machine ready."}));
  EXPECT_EQ(com.ControllerState, GrblState::kIdle);
  EXPECT_EQ(sounds, 0);
  // One soft reset (Ctrl-X, 0x18), then a single status question.
  EXPECT_EQ(server->ReceivedRealtime(), "\x18?");
}

TEST_P(EmulatedExchange, ResyncDuringMotionWaitsForTheRestartAndFindsTheAlarm) {
  // The firmware holds its restart for half a second after the alarm and reads nothing meanwhile:
  // a question asked then would never be answered.
  const std::string alarm = Is11() ? "ALARM:3" : "ALARM: Abort during cycle";
  // 0.9's alarm says what it is; 1.1's number is followed by what it means.
  Lines head = {"", "Grbl Startup Message (Version):", kRule, alarm};
  if (Is11()) {
    head.push_back(
        "ALARM:3 means: Reset while in motion. Grbl cannot guarantee position. Lost steps are "
        "likely. Re-homing is highly recommended.");
  }
  const std::string unlock = Is11() ? "[MSG:'$H'|'$X' to unlock]" : "['$H'|'$X' to unlock]";
  const std::string unlocked =
      Is11() ? "GRBL response: [MSG:CAUTION: UNLOCKED]" : "GRBL response: [CAUTION: UNLOCKED]";
  struct Case {
    const char* what;
    Lines moves;
  } cases[] = {
      {"one move under way", {"G1 X10 F600"}},
      {"moves queued behind it", {"G1 X10 F600", "G1 Y10", "G1 X0"}},
  };
  std::string reply;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case leaves the controller in alarm, where GRBL refuses motion, so it is
    // unlocked before new moves. The log is cleared afterwards to drop this exchange.
    if (com.ControllerState == GrblState::kAlarm) exchange.SendAndCheck("$X", 100, reply);
    log.Clear();
    sounds = 0;
    const std::string realtime_before = server->ReceivedRealtime();
    for (const std::string& move : c.moves) {
      com.LinkSend(move + "\r");
      com.LinkReceive(0, reply);
      ASSERT_EQ(reply, "ok") << move;
    }
    // GRBL's ok only means the line was accepted. The reset has to arrive while the machine is
    // moving, or there would be no alarm; 10 mm at F600 lasts about a second.
    ASSERT_TRUE(server->WaitFor(
        [](const sim::GrblEmulator& e) { return e.State() == sim::MachineState::kRun; },
        std::chrono::milliseconds(1000)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(exchange.ResyncMachine(log));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const Lines lines = log.ToVector();
    Lines expected_head = head;
    expected_head.insert(expected_head.end(), {Banner(), unlock, "#Timeout"});
    // Index of the status line: 4 + 3 = 7 for 0.9, and 8 for 1.1 with its extra explanation. That
    // line and the five after it make up report + 6.
    const std::size_t report = expected_head.size();
    ASSERT_EQ(lines.size(), report + 6) << log.JoinedText();
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + report), expected_head);
    EXPECT_TRUE(lines[report].starts_with("<Alarm")) << lines[report];
    EXPECT_EQ(Lines(lines.begin() + report + 1, lines.end()),
              (Lines{kRule, "", "WARNING: Alarm state, machine not homed!",
                     "Press HOME CYCLE on machine panel", "or Machine Control page."}));
    EXPECT_EQ(sounds, 1);
    // One reset and one question: nothing was sent into the restart.
    EXPECT_EQ(server->ReceivedRealtime().substr(realtime_before.size()), "\x18?");
    EXPECT_EQ(com.ControllerState, GrblState::kAlarm);
  }

  // Unlocking answers with a message first: the manual command logs it.
  log.Clear();
  // The last case ended in alarm, so there is something to unlock.
  exchange.SendAndCheck("$X", 100, reply);
  EXPECT_EQ(log.ToVector(), (Lines{"$X", unlocked}));
}

TEST_P(EmulatedExchange, ResyncOfASilentControllerIsACommunicationFault) {
  server->SetSilent(true);
  EXPECT_FALSE(exchange.ResyncMachine(log));
  EXPECT_EQ(log.ToVector(),
            (Lines{"", "Grbl Startup Message (Version):", kRule, "#Timeout", "#Timeout", kRule, "",
                   "ERROR: Communication fault - no response.", "Press RESET on machine panel.",
                   "Try connecting again."}));
  EXPECT_EQ(sounds, 1);
  // One reset and four status questions, though the log holds just two timeouts: the repeated
  // questions are not logged singly.
  EXPECT_EQ(server->ReceivedRealtime(), "\x18????");
}

TEST_P(EmulatedExchange, ControllerThatVanishesDuringAnExchangeClosesTheLink) {
  int told = 0;
  com.SetLinkLostHandler([&] { ++told; });
  // The timer belongs to this thread, so it can fire only if LinkReceive handles events while it
  // waits.
  QTimer::singleShot(50, [this] { server->Vanish(); });
  const auto start = std::chrono::steady_clock::now();
  // A non-empty start value shows that the failed read clears the reply.
  std::string reply = "old";
  com.LinkReceive(0, reply);  // nothing was asked, so only the lost device can end it
  EXPECT_EQ(reply, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(com.LinkOpen);
  EXPECT_FALSE(com.MachineLinked);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(log.Last().starts_with("ERROR: Connection lost: ")) << log.Last();
}

INSTANTIATE_TEST_SUITE_P(BothDialects, EmulatedExchange,
                         ::testing::Values(Dialect::kGrbl09, Dialect::kGrbl11),
                         [](const auto& info) {
                           return info.param == Dialect::kGrbl09 ? "Grbl09" : "Grbl11";
                         });

}  // namespace
}  // namespace lumacut
