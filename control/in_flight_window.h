#pragma once
// The lines a stream has sent that the controller has not answered yet, oldest first, and the
// two rules for when the next line may go: line by line (each line waits for the answer to the
// one before) and character counting (lines go while their bytes fit in the controller's receive
// buffer). The streamer and the time estimate keep their lines in flight in this one class, so
// that the estimate sends the controller what the stream will, when the stream will.
//
// The link counts unanswered lines too (GrblCom::UnansweredLines): that count is the reader's,
// for every line anybody sent, and tells which line an answer belongs to. This one is the
// stream's own, with the bytes of each line, and tells whether the stream may send.

#include <cstddef>
#include <deque>
#include <string_view>
#include <utility>

#include "base/job_options.h"
#include "control/streamed_line.h"

namespace lumacut {

// What a line in flight takes: its bytes as written (line end included), and whether it goes
// alone (it writes the controller's EEPROM, which can lose the bytes that come meanwhile).
struct LineRoom {
  std::size_t bytes = 0;
  bool alone = false;
};

// The room `command` (as written, line end included) takes in flight.
LineRoom RoomOf(std::string_view command);

// The sums over the lines in flight that the rules look at.
struct InFlightSums {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  bool alone = false;  // the line in flight goes alone
};

// Line by line: nothing goes while a line waits for its answer.
struct LineByLinePolicy {
  static bool MayLookAhead(const InFlightSums& in_flight) { return in_flight.lines == 0; }
  static bool Fits(const InFlightSums& in_flight, const LineRoom&) { return in_flight.lines == 0; }
};

// Character counting: lines go while the bytes in flight fit in kReceiveBufferRoom. A line too
// long for it goes once nothing else is in flight; a line that goes alone goes only then, and
// nothing goes after it until it is answered.
struct CharacterCountingPolicy {
  static bool MayLookAhead(const InFlightSums& in_flight) { return !in_flight.alone; }
  static bool Fits(const InFlightSums& in_flight, const LineRoom& line) {
    if (in_flight.lines == 0) return true;
    return !in_flight.alone && !line.alone && in_flight.bytes + line.bytes <= kReceiveBufferRoom;
  }
};

// The lines in flight, each with what its sender keeps of it (`Line`).
template <typename Line>
class InFlightWindow {
 public:
  explicit InFlightWindow(StreamingMode mode) : mode_(mode) {}

  StreamingMode Mode() const { return mode_; }
  // Whether the stream may go on to its next line before the oldest in flight is answered (it
  // may find the line is not sent at all, a comment, and look at the one after).
  bool MayLookAhead() const {
    return mode_ == StreamingMode::kBuffered ? CharacterCountingPolicy::MayLookAhead(sums_)
                                             : LineByLinePolicy::MayLookAhead(sums_);
  }
  // Whether a line that takes `room` may go now.
  bool Fits(const LineRoom& room) const {
    return mode_ == StreamingMode::kBuffered ? CharacterCountingPolicy::Fits(sums_, room)
                                             : LineByLinePolicy::Fits(sums_, room);
  }
  void Push(const LineRoom& room, Line line) {
    lines_.push_back({room, std::move(line)});
    ++sums_.lines;
    sums_.bytes += room.bytes;
    sums_.alone = room.alone;
  }
  // The oldest line, answered.
  Line Pop() {
    Entry oldest = std::move(lines_.front());
    lines_.pop_front();
    --sums_.lines;
    sums_.bytes -= oldest.room.bytes;
    // A line that goes alone is the only one in flight.
    sums_.alone = false;
    return std::move(oldest.line);
  }
  const Line& Oldest() const { return lines_.front().line; }
  const Line& Newest() const { return lines_.back().line; }
  bool Empty() const { return lines_.empty(); }
  std::size_t Lines() const { return sums_.lines; }
  std::size_t Bytes() const { return sums_.bytes; }
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Entry& entry : lines_) visit(entry.line);
  }

 private:
  struct Entry {
    LineRoom room;
    Line line;
  };
  StreamingMode mode_;
  std::deque<Entry> lines_;
  InFlightSums sums_;
};

}  // namespace lumacut
