// What answers a streamed line, against a scripted controller on the in-memory device: only
// "ok", "error" and "ALARM" do; messages, blank lines, garbage, reports and a second "ok" are
// passed over, a start-up banner stops the job, and a controller that reports Idle without
// answering is given up on.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "control/job_stream.h"
#include "control/reply_wait.h"
#include "control/status_poll.h"
#include "fuzz/stream_checks.h"
#include "link/grbl_com.h"
#include "link/memory_serial_device.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

bool Logged(const LineList& log, std::string_view line) {
  for (std::size_t i = 0; i < log.Count(); ++i)
    if (log.At(i) == line) return true;
  return false;
}

// The sinks that show nothing, as the streamer's fuzz target uses them.
using fuzz::stream::NoDisplay;
using fuzz::stream::NoProgress;

// A controller that answers each line "ok" at once, unless the script says what to send for it:
// `now` at once, `later` after kLaterMs. It reports Idle and restarts at once.
class ScriptedController : public ::testing::Test {
 protected:
  static constexpr int kLaterMs = 30;
  struct Reply {
    std::string now;
    std::string later;
  };

  ScriptedController() {
    EXPECT_TRUE(com.PortOpen("ttyUSB0"));
    com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
    device.SetResponder([this](std::string_view bytes) {
      if (bytes == "?") device.Feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
      if (bytes == "\x18") device.Feed("\r\nGrbl 1.1h ['$' for help]\r\n");
      if (bytes.empty() || bytes.back() != '\r') return;
      const std::string line(bytes.substr(0, bytes.size() - 1));
      lines.push_back(line);
      const auto scripted = script.find(line);
      if (scripted == script.end()) {
        device.Feed("ok\r\n");
        return;
      }
      const Reply reply = scripted->second;
      device.Feed(reply.now);
      if (reply.later.empty()) return;
      QTimer::singleShot(kLaterMs, [this, reply] {
        sent_before_later.push_back(lines.size());
        device.Feed(reply.later);
      });
    });
  }

  void Run(const LineList& job, StreamingMode mode = StreamingMode::kLineByLine) {
    streamer.RunGcodeClick(job, 1, {.streaming = mode});
  }

  Lines Closing() const {
    Lines closing;
    for (std::string_view line : JobStreamer::kClosingLines) closing.emplace_back(line);
    return closing;
  }

  std::unique_ptr<MemorySerialDevice> owned = std::make_unique<MemorySerialDevice>();
  MemorySerialDevice& device = *owned;
  LineList log;
  GrblCom com{log, std::move(owned)};
  NoDisplay display;
  StatusPoller poller{com, log, display};
  NoProgress progress;
  JobStreamer streamer{com, poller, log, progress};
  std::map<std::string, Reply> script;
  Lines lines;
  // How many lines the controller had got when each `later` reply went out.
  std::vector<std::size_t> sent_before_later;
};

