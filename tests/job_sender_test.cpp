// The sender on its own, against a controller the test plays on the in-memory link: what it
// sends before any answer, what each answer lets go, and how the answers that end a job, the
// emergency stop and the link's end finish it. Nothing waits inside the sender: the test feeds
// an answer and lets the event loop run.
#include "control/job_sender.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <string>
#include <vector>

#include "tests/doubles/memory_link.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

// A line of `bytes` bytes as the controller receives it, its carriage return included.
std::string Line(std::size_t bytes, char fill = '1') {
  return "G1X" + std::string(bytes - 4, fill);
}

struct SenderRig {
  explicit SenderRig(const Lines& lines, StreamingMode mode) {
    link.com.MachineLinked = link.com.PumpMessages = true;
    for (const std::string& line : lines) queue.Append(line);
    JobSender::Hooks hooks;
    hooks.answered = [this](std::size_t done, std::size_t) { answered.push_back(done); };
    sender = std::make_unique<JobSender>(link.com, link.log, queue, queue.Count(), mode,
                                         std::move(hooks), last_reply);
    sender->Start([this] { ++ends; });
  }
  // The lines written so far, without their carriage returns.
  Lines Sent() const {
    Lines lines;
    std::string line;
    for (char c : link.device.WrittenBytes()) {
      if (c != '\r') {
        line.push_back(c);
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }
  // Feeds `reply` and lets the events it causes run.
  void Answer(const std::string& reply) {
    link.device.Feed(reply + "\r\n");
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  }
  test::MemoryLink link;
  LineList queue;
  std::string last_reply;
  std::unique_ptr<JobSender> sender;
  std::vector<std::size_t> answered;
  int ends = 0;
};

TEST(JobSender, EachAnswerLetsGoWhatTheWindowThenHolds) {
  // 60 + 60 bytes fit in the receive buffer's 127, a third line of 60 does not; a line of 128
  // goes only with nothing in flight, and nothing goes with it; a comment line is passed over.
  const Lines job = {Line(60, '1'), Line(60, '2'),  Line(60, '3'),
                     "(a comment)", Line(128, '4'), Line(10, '5')};
  struct Case {
    StreamingMode mode;
    std::vector<std::size_t> sent_after_each_answer;  // lines written: at the start, then per "ok"
  };
  const Case cases[] = {
      {StreamingMode::kBuffered, {2, 3, 3, 4, 5}},
      {StreamingMode::kLineByLine, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SenderRig rig(job, c.mode);
    const Lines expected = {job[0], job[1], job[2], job[4], job[5]};
    for (std::size_t answer = 0; answer < c.sent_after_each_answer.size(); ++answer) {
      const Lines sent = rig.Sent();
      ASSERT_EQ(sent.size(), c.sent_after_each_answer[answer]) << "after answer " << answer;
      EXPECT_TRUE(std::equal(sent.begin(), sent.end(), expected.begin()));
      EXPECT_EQ(rig.ends, 0);
      rig.Answer("ok");
    }
    EXPECT_EQ(rig.ends, 1);
    EXPECT_TRUE(rig.sender->Ended());
    EXPECT_TRUE(rig.sender->Outcome().finished);
    EXPECT_EQ(rig.sender->Outcome().not_done, job.size());
    // The lines answered, as queue indices of the first line not answered: the comment counts
    // as done once the line after it goes.
    EXPECT_EQ(rig.answered, (std::vector<std::size_t>{1, 2, 3, 5, 6}));
    EXPECT_EQ(rig.link.com.UnansweredLines(), 0u);
    // Every line was logged as it went.
    EXPECT_EQ(rig.link.log.ToVector(), expected);
  }
}

TEST(JobSender, AnEepromWriteGoesAloneAndWaitsForItsAnswer) {
  SenderRig rig({"G1 X1", "$110=500", "G1 X2", "G1 X3"}, StreamingMode::kBuffered);
  EXPECT_EQ(rig.Sent(), (Lines{"G1 X1"}));
  rig.Answer("ok");
  EXPECT_EQ(rig.Sent(), (Lines{"G1 X1", "$110=500"}));
  rig.Answer("ok");
  EXPECT_EQ(rig.Sent(), (Lines{"G1 X1", "$110=500", "G1 X2", "G1 X3"}));
}

TEST(JobSender, WhatEndsAJobEndsItFromTheEventThatSaysSo) {
  const Lines job = {Line(20, '1'), Line(20, '2'), Line(20, '3'), Line(20, '4')};
  enum class Event { kError, kAlarm, kStop, kLinkCloses, kBanner };
  struct Case {
    const char* name;
    Event event;
    bool stopped;
    Lines log_after_lines;  // as each line starts
  };
  const Case cases[] = {
      {"error",
       Event::kError,
       false,
       {"ERROR:20", "error:20 means: ", "Line 2 failed: " + job[1],
        "ERROR state, communication fault", "Processing cancelled"}},
      {"alarm",
       Event::kAlarm,
       false,
       {"ALARM:1", "ALARM:1 means: ", "Line 2 failed: " + job[1],
        "ALARM state, reset machine and perform home cycle", "Processing cancelled"}},
      {"emergency stop", Event::kStop, true, {}},
      {"link closes", Event::kLinkCloses, false, {"Processing cancelled"}},
      {"reset",
       Event::kBanner,
       false,
       {std::string(JobSender::kResetLine), "Processing cancelled"}},
  };
  for (const Case& c : cases) {
    SenderRig rig(job, StreamingMode::kBuffered);
    ASSERT_EQ(rig.Sent().size(), 4u) << c.name;
    rig.Answer("ok");
    switch (c.event) {
      case Event::kError:
        rig.Answer("error:20");
        break;
      case Event::kAlarm:
        rig.Answer("ALARM:1");
        break;
      case Event::kStop:
        rig.link.com.EndWaits();
        break;
      case Event::kLinkCloses:
        rig.link.com.PortClose();
        break;
      case Event::kBanner:
        rig.Answer("Grbl 1.1h ['$' for help]");
        break;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.ends == 1; }, 2000)) << c.name;
    const JobSender::End& end = rig.sender->Outcome();
    EXPECT_FALSE(end.finished) << c.name;
    EXPECT_EQ(end.stopped, c.stopped) << c.name;
    EXPECT_EQ(end.not_done, 1u) << c.name;
    EXPECT_EQ(end.alarmed, c.event == Event::kAlarm) << c.name;
    // The lines after the one that ended the job stay in flight for the steps after it.
    EXPECT_EQ(rig.sender->LinesInFlight().Lines(), 2u) << c.name;
    Lines log = rig.link.log.ToVector();
    log.erase(log.begin(), log.begin() + 4);
    ASSERT_EQ(log.size(), c.log_after_lines.size()) << c.name;
    for (std::size_t i = 0; i < log.size(); ++i)
      EXPECT_TRUE(log[i].starts_with(c.log_after_lines[i])) << c.name << ": " << log[i];
    EXPECT_EQ(rig.Sent().size(), 4u) << c.name;
  }
}

}  // namespace
}  // namespace lumacut
