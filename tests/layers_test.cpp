// A job as layers: grouping by colour, the order of layers, and the lines each layer burns.
#include "plan/layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "import/drawing_gcode.h"
#include "plan/material_test.h"

namespace lumacut {
namespace {

// The corners run from lower left counter-clockwise, so points 0 and 2 lie opposite each other.
// The closing side is carried by the flag, not by a fifth point: one square burns as four moves,
// and the counts in the tests below are multiples of that four.
DrawingPath Square(double x, double y, double size, std::uint32_t colour = 0) {
  DrawingPath square;
  square.closed = true;
  square.colour = colour;
  square.points = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
  return square;
}

std::vector<std::string> Lines(const LineList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.At(i));
  return lines;
}

// Plans and writes in one go, so a test sees what ordering, filling and passes make of its layers.
// In the default form the power stands on lines of its own, which is why the tests can count "S50"
// as a whole line.
std::vector<std::string> JobLines(const std::vector<Layer>& layers,
                                  GcodeForm form = GcodeForm::kPowerOwnLine) {
  LineList gcode;
  NullSurface surface;
  WriteLayeredJob(layers, PlanLayers(layers), form, gcode, surface);
  return Lines(gcode);
}

// Counts lines that contain the text, not whole lines: "F500" would also match "F5000", and "S100"
// would match "S1000". Feeds in one test must therefore not begin with one another, and powers are
// counted with std::count instead.
std::size_t CountOf(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

LayerSettings Settings(std::int32_t feed, std::int32_t power_s) {
  LayerSettings settings;
  // 800 is the travel feed, the same for every layer. It differs from the burning feeds used in
  // these tests, so counting a layer's feed counts its burning moves alone.
  settings.speeds = {800, feed, power_s};
  return settings;
}

TEST(Layers, TwoColoursGiveTwoLayersWithTheirOwnSpeedsAndPowers) {
  Drawing drawing;
  drawing.paths = {Square(0, 0, 5, 0xFF0000), Square(10, 0, 5, 0x0000FF),
                   Square(20, 0, 5, 0xFF0000)};
  // Only the blue path gets a layer name. The red ones have none, so their layer is named after
  // the colour.
  drawing.paths[1].layer = "cut";
  std::vector<Layer> layers = LayersOf(drawing, Settings(500, 50));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "#FF0000");
  // The two red squares share a layer although the blue one stands between them in the drawing.
  EXPECT_EQ(layers[0].paths.size(), 2u);
  EXPECT_EQ(layers[1].name, "cut");
  layers[1].settings = Settings(250, 1000);
  const auto lines = JobLines(layers);
  // Each burning move carries its layer's feed; each burn starts at its layer's power.
  EXPECT_EQ(CountOf(lines, "F500"), 8u);
  EXPECT_EQ(CountOf(lines, "F250"), 4u);
  // Compared as whole lines: one power line for each of the two red squares, then one for the
  // blue.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "S50"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "S1000"), 1);
  const auto first_cut = std::find(lines.begin(), lines.end(), "S1000");
  EXPECT_EQ(CountOf({first_cut, lines.end()}, "F500"), 0u) << "the layers burn one after the other";
}

TEST(Layers, OffBurnsNothingPassesRepeatTheirLayerAirAssistSurroundsIt) {
  std::vector<Layer> layers(3);
  layers[0].paths = {Square(0, 0, 5)};
  layers[0].settings = Settings(500, 50);
  layers[0].settings.mode = LayerMode::kOff;
  layers[1].paths = {Square(10, 0, 5)};
  layers[1].settings = Settings(400, 300);
  layers[1].settings.passes = 3;
  layers[1].settings.air_assist = true;
  layers[2].paths = {Square(20, 0, 5)};
  layers[2].settings = Settings(600, 70);
  for (GcodeForm form : {GcodeForm::kPowerOwnLine, GcodeForm::kLaserMode}) {
    const auto lines = JobLines(layers, form);
    EXPECT_EQ(CountOf(lines, "F500"), 0u) << "an Off layer sends nothing, not even its travel";
    // Only the Off square touches X 0. Its travel would carry F800 and slip past the F500 count,
    // so it is looked for by position.
    EXPECT_EQ(CountOf(lines, "X000.000"), 0u);
    // Three passes of four sides. Without the repeat this would be 4.
    EXPECT_EQ(CountOf(lines, "F400"), 12u);
    EXPECT_EQ(CountOf(lines, "F600"), 4u);
    const auto m8 = std::find(lines.begin(), lines.end(), "M8");
    const auto m9 = std::find(lines.begin(), lines.end(), "M9");
    // These must stop the test: the ranges and the `m8 - 1` and `m9 - 1` below are meaningless if
    // either line is absent.
    ASSERT_NE(m8, lines.end());
    ASSERT_NE(m9, lines.end());
    // Both searches find the first match, so all twelve moves between them means the air goes on
    // once before the first pass and off once after the last, not around each pass.
    EXPECT_EQ(CountOf({m8, m9}, "F400"), 12u);
    EXPECT_EQ(CountOf({m9, lines.end()}, "F600"), 4u);
    // The head stands while GRBL switches the air: the beam is at zero then.
    if (form == GcodeForm::kPowerOwnLine) {
      EXPECT_EQ(*(m8 - 1), "S0");
      EXPECT_EQ(*(m9 - 1), "S0");
    } else {
      EXPECT_EQ(*(m9 - 1), "M5");
    }
  }
}

TEST(Layers, AFillLayerHatchesItsShapesAndLeavesTheHole) {
  Layer ring;
  // Both squares run the same way round and nothing marks the inner one as a hole, so the fill has
  // to tell it from the nesting alone.
  ring.paths = {Square(0.05, 0.05, 10), Square(3.05, 3.05, 4)};
  ring.settings = Settings(500, 50);
  ring.settings.mode = LayerMode::kFill;
  ring.settings.fill.interval_mm = 1.0;
  const LayerPlan plan = PlanLayers({ring});
  ASSERT_EQ(plan.burnt.size(), 1u);
  // Ten rows: six cross the whole ring, four are cut in two by the hole.
  EXPECT_EQ(plan.burnt[0].paths.size(), 6u + 4u * 2u);
  for (const DrawingPath& row : plan.burnt[0].paths) {
    // Each row is a path of two points. A row wrongly drawn across the hole would have its middle
    // at X 5.05, inside it; the two pieces of a cut row have theirs near 1.55 and 8.55.
    const double mid_x = (row.points[0].x + row.points[1].x) / 2.0, y = row.points[0].y;
    EXPECT_FALSE(mid_x > 3.05 && mid_x < 7.05 && y > 3.05 && y < 7.05) << "a row through the hole";
  }
}

TEST(Layers, OneLayerInFileOrderBurnsTheDrawingsOwnLines) {
  Drawing drawing;
  drawing.paths = {Square(30, 30, 5), Square(0, 0, 5)};
  LayerSettings settings = Settings(500, 50);
  // Keeps the far square first, as in the drawing. With ordering on, the two outputs could differ
  // in sequence even if each line were right.
  settings.order_cuts = false;
  for (GcodeForm form : {GcodeForm::kPowerOwnLine, GcodeForm::kLaserMode}) {
    LineList alone;
    WriteDrawingLines(drawing, settings.speeds, form, alone);
    EXPECT_EQ(JobLines(LayersOf(drawing, settings), form), Lines(alone));
  }
  // With the order on, the square nearer the zero goes first and the travel is shorter.
  settings.order_cuts = true;
  const LayerPlan plan = PlanLayers(LayersOf(drawing, settings));
  EXPECT_EQ(plan.burnt[0].paths[0].points[0], (DrawingPoint{0, 0}));
  // Starting from the zero, file order travels about 42.4 mm out to (30, 30) and as much back; the
  // planned order needs the way out only.
  EXPECT_LT(plan.travel_after_mm, plan.travel_before_mm);
}

TEST(Layers, FillsGoBeforeLinesInTheFirstOrder) {
  std::vector<Layer> layers(4);
  const LayerMode modes[] = {LayerMode::kLine, LayerMode::kFill, LayerMode::kLine,
                             LayerMode::kFill};
  for (int i = 0; i < 4; ++i) {
    layers[i].name = std::to_string(i);
    layers[i].settings.mode = modes[i];
  }
  EngraveBeforeCut(layers);
  std::string order;
  for (const Layer& layer : layers) order += layer.name;
  EXPECT_EQ(order, "1302");
}

TEST(MaterialTest, EachSquareBurnsAtItsRowsSpeedAndItsColumnsPower) {
  MaterialTestOptions options;
  options.speed_steps = 3;
  options.power_steps = 4;
  options.min_feed_rate = 300;
  options.max_feed_rate = 900;
  options.min_power_percent = 10;
  options.max_power_percent = 40;
  const std::vector<Layer> layers = MaterialTestLayers(options);
  ASSERT_EQ(layers.size(), 1u + 3u * 4u);
  EXPECT_EQ(layers[0].name, "Labels");
  EXPECT_FALSE(layers[0].paths.empty());
  EXPECT_EQ(layers[1].name, "F300 S10%");
  EXPECT_EQ(layers.back().name, "F900 S40%");
  for (std::size_t i = 1; i < layers.size(); ++i) {
    // Layer 0 holds the labels, and the squares follow row by row. Layer 7, for example, has index
    // 6 among the squares: row 1, column 2, so F600 and S300.
    const int row = static_cast<int>(i - 1) / 4, column = static_cast<int>(i - 1) % 4;
    EXPECT_EQ(layers[i].settings.speeds.feed_rate, 300 + 300 * row) << layers[i].name;
    EXPECT_EQ(layers[i].settings.speeds.laser_power_s, 100 + 100 * column) << layers[i].name;
    EXPECT_EQ(layers[i].settings.mode, LayerMode::kFill);
  }
  // This shows only that each value reaches the G-code. The next test ties the values to the
  // squares they belong to.
  const auto lines = JobLines(layers);
  for (const char* value : {"F300", "F600", "F900"}) EXPECT_GT(CountOf(lines, value), 0u) << value;
  for (const char* power : {"S100", "S200", "S300", "S400"}) {
    EXPECT_GT(std::count(lines.begin(), lines.end(), power), 0) << power;
  }
}

// A move line's parts: G0 or G1, where it goes, its F and its S where it has one.
struct Move {
  bool burn = false;
  double x = 0, y = 0;
  // -1 means the line has no such word, which keeps a missing S apart from S0.
  int feed = -1, power = -1;
};
// Gives nothing for lines that are not moves. "G1 X010.000 Y005.000 F400 S150" becomes a burn to
// (10, 5) with feed 400 and power 150. Each word must be a letter followed by a number, since
// std::stod throws on anything else.
std::optional<Move> ReadMove(const std::string& line) {
  if (line.rfind("G0 ", 0) != 0 && line.rfind("G1 ", 0) != 0) return std::nullopt;
  Move move;
  move.burn = line[1] == '1';
  std::istringstream words(line.substr(3));
  for (std::string word; words >> word;) {
    const double value = std::stod(word.substr(1));
    if (word[0] == 'X') move.x = value;
    if (word[0] == 'Y') move.y = value;
    if (word[0] == 'F') move.feed = static_cast<int>(value);
    if (word[0] == 'S') move.power = static_cast<int>(value);
  }
  return move;
}

TEST(MaterialTest, EverySquareBurnsAtItsOwnSpeedAndPowerAndEveryTravelWithTheBeamOff) {
  const struct {
    LayerMode mode;
    GcodeForm form;
  } cases[] = {{LayerMode::kLine, GcodeForm::kPowerOwnLine},
               {LayerMode::kFill, GcodeForm::kPowerOwnLine},
               {LayerMode::kLine, GcodeForm::kLaserMode},
               {LayerMode::kFill, GcodeForm::kLaserMode}};
  for (const auto& c : cases) {
    MaterialTestOptions options;
    options.speed_steps = 3;
    options.power_steps = 2;
    options.min_feed_rate = 200;
    options.max_feed_rate = 1000;
    options.min_power_percent = 15;
    options.max_power_percent = 55;
    options.square_mode = c.mode;
    options.speeds = {700, 400, 80};  // the labels'
    const std::vector<Layer> layers = MaterialTestLayers(options);
    ASSERT_EQ(layers.size(), 1u + 3u * 2u);
    const std::string name = std::string(c.mode == LayerMode::kLine ? "line" : "fill") +
                             (c.form == GcodeForm::kLaserMode ? ", laser mode" : "");
    // Each square's bounds, and how many burning moves fell inside it.
    struct Square {
      double left, bottom, right, top;
      int feed, power, burns = 0;
    };
    std::vector<Square> squares;
    for (std::size_t i = 1; i < layers.size(); ++i) {
      const auto& points = layers[i].paths.at(0).points;
      // Corners 0 and 2 give the bounds. This holds for fill squares too, because a layer keeps
      // its outline and the hatching appears only in the plan.
      squares.push_back({points[0].x, points[0].y, points[2].x, points[2].y,
                         layers[i].settings.speeds.feed_rate,
                         layers[i].settings.speeds.laser_power_s});
      const int row = static_cast<int>(i - 1) / 2, column = static_cast<int>(i - 1) % 2;
      EXPECT_EQ(squares.back().feed, 200 + 400 * row) << name;
      EXPECT_EQ(squares.back().power, 150 + 400 * column) << name;
    }
    // The power in force, followed line by line as the controller would. Starting at -1 makes the
    // first travel fail unless an S0 comes before it in the own-line form.
    int power_on = -1, label_burns = 0;
    for (const std::string& line : JobLines(layers, c.form)) {
      if (line.size() > 1 && line[0] == 'S') power_on = std::stoi(line.substr(1));
      const std::optional<Move> move = ReadMove(line);
      if (!move) continue;
      // In laser mode only the S on the move itself counts, so a burning move without one reads as
      // -1 and fails below.
      if (c.form == GcodeForm::kLaserMode) power_on = move->power;
      if (!move->burn) {
        // Laser mode keeps the beam off on G0 by itself, so no power may ride on one.
        EXPECT_EQ(power_on, c.form == GcodeForm::kLaserMode ? -1 : 0) << name << ": " << line;
        EXPECT_EQ(move->feed, 700) << name << ": " << line;
        continue;
      }
      constexpr double kOn = 1e-9;
      // A burn is assigned by where it ends. One that ends in no square is taken for a label
      // stroke and must have the labels' feed 400 and power 80.
      auto square = std::find_if(squares.begin(), squares.end(), [&](const Square& s) {
        return move->x >= s.left - kOn && move->x <= s.right + kOn && move->y >= s.bottom - kOn &&
               move->y <= s.top + kOn;
      });
      const int feed = square == squares.end() ? 400 : square->feed;
      const int power = square == squares.end() ? 80 : square->power;
      EXPECT_EQ(move->feed, feed) << name << ": " << line;
      EXPECT_EQ(power_on, power) << name << ": " << line;
      ++(square == squares.end() ? label_burns : square->burns);
    }
    EXPECT_GT(label_burns, 0) << name;
    // Without these counts a square that was never burnt would pass unnoticed, as the checks above
    // look only at moves that exist.
    for (const Square& square : squares) EXPECT_GT(square.burns, 0) << name << " " << square.feed;
  }
}

TEST(MaterialTest, EachLabelStaysBesideItsOwnRowOrAboveItsOwnColumn) {
  for (const double square : {1.0, 6.0, 10.0, 40.0}) {
    MaterialTestOptions options;
    options.square_mm = square;
    options.max_power_percent = 99.5;  // the widest label: "99.5%"
    const std::vector<Layer> layers = MaterialTestLayers(options);
    // Half a gap between the labels of neighbours: each within a quarter gap of its own square.
    const double pitch = square + options.gap_mm, reach = options.gap_mm / 4.0;
    // The grid's upper edge is at 5 * pitch - gap, so `top` lies half a gap above it. With squares
    // of 10 and a gap of 4, the pitch is 14, the grid ends at 66 and `top` is 68.
    const double grid_left = layers[1].paths[0].points[0].x, top = 5 * pitch - options.gap_mm / 2;
    for (const DrawingPath& stroke : layers[0].paths) {
      for (const DrawingPoint& p : stroke.points) {
        // A power above the grid, a speed left of it.
        const bool power = p.y >= top - 1e-9;
        EXPECT_TRUE(power || p.x < grid_left - reach) << square << ": " << p.x << ", " << p.y;
        // The nearest square across the grid, and where the point lies from its start.
        const double along = power ? p.x - grid_left : p.y;
        // Square k has its middle at k * pitch + square / 2. With squares of 10 and a gap of 4, a
        // point at 29 gives 24 / 14, rounded to square 2, and lies 1 from its start: allowed. A
        // point at 12.5 goes to square 1 at -1.5, beyond the reach of 1, and fails.
        const double nearest = std::round((along - square / 2) / pitch);
        const double from = along - nearest * pitch;
        EXPECT_TRUE(nearest >= 0 && nearest < 5) << square << ": " << p.x << ", " << p.y;
        EXPECT_TRUE(from >= -reach - 1e-9 && from <= square + reach + 1e-9)
            << square << ": " << p.x << ", " << p.y;
      }
    }
  }
}

TEST(MaterialTest, ValuesRoundHalfToEvenAndTheLabelsTellThePowerBurnt) {
  MaterialTestOptions options;
  options.speed_steps = 3;
  options.min_feed_rate = 1;
  options.max_feed_rate = 4;  // the middle row at 2.5
  options.power_steps = 1;
  options.min_power_percent = 12.25;  // S122
  const std::vector<Layer> layers = MaterialTestLayers(options);
  ASSERT_EQ(layers.size(), 1u + 3u);
  // 2.5 goes to the even 2, where rounding half up would give 3. Likewise 12.25 % is S122.5, which
  // becomes S122, and the name is made from that: 12.2, not the 12.25 asked for.
  EXPECT_EQ(layers[2].name, "F2 S12.2%");
  EXPECT_EQ(layers[2].settings.speeds.feed_rate, 2);
  EXPECT_EQ(layers[2].settings.speeds.laser_power_s, 122);
}

}  // namespace
}  // namespace lumacut