TEST_F(ScriptedController, OnlyAnAnswerLetsTheNextLineGo) {
  struct Case {
    const char* name;
    std::string before;  // sent at once, before the line's own answer
  } cases[] = {
      {"1.1 message", "[MSG:Pgm End]\r\n"},
      {"1.1 parser state", "[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]\r\n"},
      {"0.9 message", "[Caution: Unlocked]\r\n"},
      {"blank line", "\r\n"},
      {"garbage", "%garbage\x7f\r\n"},
      {"1.1 report", "<Run|MPos:1.000,0.000,0.000|FS:500,0>\r\n"},
      {"0.9 report", "<Run,MPos:1.000,0.000,0.000,WPos:1.000,0.000,0.000>\r\n"},
      {"all of them", "[MSG:x]\r\n\r\nabc\r\n<Idle|MPos:0,0,0|FS:0,0>\r\n[echo: G1X2]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    lines.clear();
    sent_before_later.clear();
    script = {{"G1 X2", {c.before, "ok\r\n"}}};
    Run({"G1 X1", "G1 X2", "G1 X3"});
    // The answer to "G1 X2" came while it was the last line sent.
    EXPECT_EQ(sent_before_later, std::vector<std::size_t>{2});
    Lines expected = {"G1 X1", "G1 X2", "G1 X3"};
    for (const std::string& line : Closing()) expected.push_back(line);
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(Logged(log, "Processing cancelled"));
    EXPECT_EQ(com.UnansweredLines(), 0u);
  }
}

TEST_F(ScriptedController, ASecondOkAnswersNoLaterLine) {
  script = {{"G1 X2", {"ok\r\nok\r\n", ""}}, {"G1 X3", {"", "ok\r\n"}}};
  Run({"G1 X1", "G1 X2", "G1 X3", "G1 X4"});
  EXPECT_EQ(sent_before_later, std::vector<std::size_t>{3});
  EXPECT_EQ(lines.size(), 4u + Closing().size());
  EXPECT_EQ(com.UnansweredLines(), 0u);
}

TEST_F(ScriptedController, BannerInTheMiddleOfAJobStopsIt) {
  for (const std::string banner : {"Grbl 1.1h ['$' for help]", "Grbl 0.9j ['$' for help]"}) {
    SCOPED_TRACE(banner);
    log.Clear();
    lines.clear();
    script = {{"G1 X2", {"\r\n" + banner + "\r\n", ""}}};
    Run({"S50 M3", "G1 X2", "G1 X3"});
    EXPECT_EQ(lines, (Lines{"S50 M3", "G1 X2", "M5"}));
    EXPECT_EQ(log.ToVector(),
              (Lines{std::string(JobStreamer::kLaserOffWarning), "S50 M3", "G1 X2",
                     "ERROR: Controller was reset, job stopped", "Processing cancelled", "M5"}));
    EXPECT_FALSE(streamer.StreamActive);
  }
}

TEST_F(ScriptedController, ControllerThatReportsIdleWithoutAnsweringIsGivenUpOn) {
  // The line's answer is lost; from then on the controller reports Idle every few
  // milliseconds, unasked.
  script = {{"G1 X2", {"", ""}}};
  QTimer chatter;
  QObject::connect(&chatter, &QTimer::timeout,
                   [this] { device.Feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n"); });
  log.SetObserver([&] {
    if (log.Last() == "G1 X2") chatter.start(2);
  });
  const auto start = std::chrono::steady_clock::now();
  Run({"G1 X1", "G1 X2", "G1 X3"});
  const auto took = std::chrono::steady_clock::now() - start;
  chatter.stop();
  EXPECT_GE(took, std::chrono::milliseconds(ReplyWait::kIdleMs));
  EXPECT_LT(took, std::chrono::milliseconds(ReplyWait::kIdleMs + 1500));
  EXPECT_EQ(log.ToVector(), (Lines{std::string(JobStreamer::kLaserOffWarning), "G1 X1", "G1 X2",
                                   std::string(kNoReplyLine), "Processing cancelled", "M5"}));
  EXPECT_EQ(lines, (Lines{"G1 X1", "G1 X2", "M5"}));
}

TEST_F(ScriptedController, EmergencyStopEndsTheWaitOfTheStreamAtOnce) {
  // "G1 X2" is never answered; the stop comes from a handler nested in its wait.
  script = {{"G1 X2", {"", ""}}};
  QTimer::singleShot(50, [this] { streamer.EmergencyStop(); });
  const auto start = std::chrono::steady_clock::now();
  Run({"G1 X1", "G1 X2", "G1 X3"});
  // The stop waits for the controller's report and banner, not for its limits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50 + 1000));
  EXPECT_FALSE(streamer.StreamActive);
  EXPECT_EQ(lines, (Lines{"G1 X1", "G1 X2", "$X"}));
  EXPECT_FALSE(Logged(log, "Processing cancelled"));
  EXPECT_FALSE(Logged(log, kNoReplyLine));
}

}  // namespace
}  // namespace lumacut
