// What answers a streamed line, against a scripted controller on the in-memory device: only
// "ok", "error" and "ALARM" do; messages, blank lines, garbage, reports and a second "ok" are
// passed over, a start-up banner stops the job, and a controller that reports Idle without
// answering is given up on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "base/number_text.h"
#include "control/frame.h"
#include "control/job_stream.h"
#include "control/reply_wait.h"
#include "control/status_poll.h"
#include "control/streamed_line.h"
#include "control/work_area.h"
#include "link/grbl_com.h"
#include "test_support.h"
#include "tests/doubles/displays.h"
#include "tests/doubles/log_match.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;
using test::FarJob;

using test::LogHolds;
using test::NullDisplay;

// The streamer on an open, linked in-memory port, whose other end a test plays.
class StreamerOnMemoryPort : public ::testing::Test {
 protected:
  StreamerOnMemoryPort() {
    EXPECT_TRUE(com.PortOpen("ttyUSB0"));
    com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
  }

  // `lines` and the closing lines of "Run Gcode" after them.
  static Lines WithClosing(Lines lines = {}) {
    for (std::string_view line : JobStreamer::kClosingLines) lines.emplace_back(line);
    return lines;
  }

  std::unique_ptr<MemorySerialDevice> owned = std::make_unique<MemorySerialDevice>();
  MemorySerialDevice& device = *owned;
  LineList log;
  GrblCom com{log, std::move(owned)};
  NullDisplay display;
  StatusPoller poller{com, log, display};
  NullProgress progress;
  JobStreamer streamer{com, poller, log, progress};
};

// A controller that answers each line "ok" at once, unless the script says what to send for it:
// `now` at once, `later` after kLaterMs. It reports Idle and restarts at once.
class ScriptedController : public StreamerOnMemoryPort {
 protected:
  static constexpr int kLaterMs = 30;
  struct Reply {
    std::string now;
    std::string later;
  };

  ScriptedController() {
    device.SetResponder([this](std::string_view bytes) {
      if (bytes == "?") device.Feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
      if (bytes == "\x18") device.Feed("\r\nGrbl 1.1h ['$' for help]\r\n");
      if (bytes.empty() || bytes.back() != '\r') return;
      const std::string line(bytes.substr(0, bytes.size() - 1));
      lines.push_back(line);
      const auto scripted = script.find(line);
      if (scripted == script.end()) {
        Answer("ok\r\n");
        return;
      }
      const Reply reply = scripted->second;
      Answer(reply.now);
      if (reply.later.empty()) return;
      // The controller answers in order: what the lines after this one get waits behind it.
      held.emplace();
      QTimer::singleShot(kLaterMs, [this, reply] {
        sent_before_later.push_back(lines.size());
        // A reset forgets the lines it had not answered.
        const bool reset = reply.later.find("Grbl ") != std::string::npos;
        device.Feed(reply.later + (reset ? std::string() : *held));
        held.reset();
      });
    });
  }

  void Run(const LineList& job, StreamingMode mode = StreamingMode::kLineByLine) {
    JobStart start;
    start.streaming = mode;
    streamer.RunGcodeClick(job, 1, start);
  }

  void Answer(const std::string& text) {
    if (held)
      *held += text;
    else
      device.Feed(text);
  }

  Lines Closing() const { return WithClosing(); }

  std::map<std::string, Reply> script;
  Lines lines;
  // How many lines the controller had got when each `later` reply went out.
  std::vector<std::size_t> sent_before_later;
  std::optional<std::string> held;
};

// More lines than the controller's receive buffer holds at once.
LineList LongJob() {
  LineList job;
  for (int i = 1; i <= 40; ++i) job.Append("G1 X" + std::to_string(i) + " F3000");
  return job;
}

