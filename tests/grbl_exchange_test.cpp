// The exchange rules against a scripted in-memory controller: each text the link writes gets
// the scripted answer at once, or none.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "link/controller_state.h"
#include "link/grbl_com.h"
#include "link/grbl_exchange.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut {
namespace {

// Checks how commands, status requests and the reset sequence are sent, how replies are judged and
// which lines reach the log, using a GrblCom over a device held in memory. A test queues replies
// under the exact text they answer, runs the exchange, then compares the log, the bytes written,
// the poll calls and the sound count. Replies must be queued before the call, because the device
// answers as soon as the text is written. The poll double records its calls as words in one list,
// so a comparison covers both their number and their order.
struct RecordingPoll final : PollControl {
  void StopPolling() override { calls.push_back("stop"); }
  void StartPolling() override { calls.push_back("start"); }
  std::vector<std::string> calls;
};

class Exchange : public ::testing::Test {
 protected:
  Exchange() {
    EXPECT_TRUE(com.PortOpen("ttyUSB0"));
    // The tests start fully connected; those for the disconnected paths clear a single flag.
    com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
    device.SetResponder([this](std::string_view bytes) {
      // The lookup needs the whole written text, including a trailing carriage return. An
      // unscripted text creates an empty queue and gets no answer, which leads to a timeout.
      auto& queue = answers[std::string(bytes)];
      if (queue.empty()) return;
      device.Feed(queue.front());
      queue.pop_front();
    });
  }

  // What the controller answers to the next writes of `sent`.
  void Answer(const std::string& sent, std::initializer_list<std::string> replies) {
    // Replies are used up one per write, in order: with two queued for "?", the second request
    // gets the second.
    for (const auto& reply : replies) answers[sent].push_back(reply);
  }

  std::unique_ptr<MemorySerialDevice> owned = std::make_unique<MemorySerialDevice>();
  // Bound before `com` takes the pointer. The move changes the owner but not the object's address,
  // so the reference stays valid while `owned` becomes null. These members must keep their order.
  MemorySerialDevice& device = *owned;
  LineList log;
  GrblCom com{log, std::move(owned)};
  RecordingPoll poll;
  int sounds = 0;
  GrblExchange exchange{com, log, poll, [this] { ++sounds; }};
  std::map<std::string, std::deque<std::string>> answers;
};

using Lines = std::vector<std::string>;
const std::string kRule(41, '=');

TEST_F(Exchange, CheckReplyLogsWhatAReplyMeans) {
  struct Case {
    const char* reply;
    const char* logged;
  } cases[] = {
      {"ok", ""},
      {"OK", ""},
      {"", ""},
      {"#Timeout", "WARNING: Timeout, command may be ignored"},
      {"#TIMEOUT", "WARNING: Timeout, command may be ignored"},
      {"[MSG:Caution: Unlocked]", "GRBL response: [MSG:Caution: Unlocked]"},
      {"error:20",
       "WARNING: unexpected response \"error:20\"\n"
       "error:20 means: Unsupported or invalid g-code command found in block."},
      // GRBL 0.9 says what it means in words.
      {"error: Bad number format", "WARNING: unexpected response \"error: Bad number format\""},
      {"okay", "WARNING: unexpected response \"okay\""},
  };
  for (const Case& c : cases) {
    log.Clear();
    exchange.CheckReply(c.reply);
    // The joined text ends every line with a newline, so one is added to the expected text unless
    // nothing should be logged.
    EXPECT_EQ(log.JoinedText(), *c.logged ? std::string(c.logged) + "\n" : "") << c.reply;
  }
}

TEST_F(Exchange, SendManualPausesThePollAndJudgesTheUpperCasedReply) {
  Answer("G92 X0\r", {"ok\r\n"});
  Answer("G92 Y0\r", {"error:20\r\n"});
  exchange.SendManual("G92 X0");
  exchange.SendManual("G92 Y0");
  // Timing starts here because only the next command has no scripted reply and must wait out the
  // timeout.
  const auto start = std::chrono::steady_clock::now();
  exchange.SendManual("G0 X1");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(101));
  EXPECT_EQ(device.WrittenBytes(), "G92 X0\rG92 Y0\rG0 X1\r");
  // The warning shows the upper-cased reply, yet the code's meaning is still found and printed as
  // "error:20".
  EXPECT_EQ(log.ToVector(), (Lines{"G92 X0", "G92 Y0", "WARNING: unexpected response \"ERROR:20\"",
                                   "error:20 means: Unsupported or invalid g-code command found in "
                                   "block.",
                                   "G0 X1", "WARNING: Timeout, command may be ignored"}));
  // Polling resumes after each command, even after an error or a timeout.
  EXPECT_EQ(poll.calls, (Lines{"stop", "start", "stop", "start", "stop", "start"}));
}

TEST_F(Exchange, WhileDisconnectedCommandsAreOnlyLogged) {
  com.MachineLinked = false;
  exchange.SendManual("G92 X0");
  std::string reply;
  exchange.SendAndCheck("G92 Y0", 100, reply);
  EXPECT_EQ(log.ToVector(), (Lines{"G92 X0", "G92 Y0"}));
  EXPECT_TRUE(device.Writes().empty());
  EXPECT_TRUE(poll.calls.empty());
}

