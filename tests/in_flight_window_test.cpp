/*
 * Checks the rules by which a window of unanswered lines lets the next line go to the controller,
 * in both streaming modes. RoomOf measures a line, Push records that room with a tag of the
 * caller's, and Fits then weighs the next line against what is in flight. Pop returns the tags
 * oldest first and gives their bytes back, so pushes must follow the order in which the lines go
 * out.
 */
#include "control/in_flight_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumacut {
namespace {

// A line of `bytes` bytes as written, its carriage return included.
std::string Line(std::size_t bytes) { return "G1X" + std::string(bytes - 4, '1') + "\r"; }

TEST(InFlightWindow, EachModeLetsALineGoByItsRule) {
  const std::string eeprom = "$110=500\r";
  struct Case {
    const char* name;
    std::vector<std::string> in_flight;
    std::string next;
    bool line_by_line_fits, counting_fits;
    // Looking ahead is a separate question from fitting: when counting, a full window still allows
    // it, and among these cases only an EEPROM write in flight forbids it.
    bool line_by_line_looks_ahead, counting_looks_ahead;
  };
  const Case cases[] = {
      {"nothing in flight", {}, Line(20), true, true, true, true},
      {"a line waits for its answer", {Line(20)}, Line(20), false, true, false, true},
      {"exactly the receive buffer", {Line(100)}, Line(27), false, true, false, true},
      {"one byte over it", {Line(100)}, Line(28), false, false, false, true},
      {"a full buffer", {Line(127)}, Line(5), false, false, false, true},
      {"a line longer than the buffer, alone", {}, Line(128), true, true, true, true},
      {"a line longer than the buffer waits", {Line(5)}, Line(128), false, false, false, true},
      {"many short lines add up",
       {Line(40), Line(40), Line(40)},
       Line(7),
       false,
       true,
       false,
       true},
      {"... to one byte too many",
       {Line(40), Line(40), Line(40)},
       Line(8),
       false,
       false,
       false,
       true},
      {"an EEPROM write waits for an empty window", {Line(5)}, eeprom, false, false, false, true},
      {"an EEPROM write goes alone", {}, eeprom, true, true, true, true},
      {"nothing goes after it until it is answered", {eeprom}, Line(5), false, false, false, false},
  };
  for (const Case& c : cases) {
    for (const StreamingMode mode : {StreamingMode::kLineByLine, StreamingMode::kBuffered}) {
      InFlightWindow<int> window(mode);
      // Push is called without asking Fits first, so a case can set up whatever window it needs;
      // the tag 0 plays no part here.
      for (const std::string& line : c.in_flight) window.Push(RoomOf(line), 0);
      const bool buffered = mode == StreamingMode::kBuffered;
      EXPECT_EQ(window.Fits(RoomOf(c.next)), buffered ? c.counting_fits : c.line_by_line_fits)
          << c.name << (buffered ? " (counting)" : " (line by line)");
      EXPECT_EQ(window.MayLookAhead(),
                buffered ? c.counting_looks_ahead : c.line_by_line_looks_ahead)
          << c.name << (buffered ? " (counting)" : " (line by line)");
    }
  }
}

TEST(InFlightWindow, PopGivesTheOldestBackAndFreesItsRoom) {
  InFlightWindow<int> window(StreamingMode::kBuffered);
  window.Push(RoomOf(Line(60)), 1);
  window.Push(RoomOf(Line(60)), 2);
  EXPECT_EQ(window.Bytes(), 120u);
  EXPECT_FALSE(window.Fits(RoomOf(Line(60))));
  EXPECT_EQ(window.Oldest(), 1);
  EXPECT_EQ(window.Newest(), 2);
  EXPECT_EQ(window.Pop(), 1);
  EXPECT_EQ(window.Lines(), 1u);
  EXPECT_EQ(window.Bytes(), 60u);
  // 60 bytes are left in flight, and 60 + 60 = 120 fits in 127; before the pop the sum was 180.
  EXPECT_TRUE(window.Fits(RoomOf(Line(60))));
  // Once the EEPROM write is answered, lines go as before.
  EXPECT_EQ(window.Pop(), 2);
  window.Push(RoomOf("G10 L20 P1 X0\r"), 3);
  // 14 bytes in flight plus 5 are far below 127, so only the EEPROM rule can refuse this line.
  EXPECT_FALSE(window.Fits(RoomOf(Line(5))));
  EXPECT_EQ(window.Pop(), 3);
  EXPECT_TRUE(window.Empty());
  window.Push(RoomOf(Line(5)), 4);
  EXPECT_TRUE(window.Fits(RoomOf(Line(5))));
}

TEST(InFlightWindow, TheRoomOfALineIsItsBytesAsWritten) {
  EXPECT_EQ(RoomOf("G1 X1\r").bytes, 6u);
  EXPECT_FALSE(RoomOf("G1 X1\r").alone);
  // Only agreement is asked for: WritesEeprom gets the line without its carriage return, and
  // RoomOf must judge it alike with one.
  EXPECT_TRUE(RoomOf("$X=1\r").alone == WritesEeprom("$X=1"));
  EXPECT_TRUE(RoomOf("G28.1\r").alone);
  // A leading $ is not enough to make a line go alone.
  EXPECT_FALSE(RoomOf("$J=G91 X1 F100\r").alone);
}

}  // namespace
}  // namespace lumacut