TEST_F(ScriptedController, BufferedStreamFillsTheBufferAndStopsSendingOnAFailure) {
  const std::string failed = "Line 3 failed: G1 X3 F3000";
  struct Case {
    const char* name;
    std::string answer;  // what the third line gets, a while after it went out
    Lines logged;        // after the last line sent
  } cases[] = {
      {"error",
       "error:20\r\n",
       {"ERROR:20", "error:20 means: Unsupported or invalid g-code command found in block.", failed,
        "ERROR state, communication fault", "Processing cancelled", "M5"}},
      {"alarm",
       "ALARM:1\r\n",
       {"ALARM:1",
        "ALARM:1 means: Hard limit triggered. Machine position is likely lost due to sudden and "
        "immediate halt. Re-homing is highly recommended.",
        failed, "ALARM state, reset machine and perform home cycle", "Processing cancelled", "M5"}},
      {"banner",
       "\r\nGrbl 1.1h ['$' for help]\r\n",
       {"ERROR: Controller was reset, job stopped", "Processing cancelled", "M5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    lines.clear();
    sent_before_later.clear();
    script = {{"G1 X3 F3000", {"", c.answer}}};
    Run(LongJob(), StreamingMode::kBuffered);
    ASSERT_EQ(sent_before_later.size(), 1u);
    const std::size_t sent = sent_before_later[0];
    // Lines 3 onwards were in flight: within the buffer, and the next one would not have fit.
    std::size_t in_flight = 0;
    for (std::size_t i = 2; i < sent; ++i) in_flight += lines[i].size() + 1;
    EXPECT_LE(in_flight, JobStreamer::kReceiveBufferBytes);
    EXPECT_GT(in_flight + std::string(LongJob().At(sent)).size() + 1,
              JobStreamer::kReceiveBufferBytes);
    // Nothing went out after the failure but the laser-off.
    EXPECT_EQ(lines.size(), sent + 1);
    EXPECT_EQ(lines.back(), "M5");
    Lines after;
    for (std::size_t i = 0; i < log.Count(); ++i)
      if (i > 0 && log.At(i - 1) == lines[sent - 1])
        after.assign(1, std::string(log.At(i)));
      else if (!after.empty())
        after.emplace_back(log.At(i));
    EXPECT_EQ(after, c.logged);
    EXPECT_EQ(com.UnansweredLines(), 0u);
    EXPECT_FALSE(streamer.StreamActive);
  }
}

TEST_F(ScriptedController, BufferedStreamEndsWhenTheLastLineIsAnsweredOrNeverIs) {
  // Every line answered, one of them late: all lines go out, in order, and nothing is left.
  script = {{"G1 X3 F3000", {"", "ok\r\n"}}};
  Run(LongJob(), StreamingMode::kBuffered);
  Lines expected = LongJob().ToVector();
  for (const std::string& line : Closing()) expected.push_back(line);
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(LogHolds(log, "Processing cancelled"));
  EXPECT_EQ(com.UnansweredLines(), 0u);
  EXPECT_EQ(streamer.LastReply, "OK");

  // An answer lost: the last line is never answered, and the idle controller is given up on.
  lines.clear();
  log.Clear();
  script = {{"G1 X2", {"", ""}}};
  QTimer chatter;
  QObject::connect(&chatter, &QTimer::timeout,
                   [this] { device.Feed("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n"); });
  chatter.start(20);
  const auto start = std::chrono::steady_clock::now();
  Run({"G1 X1", "G1 X2", "G1 X3"}, StreamingMode::kBuffered);
  chatter.stop();
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(ReplyWait::kIdleMs));
  const Lines logged = log.ToVector();
  ASSERT_GE(logged.size(), 3u);
  EXPECT_EQ(Lines(logged.end() - 3, logged.end()),
            (Lines{std::string(kNoReplyLine), "Processing cancelled", "M5"}));
  EXPECT_EQ(lines.back(), "M5");
  EXPECT_EQ(com.UnansweredLines(), 0u);
}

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
    EXPECT_FALSE(LogHolds(log, "Processing cancelled"));
    EXPECT_EQ(com.UnansweredLines(), 0u);
  }
}

