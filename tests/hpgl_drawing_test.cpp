// A plot read as a drawing: its pen-down strokes as paths in millimetres, each with its pen as
// colour and layer name, the pen followed as the plot converter follows it.
#include "import/hpgl_drawing.h"

#include "import/hpgl_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumacut {
namespace {

struct Stroke {
  std::vector<DrawingPoint> points;
  bool closed;
  int pen;
};

TEST(HpglDrawing, StrokesComeWithTheirPens) {
  const struct {
    const char* plot;
    std::vector<Stroke> strokes;
  } cases[] = {
      // A stroke back to its start is a closed shape; each pen its own path.
      {"IN;SP1;PU40,40;PD80,40,80,80,40,80,40,40;SP2;PU400,400;PD800,400;PU;",
       {{{{1, 1}, {2, 1}, {2, 2}, {1, 2}}, true, 1}, {{{10, 10}, {20, 10}}, false, 2}}},
      // PA goes on burning after PD, and travels after PU.
      {"PU0,0;PD40,0;PA40,40;PU;PA80,80;PD120,80;",
       {{{{0, 0}, {1, 0}, {1, 1}}, false, 1}, {{{2, 2}, {3, 2}}, false, 1}}},
      // SP lifts the pen: a PA after it travels, and the next stroke has the new pen.
      {"PD40,0;SP3;PA80,0;PD120,0;", {{{{0, 0}, {1, 0}}, false, 1}, {{{2, 0}, {3, 0}}, false, 3}}},
      // A PD without pairs burns a dot; numbers where a mnemonic stands and LT are passed over.
      {"PU40,40;PD;PU;LT;5,PU80,40PD80,80;",
       {{{{1, 1}, {1, 1}}, false, 1}, {{{2, 1}, {2, 2}}, false, 1}}},
      // Pens beyond eight take the colours again, under their own names.
      {"SP9;PD40,0;", {{{{0, 0}, {1, 0}}, false, 9}}},
      {"IN;SP1;PU40,40;", {}},
      // A pen selected that never draws makes no stroke.
      {"SP2;PD40,0;SP1;PD80,0;SP2;PD120,0;SP5;",
       {{{{0, 0}, {1, 0}}, false, 2}, {{{1, 0}, {2, 0}}, false, 1}, {{{2, 0}, {3, 0}}, false, 2}}},
  };
  for (const auto& c : cases) {
    Drawing drawing;
    std::string error;
    ASSERT_TRUE(ReadHpglDrawing("a.plt", c.plot, drawing, error)) << c.plot << ": " << error;
    ASSERT_EQ(drawing.paths.size(), c.strokes.size()) << c.plot;
    for (std::size_t k = 0; k < c.strokes.size(); ++k) {
      const DrawingPath& path = drawing.paths[k];
      EXPECT_EQ(path.points, c.strokes[k].points) << c.plot << " path " << k;
      EXPECT_EQ(path.closed, c.strokes[k].closed) << c.plot << " path " << k;
      EXPECT_EQ(path.colour, PenColour(c.strokes[k].pen)) << c.plot << " path " << k;
      EXPECT_EQ(path.layer, "Pen " + std::to_string(c.strokes[k].pen)) << c.plot;
    }
    // The pens alone, read without the strokes, in the order they first draw.
    std::vector<std::int64_t> pens, drawn;
    for (const Stroke& stroke : c.strokes) {
      if (std::find(drawn.begin(), drawn.end(), stroke.pen) == drawn.end())
        drawn.push_back(stroke.pen);
    }
    LineList commands;
    SplitHpglCommands(c.plot, commands);
    ASSERT_TRUE(ReadHpglPens(commands, pens, error)) << c.plot << ": " << error;
    EXPECT_EQ(pens, drawn) << c.plot;
  }
  std::vector<std::uint32_t> colours;
  for (int pen = 1; pen <= 8; ++pen) colours.push_back(PenColour(pen));
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end());
  EXPECT_EQ(PenColour(9), PenColour(1));
}

TEST(HpglDrawing, IsRefusedWhereTheConverterRefuses) {
  const struct {
    std::string plot;
    const char* message;
  } cases[] = {
      {"PD40,0;PD99999999999999999999999,0;", "HPGL coordinate out of range"},
      {"SP99999999999999999999999;", "HPGL pen number out of range"},
      {"PD" + std::string(2 * 1024 * 1024, '1') + ";", "it holds a command of"},
  };
  for (const auto& c : cases) {
    Drawing drawing;
    std::string error;
    EXPECT_FALSE(ReadHpglDrawing("a.plt", c.plot, drawing, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(drawing.paths.empty());
  }
}

}  // namespace
}  // namespace lumacut
