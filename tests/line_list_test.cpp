/*
 * Checks that a list of text lines keeps its lines exactly, tells its observer at the right times
 * and stays independent of its copies, and that the rounding helpers break ties and handle range
 * ends as expected. Copies share their lines until one of them changes, so one table of changes
 * drives two tests: the first applies each entry to either side of a shared pair, the second does
 * so while another thread reads the side left alone. A last test covers rounding by itself.
 */
#include "base/line_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/rounding.h"

namespace lumacut {
namespace {

TEST(LineList, KeepsLinesInOrderWithoutSplittingOrMerging) {
  LineList lines;
  lines.Append("G0 X000.000");
  lines.Append("");
  lines.Append("S50");
  ASSERT_EQ(lines.Count(), 3u);
  EXPECT_EQ(lines.At(0), "G0 X000.000");
  EXPECT_EQ(lines.At(1), "");
  EXPECT_EQ(lines.At(2), "S50");
  // The empty line adds a bare line end, and the last line gets one too, so three lines give three
  // line ends.
  EXPECT_EQ(lines.JoinedText(), "G0 X000.000\n\nS50\n");
}

TEST(LineList, AppendAllAddsTheOtherListsLinesInOrder) {
  LineList list{"G0 X1", ""}, other{"S50", "", "G1 X2"};
  const LineList shared = list;  // the copy keeps its two lines
  list.AppendAll(other);
  list.AppendAll(LineList{});
  // Appending a list to itself must add only the lines it held at the start, so five lines become
  // ten.
  list.AppendAll(list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"G0 X1", "", "S50", "", "G1 X2", "G0 X1", "",
                                                       "S50", "", "G1 X2"}));
  // Line ends are not counted: 5 + 0 + 3 + 0 + 5 = 13 bytes, doubled by the self-append.
  EXPECT_EQ(list.TextBytes(), 2u * 13);
  EXPECT_EQ(shared.ToVector(), (std::vector<std::string>{"G0 X1", ""}));
}

TEST(LineList, ObserverIsToldOncePerUpdateBlock) {
  LineList lines;
  int told = 0;
  lines.SetObserver([&] { ++told; });
  lines.Append("a");
  EXPECT_EQ(told, 1);
  lines.BeginUpdate();
  lines.Append("b");
  lines.Clear();
  lines.Append("c");
  EXPECT_EQ(told, 1);
  // The append, clear and append inside the block reach the observer as one call, made here.
  lines.EndUpdate();
  EXPECT_EQ(told, 2);
  LineList other{"x", "y"};
  lines.ReplaceWith(std::move(other));
  EXPECT_EQ(told, 3);
  EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"x", "y"}));
}

// What one of two lists that share their lines may do to itself; the other must not see it.
struct Change {
  const char* name;
  // Takes an optional so that an entry can also destroy the list; callers must check for a value
  // afterwards.
  std::function<void(std::optional<LineList>&)> apply;
};

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"append", [](std::optional<LineList>& l) { l->Append("G1 X1"); }},
      {"append empty", [](std::optional<LineList>& l) { l->Append(""); }},
      {"append written",
       [](std::optional<LineList>& l) {
         // The callback returns the end of what it wrote: snprintf yields 2 for "M5", so out + 2.
         // The terminating null also has to fit in the 8 bytes but lies past that end.
         l->AppendWritten(8, [](char* out) { return out + std::snprintf(out, 8, "M5"); });
       }},
      {"reserve", [](std::optional<LineList>& l) { l->Reserve(1 << 20, 1 << 24); }},
      {"clear", [](std::optional<LineList>& l) { l->Clear(); }},
      {"clear then append",
       [](std::optional<LineList>& l) {
         // If the cleared list still wrote to shared storage, this append would land on the other
         // list's first line.
         l->Clear();
         l->Append("S0");
       }},
      {"replace", [](std::optional<LineList>& l) { l->ReplaceWith(LineList{"G0 X9"}); }},
      {"assign",
       [](std::optional<LineList>& l) {
         *l = LineList{"G0 Y9", "M3"};
       }},
      {"move away", [](std::optional<LineList>& l) { LineList taken(std::move(*l)); }},
      {"destroy", [](std::optional<LineList>& l) { l.reset(); }},
  };
  return changes;
}