TEST_F(ScriptedController, ASecondOkAnswersNoLaterLine) {
  script = {{"G1 X2", {"ok\r\nok\r\n", ""}}, {"G1 X3", {"", "ok\r\n"}}};
  Run({"G1 X1", "G1 X2", "G1 X3", "G1 X4"});
  EXPECT_EQ(sent_before_later, std::vector<std::size_t>{3});
  EXPECT_EQ(lines.size(), 4u + Closing().size());
  EXPECT_EQ(com.UnansweredLines(), 0u);
  EXPECT_TRUE(LogHolds(log, std::string(GrblCom::kExtraAnswerWarning) + "ok"));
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
  EXPECT_FALSE(LogHolds(log, "Processing cancelled"));
  EXPECT_FALSE(LogHolds(log, kNoReplyLine));

  // Buffered: the lines in flight are left to the reset.
  lines.clear();
  log.Clear();
  QTimer::singleShot(50, [this] { streamer.EmergencyStop(); });
  const auto buffered_start = std::chrono::steady_clock::now();
  Run({"G1 X1", "G1 X2", "G1 X3"}, StreamingMode::kBuffered);
  EXPECT_LT(std::chrono::steady_clock::now() - buffered_start,
            std::chrono::milliseconds(50 + 1000));
  EXPECT_FALSE(streamer.StreamActive);
  EXPECT_EQ(lines.back(), "$X");
  EXPECT_FALSE(LogHolds(log, "Processing cancelled"));
  EXPECT_FALSE(LogHolds(log, kNoReplyLine));
}

