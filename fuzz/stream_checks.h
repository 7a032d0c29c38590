#pragma once
// The streamer against a controller whose replies are the fuzzer's bytes. The input is cut at
// each 0x1F into pieces; one piece goes to the program each time its event loop turns while a
// job runs, so lines arrive whole, in pieces or run together, between and during the waits.
// Once the pieces are used up the controller answers every line "ok", so each input ends
// quickly. What the controller sent decides, by the protocol's rules, which lines it answered;
// the checks hold for every input:
//   - each job line goes out at most once, and in order;
//   - no job line goes out while an earlier one is unanswered (line by line);
//   - a job that ran to its end left no line unanswered;
//   - the last line of every job is "M5": the laser is off at every end.

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "control/job_stream.h"
#include "control/status_poll.h"
#include "link/controller_state.h"
#include "link/grbl_com.h"
#include "tests/doubles/displays.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut::fuzz {

namespace stream {

// The controller's side: what it was sent, and which of those lines it has answered.
class FuzzedController {
 public:
  explicit FuzzedController(std::string_view input) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t cut = input.find('\x1f', start);
      pieces_.emplace_back(input.substr(start, cut - start));
      if (cut == std::string_view::npos) break;
      start = cut + 1;
    }
  }

  // A line the program wrote; `wrong` gets the first broken rule.
  void Received(std::string_view bytes, std::string& wrong) {
    for (char c : bytes) {
      if (c != '\r') {
        if (c != '?' && c != '!' && c != '~' && c != '\x18') partial_ += c;
        continue;
      }
      if (unanswered_ > 0 && wrong.empty())
        wrong = "\"" + partial_ + "\" went out with a line unanswered";
      lines_.push_back(partial_);
      partial_.clear();
      ++unanswered_;
    }
  }

  // The next piece, or an "ok" for every line not answered once the pieces are used up.
  std::string NextBytes() {
    std::string bytes;
    if (next_ < pieces_.size()) {
      bytes = pieces_[next_++];
    } else {
      for (int i = 0; i < unanswered_; ++i) bytes += "ok\r\n";
    }
    Account(bytes);
    return bytes;
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  int Unanswered() const { return unanswered_; }

 private:
  // Splits what goes out into lines as the wire does, and counts the answers among them.
  void Account(std::string_view bytes) {
    for (char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte != 10) {
        if (byte >= 32 && out_line_.size() < 512) out_line_ += c;
        continue;
      }
      const ReplyKind kind = ClassifyLine(out_line_);
      if ((kind == ReplyKind::kAnswer || kind == ReplyKind::kAlarm) && unanswered_ > 0)
        --unanswered_;
      // A reset: the controller forgets what it had not answered.
      if (kind == ReplyKind::kBanner) unanswered_ = 0;
      out_line_.clear();
    }
  }

  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  std::string partial_;
  std::string out_line_;
  std::vector<std::string> lines_;
  int unanswered_ = 0;
};

}  // namespace stream

inline std::string CheckStreamReplies(std::string_view input) {
  // A line past the reader's longest is judged by its end; the controller's count stays simple.
  for (std::size_t run = 0, i = 0; i < input.size(); ++i) {
    run = input[i] == '\n' ? 0 : run + 1;
    if (run > 500) return {};
  }
  LineList log;
  auto owned = std::make_unique<MemorySerialDevice>();
  MemorySerialDevice& device = *owned;
  GrblCom com(log, std::move(owned));
  if (!com.PortOpen("fuzz")) return "the memory port does not open";
  com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
  test::NullDisplay display;
  StatusPoller poller(com, log, display);
  NullProgress progress;
  JobStreamer streamer(com, poller, log, progress);

  stream::FuzzedController controller(input);
  std::string wrong;
  bool started = false;
  device.SetResponder([&](std::string_view bytes) {
    controller.Received(bytes, wrong);
    started = true;
  });
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (started && com.LinkOpen) device.Feed(controller.NextBytes());
  });
  feeder.start(0);

  // Comments in every place: the controller gets each line without them, and nothing of a line
  // that holds only comments.
  const LineList job = {"S50 M3 (on)",       "(outline) G1 X1 F500", "G1 (a)(b) X2",
                        "(comment)",         "G1 X3 ; edge",         "; only",
                        "G0 X0 Y0 (unclosed"};
  std::vector<std::string> expected = {"S50 M3", "G1 X1 F500", "G1  X2", "G1 X3", "G0 X0 Y0"};
  for (std::string_view line : JobStreamer::kClosingLines) expected.emplace_back(line);
  streamer.RunGcodeClick(job, 1);
  feeder.stop();
  poller.TimerStatus.stop();
  if (!wrong.empty()) return wrong;

  const std::vector<std::string>& sent = controller.Lines();
  bool cancelled = false;
  for (std::size_t i = 0; i < log.Count(); ++i) cancelled |= log.At(i) == "Processing cancelled";
  // The job's lines in order, each once; after a cancelled job one "M5" more.
  std::size_t job_lines = sent.size();
  if (cancelled) {
    if (sent.empty() || sent.back() != "M5") return "a cancelled job did not end with M5";
    --job_lines;
  }
  if (job_lines > expected.size()) return "more lines went out than the job holds";
  for (std::size_t i = 0; i < job_lines; ++i)
    if (sent[i] != expected[i]) return "\"" + sent[i] + "\" went out in place of " + expected[i];
  if (!cancelled) {
    if (job_lines != expected.size()) return "a job that was not cancelled stopped early";
    if (controller.Unanswered() != 0) return "the job was done with a line unanswered";
  }
  if (streamer.StreamActive) return "the stream is still active";
  return {};
}

}  // namespace lumacut::fuzz