TEST(LineList, CopiesKeepTheirLinesWhateverTheOtherDoes) {
  const std::vector<std::string> page = {"G0 X000.000", "", "S50", "G1 Y002.500 F500"};
  for (const Change& change : Changes()) {
    for (const bool change_the_copy : {false, true}) {
      SCOPED_TRACE(std::string(change.name) + (change_the_copy ? " the copy" : " the original"));
      std::optional<LineList> original{LineList{}};
      original->Reserve(16, 4096);  // spare room a careless append would write into
      for (const std::string& line : page) original->Append(line);
      std::optional<LineList> copy{*original};
      std::optional<LineList>& changed = change_the_copy ? copy : original;
      std::optional<LineList>& kept = change_the_copy ? original : copy;
      change.apply(changed);
      EXPECT_EQ(kept->ToVector(), page);
      EXPECT_EQ(kept->JoinedText(), "G0 X000.000\n\nS50\nG1 Y002.500 F500\n");
      // Only "destroy" leaves no value. A moved-from list is still a value and must accept the
      // append below; its count is read first, not assumed.
      if (!changed) continue;
      // The changed one goes on as a list of its own.
      const std::size_t count = changed->Count();
      changed->Append("M2");
      EXPECT_EQ(changed->Count(), count + 1);
      EXPECT_EQ(changed->Last(), "M2");
      EXPECT_EQ(kept->ToVector(), page);
      kept->Append("M30");  // into room the two once shared
      EXPECT_EQ(changed->Last(), "M2");
      EXPECT_EQ(kept->Last(), "M30");
    }
  }
}

TEST(LineList, CopiesTakeNoObserverAndAssigningCountsAsARewrite) {
  LineList lines{"a", "b"};
  int told = 0;
  lines.SetObserver([&] { ++told; });
  LineList copy(lines);
  copy.Append("c");
  copy.Clear();
  EXPECT_EQ(told, 0);
  // Appending is not a rewrite; the clear is the one counted.
  EXPECT_EQ(copy.Rewrites(), 1u);
  const std::uint64_t rewrites = lines.Rewrites();
  // The observer belongs to the list, not to its lines: it survives the assignment and is called
  // once for it.
  lines = copy;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(lines.Rewrites(), rewrites + 1);
  EXPECT_TRUE(lines.Empty());
  // A list that only shares its lines is cleared without a copy, as a rewrite all the same.
  LineList page{"x"};
  LineList worker(page);
  page.SetObserver([&] { ++told; });
  page.Clear();
  EXPECT_EQ(told, 2);
  EXPECT_EQ(page.Rewrites(), 1u);
  EXPECT_EQ(worker.ToVector(), (std::vector<std::string>{"x"}));
}

// A worker reads its copy while the list it came from changes on this thread, and the other way
// round: neither sees the other's changes (and the address sanitizer sees no use after free).
TEST(LineList, ACopyReadOnAnotherThreadStaysWhatItWas) {
  LineList page;
  for (int i = 0; i < 2000; ++i) page.Append("G1 X" + std::to_string(i));
  const std::string text = page.JoinedText();
  for (const bool worker_changes : {false, true}) {
    SCOPED_TRACE(worker_changes ? "the worker changes its copy" : "this thread changes the page");
    std::optional<LineList> original{page};
    std::optional<LineList> copy{*original};
    std::optional<LineList>& changed = worker_changes ? copy : original;
    const std::optional<LineList>& read = worker_changes ? original : copy;
    std::atomic<bool> reading{false}, done{false};
    std::atomic<int> wrong{0};
    auto reader = [&] {
      // Reads at least once, even if the writer finishes early.
      do {
        // Mismatches are only counted here and checked after the join.
        if (read->JoinedText() != text) ++wrong;
        reading = true;
      } while (!done);
    };
    // Waits for the first finished read, so the changes start while the reader is already looping.
    auto writer = [&] {
      while (!reading) std::this_thread::yield();
      for (int round = 0; round < 20; ++round) {
        for (const Change& change : Changes()) {
          change.apply(changed);
          // After "destroy" a fresh copy of the list being read takes its place, so the appends
          // below have a list to work on.
          if (!changed) changed.emplace(*read);
          for (int i = 0; i < 50; ++i) changed->Append("G0 Y" + std::to_string(i));
          // Shares again, so that the next change has something to let go of.
          if (round % 2) changed.emplace(*read);
        }
      }
      done = true;
    };
    // The two lambdas have different types, so one is wrapped in std::function to give the
    // conditional a common type. The other role runs on this thread.
    std::thread worker(worker_changes ? std::function<void()>(writer) : reader);
    (worker_changes ? std::function<void()>(reader) : writer)();
    worker.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(read->JoinedText(), text);
  }
}

// Ties are settled by evenness, not by direction: 2.5 goes down to 2 and 3.5 up to 4, with the
// negatives mirroring them.
TEST(Rounding, TiesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    double rounded;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-3.5, -4}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  // The largest 64-bit integer is about 9.22e18, so 9.3e18 has no result.
  EXPECT_EQ(RoundToInt64(9.3e18L), std::nullopt);
  // The lower limit is -2^63 itself, which a floating-point value holds exactly, so it must be
  // accepted.
  EXPECT_EQ(RoundToInt64(-9223372036854775808.0L), INT64_MIN);
  EXPECT_EQ(RoundToInt32(50.0), 50);
}

}  // namespace
}  // namespace lumacut