TEST_F(ScriptedController, AJobThatEndsEarlyTellsWhereToCarryOn) {
  const LineList job = {"G1 X1 F100", "G1 X2", "G1 X3", "G1 X4"};
  const Reply refused{"error:20\r\n", ""};
  struct Case {
    const char* name;
    std::function<void()> run;
    std::map<std::string, Reply> script;
    std::string stop;  // the first line not done, as the window logs it; empty: none
  } cases[] = {
      {"line by line",
       [&] { Run(job); },
       {{"G1 X3", refused}},
       "Stopped at line 3 of 4 (the first line not done)"},
      {"buffered: the lines after the failed one were in flight",
       [&] { Run(job, StreamingMode::kBuffered); },
       {{"G1 X3", refused}},
       "Stopped at line 3 of 4 (the first line not done)"},
      {"the emergency stop while a line waits",
       [&] {
         QTimer::singleShot(50, [this] { streamer.EmergencyStop(); });
         Run(job);
       },
       {{"G1 X2", {"", ""}}},
       // Line 1 was answered, but the stop's reports put the head at X0, where line 1 begins:
       // the planned move was thrown away unburnt.
       "Stopped at line 1 of 4 (the first line not done)"},
      {"the second pass",
       [&] {
         log.SetObserver([&] {
           if (log.Last() == "G1 X4") script = {{"G1 X2", refused}};
         });
         streamer.RunGcodeClick(job, 2);
         log.SetObserver(nullptr);
       },
       {},
       "Stopped at line 2 of 4 in pass 2 of 2 (the first line not done)"},
      {"run from a line",
       [&] { streamer.RunFromLineClick(job, 1); },
       {{"G1 X3", refused}},
       "Stopped at line 3 of 4 (the first line not done)"},
      {"run from a line, refused in the preamble",
       [&] { streamer.RunFromLineClick(job, 2); },
       {{"G0 X2.000", refused}},
       "Stopped at line 3 of 4 (the first line not done)"},
      {"refused in the closing lines: the job was done",
       [&] { Run(job); },
       {{"G0 X0 Y0", refused}},
       ""},
      {"done", [&] { Run(job); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = c.script;
    c.run();
    const std::optional<JobStreamer::JobStop> stop = streamer.TakeJobStop();
    EXPECT_EQ(stop ? JobStreamer::JobStopText(*stop) : "", c.stop);
    // Taken once.
    EXPECT_EQ(streamer.TakeJobStop(), std::nullopt);
  }
  // "Run from this line" says where it starts.
  EXPECT_TRUE(LogHolds(log, "Running from line 2 of 4"));
}

TEST(WorkZeroShift, MovedOnXOrYBeyondTheToleranceOnly) {
  using Stop = JobStreamer::JobStop;
  const AxisPosition zero_at{12.5, 3, -1};
  struct Case {
    const char* name;
    std::optional<Stop> stop;
    AxisPosition now;
    std::optional<AxisPosition> shift;
  } cases[] = {
      {"no stop noted", std::nullopt, {0, 0, 0}, std::nullopt},
      {"no report while the job ran", Stop{3, 10, 1, 1, std::nullopt}, {0, 0, 0}, std::nullopt},
      {"the same offset", Stop{3, 10, 1, 1, zero_at}, zero_at, std::nullopt},
      {"a reset forgot the zero",
       Stop{3, 10, 1, 1, zero_at},
       {0, 0, -1},
       AxisPosition{-12.5, -3, 0}},
      {"moved on X only", Stop{3, 10, 1, 1, zero_at}, {12.511, 3, -1}, AxisPosition{0.011, 0, 0}},
      {"moved on Y only", Stop{3, 10, 1, 1, zero_at}, {12.5, 2.98, -1}, AxisPosition{0, -0.02, 0}},
      {"within the tolerance", Stop{3, 10, 1, 1, zero_at}, {12.51, 2.99, -1}, std::nullopt},
      {"Z is no part of it", Stop{3, 10, 1, 1, zero_at}, {12.5, 3, 4}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AxisPosition> shift = JobStreamer::WorkZeroShift(c.stop, c.now);
    ASSERT_EQ(shift.has_value(), c.shift.has_value());
    if (!shift) continue;
    EXPECT_NEAR(shift->x, c.shift->x, 1e-9);
    EXPECT_NEAR(shift->y, c.shift->y, 1e-9);
  }
  EXPECT_EQ(JobStreamer::WorkZeroMovedQuestion({12.5, -3, 0}, 1233),
            "The work zero has moved by X 12.500 Y -3.000 mm since the job stopped (a reset of the "
            "controller, such as \"Emergency Stop\", forgets the zero set with \"Zero XY\"). Move "
            "the head to the job's zero and press \"Zero XY\" before you carry on. Run from line "
            "1234 anyway?");
}

TEST_F(ScriptedController, JobStartWarnsOfALaserSwitchedOffAndOfAControllerNotInLaserMode) {
  const std::string off(JobStreamer::kLaserOffWarning);
  const std::string no_laser_mode(JobStreamer::kNoLaserModeWarning);
  auto warnings_of = [&](const JobStart& start, const std::function<void()>& before = {}) {
    log.Clear();
    if (before) before();
    streamer.RunGcodeClick({"G1 X1"}, 1, start);
    Lines warnings;
    for (const std::string& line : log.ToVector())
      if (line.rfind("WARNING", 0) == 0) warnings.push_back(line);
    return warnings;
  };
  JobStart own_line;
  JobStart laser_mode;
  laser_mode.form = GcodeForm::kLaserMode;
  laser_mode.controller_laser_mode = false;
  JobStart laser_mode_on = laser_mode;
  laser_mode_on.controller_laser_mode = true;
  const auto laser_on = [&] { streamer.NoteLaserLine("S5 M3"); };
  const auto reconnect = [&] {
    com.PortClose();
    ASSERT_TRUE(com.PortOpen("ttyUSB0"));
    com.LinkOpen = true;
  };
  struct Case {
    const char* name;
    JobStart start;
    std::function<void()> before;
    Lines warnings;
  } cases[] = {
      {"nothing since connecting", own_line, {}, {off}},
      {"LaserON", own_line, laser_on, {}},
      {"LaserON then a job's end", own_line, {}, {off}},
      {"LaserON then LaserOFF", own_line, [&] { laser_on(), streamer.NoteLaserLine("M5"); }, {off}},
      {"M4 in a line", own_line, [&] { streamer.NoteLaserLine("G1 X2 M4 S10"); }, {}},
      {"M30 is no laser line", own_line, [&] { laser_on(), streamer.NoteLaserLine("M30"); }, {}},
      {"LaserON, then connected again", own_line, [&] { laser_on(), reconnect(); }, {off}},
      {"laser mode, $32=0", laser_mode, {}, {no_laser_mode}},
      {"laser mode, $32=0 again", laser_mode, {}, {}},
      {"laser mode, $32=0 after connecting again", laser_mode, reconnect, {no_laser_mode}},
      {"laser mode, $32=1", laser_mode_on, reconnect, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(warnings_of(c.start, c.before), c.warnings);
  }
}

TEST(LineForController, CommentsAndRealtimeBytesAreRemoved) {
  struct Case {
    std::string line;
    std::string sent;
    bool clean;  // no real-time byte was dropped
  } cases[] = {
      {"G1 X1 Y2 F3000", "G1 X1 Y2 F3000", true},
      {"S50", "S50", true},
      {"G1 X1 (stop!)", "G1 X1", true},
      {"G1 (a) X1 (b?) Y2", "G1  X1  Y2", true},
      {"G1 X1 ; go ~ now!", "G1 X1", true},
      {"G1 X1 (open comment ? ~", "G1 X1", true},
      {"G1 X1?", "G1 X1", false},
      {"G1 !X1~", "G1 X1", false},
      {std::string("G1 X1\x18"), "G1 X1", false},
      {"G1 X1 \xc2\xb0", "G1 X1 ", false},
      {"; only a comment", "", true},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(LineForController(c.line, out), c.clean) << c.line;
    EXPECT_EQ(out, c.sent) << c.line;
  }
}

TEST_F(ScriptedController, RealtimeBytesInAJobLineAreDroppedAndLoggedOnce) {
  Run({"G1 X1 (stop!)", "G1 X2?", "G1 X3!"});
  const Lines expected = {"G1 X1", "G1 X2", "G1 X3"};
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), expected);
  const Lines logged = log.ToVector();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), JobStreamer::kRealtimeDroppedWarning), 1);
  EXPECT_EQ(device.WrittenBytes().find_first_of("!~"), std::string::npos);
}