#include "plan/drawing_job.h"

namespace lumacut {
namespace {

TEST(DrawingJob, PlacesTheWholeJobOrdersItsLayersAndSaysTheTravel) {
  Drawing drawing;
  drawing.paths = {Square(40, 40, 5, 0xFF0000), Square(10, 10, 5, 0x0000FF),
                   Square(0, 0, 5, 0xFF0000)};
  DrawingJob job = NewDrawingJob(drawing, Settings(500, 50));
  ASSERT_EQ(job.layers.size(), 2u);
  // Layer 1 is the blue square, the second colour met in the drawing. Making it a fill lets
  // EngraveBeforeCut bring it to the front.
  job.layers[1].settings.mode = LayerMode::kFill;
  job.layers[1].settings.fill.interval_mm = 1.0;
  EngraveBeforeCut(job.layers);
  EXPECT_EQ(job.layers[0].colour, 0x0000FFu);
  job.placement.origin = JobOrigin::kLowerLeft;
  job.placement.offset_x_mm = 100;
  LineList gcode;
  NullSurface surface;
  std::vector<std::string> log;
  WriteDrawingJob(job, GcodeForm::kPowerOwnLine, {}, gcode, surface, log);
  const auto lines = Lines(gcode);
  // The job's lower-left corner (0, 0) lands at X 100: the fill's rows come first, from X 110.
  ASSERT_FALSE(lines.empty());
  // The offset applies to the corner of the whole job, not of each layer. Placed by its own
  // corner, the blue square would start at X 100 instead of 110.
  EXPECT_EQ(lines[1].rfind("G0 X110.000 Y010.000", 0), 0u) << lines[1];
  EXPECT_GE(CountOf(lines, "X100.000 Y000.000"), 1u);  // the red square at the origin, moved
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Travel ", 0), 0u);
}

}  // namespace
}  // namespace lumacut