TEST_F(Exchange, RButtonLogsTheRawReplyEvenWhenEmpty) {
  Answer("?", {"<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>\r\n"});
  exchange.LogStatusReply();
  // With the link closed no second "?" is written, but an empty line is still logged.
  com.LinkOpen = false;
  exchange.LogStatusReply();
  EXPECT_EQ(log.ToVector(), (Lines{"<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>", ""}));
  EXPECT_EQ(device.WrittenBytes(), "?");
  EXPECT_EQ(device.ClearCount(), 0) << "a request does not clear the input";
}

TEST_F(Exchange, ResyncMachineJudgesTheStateTheControllerReports) {
  // The banner is scripted with a line break before it, but no empty line for that appears in the
  // log.
  const std::string banner = "Grbl 0.9j ['$' for help]";
  struct Case {
    std::string report;
    bool ready;
    Lines tail;
  } cases[] = {
      {"<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>", true, {"", "Machine ready."}},
      {"<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>", true, {"", "Machine ready."}},
      {"<Alarm,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>",
       true,
       {"", "WARNING: Alarm state, machine not homed!", "Press HOME CYCLE on machine panel",
        "or Machine Control page."}},
      {"<Hold,MPos:0,0,0,WPos:0,0,0>",
       false,
       {"", "ERROR: Machine on HOLD.", "Press CONTINUE or RESET on machine panel.",
        "Try connecting again."}},
      {"<Queue,MPos:0,0,0,WPos:0,0,0>",
       false,
       {"", "ERROR: Machine on HOLD.", "Press CONTINUE or RESET on machine panel.",
        "Try connecting again."}},
      {"<Door:0|MPos:0,0,0|FS:0,0>",
       false,
       {"", "ERROR: Machine on HOLD.", "Press CONTINUE or RESET on machine panel.",
        "Try connecting again."}},
      {"<Run,MPos:0,0,0,WPos:0,0,0>",
       false,
       {"", "ERROR: Communication fault - no response.", "Press RESET on machine panel.",
        "Try connecting again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    log.Clear();
    // Drops replies an earlier case left unused, which would otherwise be given first in this one.
    answers.clear();
    sounds = 0;
    Answer("\x18", {"\r\n" + banner + "\r\n"});
    Answer("?", {c.report + "\r\n"});
    Answer("\r", {"ok\r\n"});
    EXPECT_EQ(exchange.ResyncMachine(log), c.ready);
    // "#Timeout" follows the banner because reading goes on until no further line arrives.
    Lines expected = {"",   "Grbl Startup Message (Version):", kRule, banner, "#Timeout", c.report,
                      kRule};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(log.ToVector(), expected);
    // The sound does not follow the return value: an alarm state returns true but still sounds
    // once.
    EXPECT_EQ(sounds, c.tail.back() == "Machine ready." ? 0 : 1);
  }
}

TEST_F(Exchange, ResyncMachineLetsTheFirstRealReportDecide) {
  Answer("\x18", {"\r\nGrbl 1.1h ['$' for help]\r\n"});
  // The "ok" is no status report, so it is skipped without being logged and "?" is sent again.
  Answer("?", {"ok\r\n", "<Idle,MPos:0,0,0,WPos:0,0,0>\r\n"});
  // An idle report alone is not enough: the error reply to the bare carriage return makes the
  // resync fail.
  Answer("\r", {"error:5\r\n"});
  EXPECT_FALSE(exchange.ResyncMachine(log));
  EXPECT_EQ(log.ToVector(),
            (Lines{"", "Grbl Startup Message (Version):", kRule, "Grbl 1.1h ['$' for help]",
                   "#Timeout", "<Idle,MPos:0,0,0,WPos:0,0,0>", kRule, "",
                   "ERROR: GRBL resync failed.", "Try connecting again."}));
  EXPECT_EQ(sounds, 1);
}

TEST_F(Exchange, ResyncMachineWithASilentControllerReportsACommunicationFault) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(exchange.ResyncMachine(log));
  // Two seconds for the banner, then four status requests of 100 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000 + 400));
  // Of the two timeouts, the first ends the wait for the banner; the four failed status requests
  // together log only the second.
  EXPECT_EQ(log.ToVector(),
            (Lines{"", "Grbl Startup Message (Version):", kRule, "#Timeout", "#Timeout", kRule, "",
                   "ERROR: Communication fault - no response.", "Press RESET on machine panel.",
                   "Try connecting again."}));
  // No carriage return follows the four requests, since no report came to be confirmed.
  EXPECT_EQ(device.WrittenBytes(), "\x18????");
  EXPECT_EQ(com.ControllerState, GrblState::kNone);
}

TEST_F(Exchange, ResyncMachineOnAClosedLinkDoesNothing) {
  com.LinkOpen = false;
  EXPECT_FALSE(exchange.ResyncMachine(log));
  // Not even the startup heading is logged, and the false result comes without a sound.
  EXPECT_TRUE(log.Empty());
  EXPECT_TRUE(device.Writes().empty());
  EXPECT_EQ(sounds, 0);
}

}  // namespace
}  // namespace lumacut