// A controller that takes its time, as one whose planner is full: it answers the lines it got
// in order, one every kPaceMs, so that lines wait unanswered in its receive buffer. It notes the
// bytes unanswered when each line arrived, and answers twice the lines whose numbers (0-based,
// in arrival order) `doubled` holds.
class PacedController : public StreamerOnMemoryPort {
 protected:
  static constexpr int kPaceMs = 1;
  struct Arrival {
    std::string line;
    std::size_t unanswered_bytes;  // before it
  };

  PacedController() {
    device.SetResponder([this](std::string_view bytes) {
      if (bytes == "?") device.Feed("<Run|MPos:0.000,0.000,0.000|FS:500,0>\r\n");
      if (bytes.empty() || bytes.back() != '\r') return;
      std::size_t unanswered = 0;
      for (const std::size_t line : waiting) unanswered += arrivals[line].line.size() + 1;
      arrivals.push_back({std::string(bytes.substr(0, bytes.size() - 1)), unanswered});
      waiting.push_back(arrivals.size() - 1);
      if (!pace.isActive()) pace.start();
    });
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(kPaceMs);
    QObject::connect(&pace, &QTimer::timeout, [this] {
      if (waiting.empty()) return pace.stop();
      const std::size_t line = waiting.front();
      waiting.pop_front();
      device.Feed(doubled.count(line) ? "ok\r\nok\r\n" : "ok\r\n");
    });
  }

  void Run(const LineList& job, StreamingMode mode) {
    arrivals.clear();
    log.Clear();
    JobStart start;
    start.streaming = mode;
    streamer.RunGcodeClick(job, 1, start);
  }

  // What arrived, in order.
  Lines Arrived() const {
    Lines lines;
    for (const Arrival& arrival : arrivals) lines.push_back(arrival.line);
    return lines;
  }

  std::size_t MostUnanswered() const {
    std::size_t most = 0;
    for (const Arrival& arrival : arrivals) most = std::max(most, arrival.unanswered_bytes);
    return most;
  }

  QTimer pace;
  std::vector<Arrival> arrivals;
  std::deque<std::size_t> waiting;
  std::set<std::size_t> doubled;
};

// `count` moves, each line 14 bytes with its line end: "G1 X10.01 F600" onwards.
LineList Moves(int count, int from = 1) {
  LineList job;
  for (int i = from; i < from + count; ++i)
    job.Append("G1 X" + FormatDot2(10 + i * 0.01) + " F600");
  return job;
}

