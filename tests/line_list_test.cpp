#include "base/line_list.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(lines.JoinedText(), "G0 X000.000\n\nS50\n");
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
  lines.EndUpdate();
  EXPECT_EQ(told, 2);
  LineList other{"x", "y"};
  lines.ReplaceWith(std::move(other));
  EXPECT_EQ(told, 3);
  EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"x", "y"}));
}

TEST(Rounding, TiesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    double rounded;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-3.5, -4}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  EXPECT_EQ(RoundToInt64(9.3e18L), std::nullopt);
  EXPECT_EQ(RoundToInt64(-9223372036854775808.0L), INT64_MIN);
  EXPECT_EQ(RoundToInt32(50.0), 50);
}

}  // namespace
}  // namespace lumacut