TEST(WritesEeprom, TheFirmwaresEepromWritesAndNothingElse) {
  struct Case {
    const char* line;
    bool writes;
  } cases[] = {
      {"G10 L20 P1 X0 Y0", true},
      {"G10 L2 P1 X5", true},
      {"g10l20p0x0", true},
      {"G90 G10 L20 P0 X0 Y0", true},
      {"G28.1", true},
      {"G30.1", true},
      {"$N0=G21", true},
      {"$N1=", true},
      {"$RST=$", true},
      {"$RST=*", true},
      {"$110=1000", true},
      {"$32=1", true},
      {"$I=laser", true},
      {"G28", false},
      {"G30 X0", false},
      {"G10 P1 X0", false},
      {"G1 X10 L2", false},
      {"G54", false},
      {"$J=G91 X1 F100", false},
      {"$$", false},
      {"$N", false},
      {"$I", false},
      {"$H", false},
      {"G1 X1 (G28.1)", false},
      {"G1 X1 ; $1=5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WritesEeprom(c.line), c.writes) << c.line;
}

TEST_F(PacedController, AnEepromWriteGoesAloneInABufferedStream) {
  for (const std::string write :
       {"G10 L20 P1 X0 Y0", "G28.1", "G30.1", "$N0=G21", "$110=1000", "(zero) G10 L2 P1 X5"}) {
    SCOPED_TRACE(write);
    Lines expected = Moves(20).ToVector();
    expected.push_back(write);
    for (const std::string& line : Moves(20, 21).ToVector()) expected.push_back(line);
    LineList job;
    for (const std::string& line : expected) job.Append(line);
    Run(job, StreamingMode::kBuffered);
    LineForController(write, expected[20]);
    ASSERT_EQ(Arrived(), WithClosing(expected));
    // The stream kept the controller's buffer full, but the write found it empty, and the next
    // line went only once the write was answered.
    EXPECT_GT(arrivals[19].unanswered_bytes, 0u);
    EXPECT_EQ(arrivals[20].unanswered_bytes, 0u);
    EXPECT_EQ(arrivals[21].unanswered_bytes, 0u);
    EXPECT_GT(arrivals[25].unanswered_bytes, 0u);
    EXPECT_LE(MostUnanswered(), JobStreamer::kReceiveBufferBytes);
    EXPECT_FALSE(LogHolds(log, "Processing cancelled"));
  }
}

TEST_F(PacedController, AnAnswerWithNoLineUnansweredCountsForNone) {
  const std::string write = "G10 L20 P1 X0 Y0";
  LineList job = Moves(10);
  job.Append(write);
  for (const std::string& line : Moves(10, 11).ToVector()) job.Append(line);
  const std::size_t last = job.Count() + std::size(JobStreamer::kClosingLines) - 1;
  struct Case {
    const char* name;
    StreamingMode mode;
    std::size_t doubled;  // the line answered twice
  } cases[] = {
      {"line by line: a move", StreamingMode::kLineByLine, 3},
      {"line by line: the last line", StreamingMode::kLineByLine, last},
      {"buffered: the EEPROM write, sent alone", StreamingMode::kBuffered, 10},
      {"buffered: the last line", StreamingMode::kBuffered, last},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubled = {c.doubled};
    Run(job, c.mode);
    EXPECT_EQ(Arrived(), WithClosing(job.ToVector()));
    // Line by line, every line found the controller done with the one before; buffered, its
    // buffer never held more than it can.
    EXPECT_LE(MostUnanswered(),
              c.mode == StreamingMode::kLineByLine ? 0u : JobStreamer::kReceiveBufferBytes);
    const Lines logged = log.ToVector();
    EXPECT_EQ(
        std::count(logged.begin(), logged.end(), std::string(GrblCom::kExtraAnswerWarning) + "ok"),
        1);
    EXPECT_FALSE(LogHolds(log, "Processing cancelled"));
    EXPECT_EQ(com.UnansweredLines(), 0u);
    EXPECT_FALSE(com.HasUnclaimedLine());
  }
}

// A 1 ms timer: the longest it waited is the longest the window's thread was held up. `tick`
// runs on every timeout.
class Probe {
 public:
  explicit Probe(std::function<void()> tick = {}) : tick_(std::move(tick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Mark();
      if (tick_) tick_();
    });
    clock_.start();
    timer_.start();
  }
  double LongestGapMs() {
    Mark();
    return static_cast<double>(longest_) / 1e6;
  }

 private:
  void Mark() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }

  std::function<void()> tick_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

// "Run Gcode" and "Frame" of a page that leaves the work area, with its extent kept beside the
// window; the operator answers No.
class PageCheck : public ScriptedController {
 protected:
  PageCheck() {
    streamer.SetPageExtent(&extent);
    streamer.SetWorkAreaQuestion([this](const std::string& text) {
      asked.push_back(text);
      return false;
    });
  }

  static std::string Question(double far_x, std::string_view verb) {
    return LeavesWorkAreaQuestion(JobBounds{-5, 0, far_x, 50}, WorkArea(), verb);
  }
  std::size_t Refused() const {
    const Lines all = log.ToVector();
    return static_cast<std::size_t>(
        std::count(all.begin(), all.end(), JobStreamer::kSendActiveWarning));
  }

  LineList page;
  PageExtent extent{page};
  Lines asked;
};

TEST_F(PageCheck, RunOfAMillionLinesWaitsForTheWalkWithoutHoldingUpTheWindow) {
  page.ReplaceWith(FarJob(160.2, 1'000'000));
  bool waited = false;
  {
    Probe probe([&] { waited = waited || extent.Waiting(); });
    streamer.RunGcodeClick(page, 1);
    EXPECT_LT(probe.LongestGapMs(), 100);
  }
  EXPECT_TRUE(waited);
  EXPECT_EQ(asked, Lines{Question(160.2, "Run")});
  EXPECT_TRUE(lines.empty());

  // The walk is kept: the next click asks at once.
  waited = false;
  {
    Probe probe([&] { waited = waited || extent.Waiting(); });
    FrameClick(com, streamer, log, page, 0, 0, 1000, GcodeForm::kPowerOwnLine);
  }
  EXPECT_FALSE(waited);
  EXPECT_EQ(asked.back(), Question(160.2, "Frame"));

  // After an edit of the page the question is about the page as it stands.
  page.Append("G0 X300 Y0");
  streamer.RunGcodeClick(page, 1);
  EXPECT_EQ(asked.back(), Question(300, "Run"));
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(PageCheck, RunFromALineOfAMillionLinesFollowsThePageWithoutHoldingUpTheWindow) {
  LineList job;  // inside the work area: nothing to ask
  for (int i = 0; i < 1'000'000; ++i) job.Append(i % 2 ? "G1 X20 Y10 F500 S50" : "G0 X10 Y10 F800");
  page.ReplaceWith(std::move(job));
  bool clicked_meanwhile = false;
  {
    Probe probe([&] {
      if (clicked_meanwhile || !streamer.FollowingToLine()) return;
      clicked_meanwhile = true;
      streamer.RunGcodeClick(page, 1);
    });
    streamer.RunFromLineClick(page, page.Count() - 1);
    EXPECT_LT(probe.LongestGapMs(), 100);
  }
  // The second click was refused; the first one went once the follow had done.
  EXPECT_TRUE(clicked_meanwhile);
  EXPECT_EQ(Refused(), 1u);
  Lines expected = {"M5", "G21", "G90", "F800", "S50", "G0 X10.000 Y10.000", "G1 X20 Y10 F500 S50"};
  for (const std::string& line : Closing()) expected.push_back(line);
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(asked.empty());
}

TEST_F(PageCheck, WhatTheWindowDoesWhileACheckWaits) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    Lines asked;
    std::size_t refused;  // "Send is active" lines
    Lines sent;
  } cases[] = {
      {"a second Run", [&] { streamer.RunGcodeClick(page, 1); }, {Question(160.2, "Run")}, 1, {}},
      {"a Frame",
       [&] { FrameClick(com, streamer, log, page, 0, 0, 1000, GcodeForm::kPowerOwnLine); },
       {Question(160.2, "Run")},
       1,
       {}},
      // The stop ends the check's wait: nothing is asked, nothing goes.
      {"the emergency stop", [&] { streamer.EmergencyStop(); }, {}, 0, {"$X"}},
  };
  for (const Case& c : cases) {
    // A fresh page each time: its walk has not begun when Run is pressed.
    page.ReplaceWith(FarJob(160.2, 4 * PageExtent::kWalkOnTheSpotLines));
    asked.clear();
    lines.clear();
    log.Clear();
    bool done = false;
    Probe probe([&] {
      if (done || !extent.Waiting()) return;
      done = true;
      c.meanwhile();
    });
    streamer.RunGcodeClick(page, 1);
    EXPECT_TRUE(done) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(Refused(), c.refused) << c.name;
    EXPECT_EQ(lines, c.sent) << c.name;
  }
}

}  // namespace
}  // namespace lumacut
