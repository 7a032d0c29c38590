// lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h] [--flip-v]
//                 [--laser-mode] [--raster MODE] [--threshold N] [--levels N] [--min-power P]
//                 [--pixel-size MM] [--bidirectional] [--output OUT | --estimate [--buffered]]
//                 [--layer N:SETTINGS ...] [--fill-interval MM] [--fill-angle DEG]
//                 [--cut-order on|off] [--mirror x|y] [--rotate DEG] [--scale S|SX,SY]
//                 [--origin WHERE] [--move X,Y] [--list-layers]
// lumacut-convert --material-test [--test-speed-min F] [--test-speed-max F] [--test-speed-steps N]
//                 [--test-power-min P] [--test-power-max P] [--test-power-steps N]
//                 [--test-size MM] [--test-mode line|fill] [job, layer and placement options]
// Prints the lines that the G-code page would hold after opening FILE at program start with
// those control values, through the same core code as the window. What FILE is comes from its
// content: a plot, a bitmap, a photo or a drawing is converted, a project's source converted as the
// project says, a G-code program passes as it stands (or is estimated), and anything else is
// refused rather than read as a plot of nothing. A material test is made from its options alone.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/rounding.h"
#include "import/drawing_file.h"
#include "import/gcode_import.h"
#include "import/hpgl_drawing.h"
#include "import/hpgl_import.h"
#include "import/input_format.h"
#include "import/input_limits.h"
#include "import/job_importer.h"
#include "model/job_estimate.h"
#include "plan/drawing_job.h"
#include "plan/material_test.h"
#include "project/project_file.h"

namespace {

using lumacut::RasterMode;

constexpr const char* kUsage =
    "usage: lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h]"
    " [--flip-v] [--output OUT | --estimate [--buffered]] [job options] [layer options]\n"
    "       lumacut-convert --material-test [material test options] [--feed N] [--travel N]"
    " [--power PERCENT] [--output OUT | --estimate [--buffered]] [job options] [layer options]\n"
    "  FILE             an HPGL plot, a BMP bitmap, a PNG, JPEG, GIF, TIFF or WebP photo, or an\n"
    "                   SVG (or SVGZ) drawing or a DXF drawing, converted (a drawing placed on\n"
    "                   the bed as \"Open Drawing\" places it); a Lumacut\n"
    "                   project (.lumacut), whose source is converted with the project's layers,\n"
    "                   placement, options and speeds (the options given here win); or a G-code\n"
    "                   program, whose lines pass as they stand. Told by its content (by its\n"
    "                   name only where the content cannot tell); any other file is refused\n"
    "  --feed N         Program Speed, 0 to 1500 (default 500)\n"
    "  --travel N       Travel Speed, 0 to 1500 (default 800)\n"
    "  --power PERCENT  Laser Power (%), 0 to 100 (default 5)\n"
    "  --invert         bitmap: Invert (black and white change places)\n"
    "  --flip-h         bitmap: Flip horizontally (the top row becomes the bottom row)\n"
    "  --flip-v         bitmap: Flip vertically (the left column becomes the right one)\n"
    "  --output OUT     write the lines to the file OUT (as \"Save GCode\" does), not to the\n"
    "                   standard output; nothing is written when the conversion fails. A regular\n"
    "                   file is replaced once the lines are complete; a pipe or a device (such as\n"
    "                   /dev/stdout) is written into, as a shell redirection does\n"
    "  --estimate       print the job's estimated time instead of its lines (a stock GRBL 1.1),\n"
    "                   its lines timed as the streamer sends them: without comments and\n"
    "                   real-time bytes, blank and comment-only lines skipped\n"
    "  --buffered       with --estimate: the job streamed buffered, not line by line\n"
    "job options (the speeds, the power and these change plots, drawings and bitmaps, not a "
    "G-code program):\n"
    "  --laser-mode     Laser mode (GRBL 1.1, $32=1): M4 S0 first, the power on each\n"
    "                   burning line, M5 last (default: the power on its own line)\n"
    "  --raster MODE    bitmap: exact (only pure white stays unburnt, the default), threshold,\n"
    "                   dither (Floyd-Steinberg), grey (grey levels; needs --laser-mode) or\n"
    "                   trace (the dark areas as threshold finds them, traced into smooth\n"
    "                   outlines burnt as lines, as a drawing is)\n"
    "  --threshold N    bitmap, --raster threshold or trace: luminance below N burns, 1 to 254\n"
    "                   (default 128)\n"
    "  --levels N       bitmap, --raster grey: levels from black to white, 2 to 256 (default 256)\n"
    "  --min-power P    bitmap, --raster grey: the low end of the power scale, 0 to 100 (default\n"
    "                   0). Black burns at PERCENT, each lighter level one step less, and white\n"
    "                   is never burnt: the lightest burnt level gets P + (PERCENT - P) / (N - 1)\n"
    "                   with N levels, not P itself\n"
    "  --pixel-size MM  bitmap: millimetres per pixel, 0.05 to 1 (default 0.1)\n"
    "  --bidirectional  bitmap: odd rows run right to left\n"
    "  --speckle N      bitmap, --raster trace: dark areas of at most N pixels are dropped, 0 to\n"
    "                   10000 (default 2)\n"
    "  --smoothing A    bitmap, --raster trace: 0 keeps every corner, 1.34 rounds them all, 0 to\n"
    "                   1.34 (default 1)\n"
    "layer options (drawings, projects and plots): a drawing's layers are its colours, a plot's "
    "its\n"
    "pens (SP1 ... SP8); each starts with --feed, --travel and --power, fills before lines. A\n"
    "plot burns command by command in file order, exactly as without layers, unless one of these\n"
    "is given:\n"
    "  --list-layers    print the job's layers instead of its lines, one a line: number, colour,\n"
    "                   name, mode, speed, power, passes (and \"air\" where air assist is on)\n"
    "  --layer N:SETTINGS\n"
    "                   change layer N (from 1, as --list-layers numbers them); SETTINGS is a\n"
    "                   comma-separated list of mode=line|fill|off (burn the paths, hatch the\n"
    "                   closed shapes, or burn nothing), speed=F (Program Speed, 0 to 1500),\n"
    "                   power=P (percent, 0 to 100), passes=K (1 to 100, the layer repeated) and\n"
    "                   air=on|off (M8 before the layer, M9 after it). Repeatable, e.g.\n"
    "                   --layer 1:mode=fill,power=20 --layer 2:speed=200,power=100,passes=2\n"
    "  --fill-interval MM\n"
    "                   every fill layer: millimetres between hatch rows, 0.01 to 100 (default "
    "0.1)\n"
    "  --fill-angle DEG every fill layer: the rows' angle, counter-clockwise, -360 to 360 (default "
    "0)\n"
    "  --cut-order on|off\n"
    "                   every layer: paths inside a closed path first and the least travel\n"
    "                   (on), or file order (off). Default on for drawings, off for plots\n"
    "placement (the whole job: scaled, mirrored and rotated about its own centre, then its origin\n"
    "put on the work zero, then moved):\n"
    "  --mirror x|y     x: left and right swapped; y: top and bottom swapped (both: give both)\n"
    "  --rotate DEG     counter-clockwise, -360 to 360\n"
    "  --scale S|SX,SY  one scale keeping the aspect, or one for X and one for Y, 0.001 to 1000\n"
    "  --origin WHERE   as-drawn (the drawing's own coordinates, the default), lower-left (the\n"
    "                   job's lower-left corner on the work zero) or centre (its centre there)\n"
    "  --move X,Y       millimetres added to every point, -100000 to 100000 each\n"
    "material test options (no FILE: the job is a grid of squares, one row a speed from the\n"
    "bottom up, one column a power from the left, each square a layer of its own, with the\n"
    "speeds written left of the rows and the powers above the columns; the labels are layer 1,\n"
    "burnt first at --feed and --power, as a new layer is, and every travel is at --travel):\n"
    "  --material-test  make the test grid instead of converting a file\n"
    "  --test-speed-min F, --test-speed-max F\n"
    "                   the bottom row's and the top row's speed, 1 to 1500 (default 300 and\n"
    "                   1500); the rows between step evenly, rounded to whole mm/min\n"
    "  --test-speed-steps N\n"
    "                   how many rows, 1 to 20 (default 5; with 1 only the lowest speed)\n"
    "  --test-power-min P, --test-power-max P\n"
    "                   the left and the right column's power in percent, 0 to 100 (default 20\n"
    "                   and 100); the columns between step evenly, rounded to 0.1 %\n"
    "  --test-power-steps N\n"
    "                   how many columns, 1 to 20 (default 5)\n"
    "  --test-size MM   the side of a square, 1 to 100 (default 10), 3 mm apart\n"
    "  --test-mode line|fill\n"
    "                   the squares burnt round their outline, or filled with rows at\n"
    "                   --fill-interval (the default)\n"
    "The travel with the laser off, after ordering and before it, goes to the standard error\n"
    "(\"Travel 1,234 mm (was 4,567 mm)\"), as do a project's notes.\n";

int Usage(const std::string& problem) {
  std::cerr << "lumacut-convert: " << problem << "\n" << kUsage;
  return 2;
}

// A file the converter does not take: said in one line, with the usage's exit status.
int Refuse(const std::string& problem) {
  std::cerr << "lumacut-convert: " << problem << "\n";
  return 2;
}

// Which inputs an option changes: every converted one, bitmaps alone, the jobs of layers
// (drawings, projects, plots that any of them is given to, and a material test), or a material
// test alone.
enum class AppliesTo { kConverted, kBitmaps, kLayers, kMaterialTest };

constexpr double kMaxRate = 1500;  // the speed boxes' range
constexpr double kMaxAngle = 360;  // degrees either way
// A project's source may be any file a job opens.
constexpr std::int64_t kMaxSourceBytes =
    std::max({lumacut::kMaxPlotFileBytes, lumacut::kMaxDrawingFileBytes,
              lumacut::kMaxGcodeFileBytes, lumacut::kMaxBitmapFileBytes});

// A --layer option: the settings it changes on the layer of that number (from 1, as the job
// lists its layers).
struct LayerChange {
  int number = 0;
  std::optional<lumacut::LayerMode> mode;
  std::optional<std::int32_t> feed_rate, power_s;
  std::optional<int> passes;
  std::optional<bool> air_assist;
};

struct Request {
  std::string file;
  lumacut::JobSpeeds speeds;  // "Program Speed", "Travel Speed", "Laser Power (%)"
  lumacut::BitmapOptions bitmap;
  lumacut::JobOptions job;
  std::optional<std::string> output;
  bool estimate = false, buffered = false;
  // The layers' options: applied to the job's layers after their settings are made (from the
  // speeds above, or put back from a project).
  std::vector<LayerChange> layer_changes;
  std::optional<double> fill_interval_mm, fill_angle_deg;
  std::optional<bool> order_cuts;
  lumacut::Placement placement;
  bool list_layers = false;
  // --material-test: the grid instead of a FILE; its labels and travel take `speeds`.
  bool material_test = false;
  lumacut::MaterialTestOptions test;
  // The options given that change only some inputs, in their order, for the warnings.
  std::vector<std::pair<std::string, AppliesTo>> given;
};

// A plain decimal number: digits with at most one point, a sign in front or none. No exponent,
// no hexadecimal, no "inf" or "nan", no blanks; read the same in every locale.
std::optional<double> ParsePlainNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    const std::optional<double> magnitude = ParsePlainNumber(text.substr(1));
    if (!magnitude || text.size() < 2 || text[1] == '+' || text[1] == '-') return std::nullopt;
    return text.front() == '-' ? -*magnitude : *magnitude;
  }
  const std::size_t point = text.find('.');
  const std::size_t digits = text.size() - (point == std::string_view::npos ? 0 : 1);
  if (digits == 0 || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      (point != std::string_view::npos && text.find('.', point + 1) != std::string_view::npos))
    return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct NumberOption {
  const char* name;
  double low, high;
  bool whole;
  std::optional<AppliesTo> applies;  // nothing: every input
  std::optional<RasterMode> needs;   // the raster mode it belongs to, if any
  void (*set)(Request&, double);
  std::optional<RasterMode> or_needs = {};  // a second mode it belongs to
};
const NumberOption kNumberOptions[] = {
    {"--feed",
     0,
     kMaxRate,
     false,
     AppliesTo::kConverted,
     {},
     [](Request& r, double v) { r.speeds.feed_rate = lumacut::RoundToInt32(v); }},
    {"--travel",
     0,
     kMaxRate,
     false,
     AppliesTo::kConverted,
     {},
     [](Request& r, double v) { r.speeds.travel_rate = lumacut::RoundToInt32(v); }},
    // The power box has one decimal, as in the window.
    {"--power",
     0,
     100,
     false,
     AppliesTo::kConverted,
     {},
     [](Request& r, double v) { r.speeds.laser_power_s = lumacut::LaserPowerValue(v); }},
    {"--fill-interval",
     lumacut::kMinHatchIntervalMm,
     lumacut::kMaxHatchIntervalMm,
     false,
     AppliesTo::kLayers,
     {},
     [](Request& r, double v) { r.fill_interval_mm = v; }},
    {"--fill-angle",
     -kMaxAngle,
     kMaxAngle,
     false,
     AppliesTo::kLayers,
     {},
     [](Request& r, double v) { r.fill_angle_deg = v; }},
    {"--rotate",
     -kMaxAngle,
     kMaxAngle,
     false,
     AppliesTo::kLayers,
     {},
     [](Request& r, double v) { r.placement.rotation_deg = v; }},
    {"--threshold", lumacut::kMinThreshold, lumacut::kMaxThreshold, true, AppliesTo::kBitmaps,
     RasterMode::kThreshold, [](Request& r, double v) { r.job.threshold = static_cast<int>(v); },
     RasterMode::kTrace},
    {"--levels", lumacut::kMinGreyLevels, lumacut::kMaxGreyLevels, true, AppliesTo::kBitmaps,
     RasterMode::kGreyLevels,
     [](Request& r, double v) { r.job.grey_levels = static_cast<int>(v); }},
    {"--min-power", 0, lumacut::kMaxMinPowerPercent, false, AppliesTo::kBitmaps,
     RasterMode::kGreyLevels, [](Request& r, double v) { r.job.min_power_percent = v; }},
    {"--speckle", lumacut::kMinSpeckle, lumacut::kMaxSpeckle, true, AppliesTo::kBitmaps,
     RasterMode::kTrace, [](Request& r, double v) { r.job.trace_speckle = static_cast<int>(v); }},
    {"--smoothing", lumacut::kMinSmoothing, lumacut::kMaxSmoothing, false, AppliesTo::kBitmaps,
     RasterMode::kTrace, [](Request& r, double v) { r.job.trace_smoothing = v; }},
    {"--test-speed-min",
     1,
     kMaxRate,
     false,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.min_feed_rate = lumacut::RoundToInt32(v); }},
    {"--test-speed-max",
     1,
     kMaxRate,
     false,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.max_feed_rate = lumacut::RoundToInt32(v); }},
    {"--test-speed-steps",
     1,
     lumacut::kMaxMaterialTestSteps,
     true,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.speed_steps = static_cast<int>(v); }},
    {"--test-power-min",
     0,
     100,
     false,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.min_power_percent = v; }},
    {"--test-power-max",
     0,
     100,
     false,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.max_power_percent = v; }},
    {"--test-power-steps",
     1,
     lumacut::kMaxMaterialTestSteps,
     true,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.power_steps = static_cast<int>(v); }},
    {"--test-size",
     lumacut::kMinMaterialTestSquareMm,
     lumacut::kMaxMaterialTestSquareMm,
     false,
     AppliesTo::kMaterialTest,
     {},
     [](Request& r, double v) { r.test.square_mm = v; }},
    {"--pixel-size",
     lumacut::kMinPixelSizeMm,
     lumacut::kMaxPixelSizeMm,
     false,
     AppliesTo::kBitmaps,
     {},
     [](Request& r, double v) { r.job.pixel_size_mm = v; }},
};

struct FlagOption {
  const char* name;
  std::optional<AppliesTo> applies;
  void (*set)(Request&);
};
const FlagOption kFlagOptions[] = {
    {"--invert", AppliesTo::kBitmaps, [](Request& r) { r.bitmap.invert = true; }},
    {"--flip-h", AppliesTo::kBitmaps, [](Request& r) { r.bitmap.flip_horizontally = true; }},
    {"--flip-v", AppliesTo::kBitmaps, [](Request& r) { r.bitmap.flip_vertically = true; }},
    {"--bidirectional", AppliesTo::kBitmaps, [](Request& r) { r.job.bidirectional = true; }},
    {"--laser-mode", AppliesTo::kConverted,
     [](Request& r) { r.job.form = lumacut::GcodeForm::kLaserMode; }},
    {"--estimate", {}, [](Request& r) { r.estimate = true; }},
    {"--buffered", {}, [](Request& r) { r.buffered = true; }},
    {"--list-layers", AppliesTo::kLayers, [](Request& r) { r.list_layers = true; }},
    {"--material-test", {}, [](Request& r) { r.material_test = true; }},
};

// A plain number within [low, high] (a whole one when `whole`).
std::optional<double> NumberWithin(std::string_view text, double low, double high, bool whole) {
  const std::optional<double> value = ParsePlainNumber(text);
  if (!value || *value < low || *value > high || (whole && *value != static_cast<int>(*value)))
    return std::nullopt;
  return value;
}

// The parts of `text` between the commas.
std::vector<std::string_view> CommaParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string_view::npos) return parts;
    from = comma + 1;
  }
}

// On or off, the two words of a switch.
std::optional<bool> Switch(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

constexpr int kMaxLayerNumber = 100'000;

// "N:mode=line,speed=300,power=80,passes=2,air=on": the layer's number, then what changes.
bool ParseLayerChange(std::string_view text, Request& r) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::optional<double> number =
      NumberWithin(text.substr(0, colon), 1, kMaxLayerNumber, true);
  if (!number || text.substr(0, 1) == "+") return false;
  LayerChange change;
  change.number = static_cast<int>(*number);
  for (const std::string_view part : CommaParts(text.substr(colon + 1))) {
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = part.substr(0, equals), value = part.substr(equals + 1);
    if (key == "mode") {
      const struct {
        std::string_view name;
        lumacut::LayerMode mode;
      } modes[] = {{"line", lumacut::LayerMode::kLine},
                   {"fill", lumacut::LayerMode::kFill},
                   {"off", lumacut::LayerMode::kOff}};
      for (const auto& each : modes)
        if (value == each.name) change.mode = each.mode;
      if (!change.mode) return false;
    } else if (key == "speed") {
      const std::optional<double> speed = NumberWithin(value, 0, kMaxRate, false);
      if (!speed) return false;
      change.feed_rate = lumacut::RoundToInt32(*speed);
    } else if (key == "power") {
      const std::optional<double> power = NumberWithin(value, 0, 100, false);
      if (!power) return false;
      change.power_s = lumacut::LaserPowerValue(*power);
    } else if (key == "passes") {
      const std::optional<double> passes =
          NumberWithin(value, lumacut::kMinLayerPasses, lumacut::kMaxLayerPasses, true);
      if (!passes) return false;
      change.passes = static_cast<int>(*passes);
    } else if (key == "air") {
      change.air_assist = Switch(value);
      if (!change.air_assist) return false;
    } else {
      return false;
    }
  }
  r.layer_changes.push_back(change);
  return true;
}

// "S" or "SX,SY".
bool ParseScale(std::string_view text, Request& r) {
  const std::vector<std::string_view> parts = CommaParts(text);
  if (parts.size() > 2) return false;
  std::optional<double> scales[2];
  for (std::size_t k = 0; k < parts.size(); ++k) {
    scales[k] =
        NumberWithin(parts[k], lumacut::kMinPlacementScale, lumacut::kMaxPlacementScale, false);
    if (!scales[k]) return false;
  }
  r.placement.scale_x = *scales[0];
  r.placement.scale_y = parts.size() == 2 ? *scales[1] : *scales[0];
  return true;
}

// "X,Y" in millimetres.
bool ParseMove(std::string_view text, Request& r) {
  const std::vector<std::string_view> parts = CommaParts(text);
  if (parts.size() != 2) return false;
  const std::optional<double> x = NumberWithin(parts[0], -lumacut::kMaxPlacementOffsetMm,
                                               lumacut::kMaxPlacementOffsetMm, false),
                              y = NumberWithin(parts[1], -lumacut::kMaxPlacementOffsetMm,
                                               lumacut::kMaxPlacementOffsetMm, false);
  if (!x || !y) return false;
  r.placement.offset_x_mm = *x;
  r.placement.offset_y_mm = *y;
  return true;
}

// Options whose value is a word or a list; `form` says what they take, for the message.
struct TextOption {
  const char* name;
  const char* form;
  bool (*set)(std::string_view, Request&);
  AppliesTo applies = AppliesTo::kLayers;
};
const TextOption kTextOptions[] = {
    {"--layer", "N:mode=line|fill|off,speed=F,power=P,passes=K,air=on|off", ParseLayerChange},
    {"--cut-order", "on or off",
     [](std::string_view text, Request& r) {
       r.order_cuts = Switch(text);
       return r.order_cuts.has_value();
     }},
    {"--move", "X,Y in mm", ParseMove},
    {"--scale", "S or SX,SY", ParseScale},
    {"--mirror", "x or y",
     [](std::string_view text, Request& r) {
       (text == "x" ? r.placement.mirror_x : r.placement.mirror_y) = true;
       return text == "x" || text == "y";
     }},
    {"--origin", "as-drawn, lower-left or centre",
     [](std::string_view text, Request& r) {
       const struct {
         std::string_view name;
         lumacut::JobOrigin origin;
       } origins[] = {{"as-drawn", lumacut::JobOrigin::kAsDrawn},
                      {"lower-left", lumacut::JobOrigin::kLowerLeft},
                      {"centre", lumacut::JobOrigin::kCentre}};
       for (const auto& each : origins) {
         if (text != each.name) continue;
         r.placement.origin = each.origin;
         return true;
       }
       return false;
     }},
    {"--test-mode", "line or fill",
     [](std::string_view text, Request& r) {
       r.test.square_mode = text == "line" ? lumacut::LayerMode::kLine : lumacut::LayerMode::kFill;
       return text == "line" || text == "fill";
     },
     AppliesTo::kMaterialTest},
};

const struct {
  const char* name;
  RasterMode mode;
} kRasterModes[] = {{"exact", RasterMode::kExact},
                    {"threshold", RasterMode::kThreshold},
                    {"dither", RasterMode::kDither},
                    {"grey", RasterMode::kGreyLevels},
                    {"trace", RasterMode::kTrace}};

const char* RasterName(RasterMode mode) {
  for (const auto& each : kRasterModes)
    if (each.mode == mode) return each.name;
  return "";
}

enum class Parsed { kRun, kHelp, kBad };

// Reads the command line into `request`. kBad with `problem` for the usage message: an unknown
// option, a value that is not a plain number within its control's range, or options that
// contradict each other or do nothing together.
Parsed ParseArguments(const std::vector<std::string>& args, Request& request,
                      std::string& problem) {
  std::vector<const NumberOption*> numbers_given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") return Parsed::kHelp;
    const bool valued = arg == "--output" || arg == "--raster" ||
                        std::any_of(std::begin(kNumberOptions), std::end(kNumberOptions),
                                    [&](const NumberOption& o) { return arg == o.name; }) ||
                        std::any_of(std::begin(kTextOptions), std::end(kTextOptions),
                                    [&](const TextOption& o) { return arg == o.name; });
    if (valued && i + 1 >= args.size()) {
      problem = arg + " needs a value";
      return Parsed::kBad;
    }
    if (arg == "--output") {
      request.output = args[++i];
      continue;
    }
    if (arg == "--raster") {
      const std::string& text = args[++i];
      bool known = false;
      for (const auto& mode : kRasterModes) {
        if (text != mode.name) continue;
        request.job.raster = mode.mode;
        known = true;
      }
      if (!known) {
        problem = "bad value for --raster: " + text + " (exact, threshold, dither, grey or trace)";
        return Parsed::kBad;
      }
      request.given.emplace_back(arg, AppliesTo::kBitmaps);
      continue;
    }
    bool matched = false;
    for (const TextOption& option : kTextOptions) {
      if (arg != option.name) continue;
      matched = true;
      const std::string& text = args[++i];
      if (!option.set(text, request)) {
        problem = "bad value for " + arg + ": " + text + " (" + option.form + ")";
        return Parsed::kBad;
      }
      request.given.emplace_back(arg, option.applies);
    }
    for (const NumberOption& option : kNumberOptions) {
      if (arg != option.name) continue;
      matched = true;
      const std::string& text = args[++i];
      const std::optional<double> value = NumberWithin(text, option.low, option.high, option.whole);
      if (!value) {
        char range[64];
        std::snprintf(range, sizeof range, " (%s%g to %g)",
                      option.whole ? "a whole number, " : "a plain number, ", option.low,
                      option.high);
        problem = "bad value for " + arg + ": " + text + range;
        return Parsed::kBad;
      }
      option.set(request, *value);
      if (option.applies) request.given.emplace_back(arg, *option.applies);
      numbers_given.push_back(&option);
    }
    for (const FlagOption& flag : kFlagOptions) {
      if (arg != flag.name) continue;
      matched = true;
      flag.set(request);
      if (flag.applies) request.given.emplace_back(arg, *flag.applies);
    }
    if (matched) continue;
    if (arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + arg;
      return Parsed::kBad;
    }
    if (!request.file.empty()) {
      problem = "only one FILE";
      return Parsed::kBad;
    }
    request.file = arg;
  }
  auto bad = [&](std::string why) {
    problem = std::move(why);
    return Parsed::kBad;
  };
  if (request.material_test && !request.file.empty())
    return bad("--material-test makes a job of its own: it takes no FILE");
  if (request.file.empty() && !request.material_test) return bad("no FILE given");
  for (const auto& [name, applies] : request.given) {
    if (applies == AppliesTo::kMaterialTest && !request.material_test)
      return bad(name + " belongs to --material-test");
  }
  const lumacut::MaterialTestOptions& test = request.test;
  if (test.min_feed_rate > test.max_feed_rate)
    return bad("--test-speed-min (" + std::to_string(test.min_feed_rate) +
               ") is above --test-speed-max (" + std::to_string(test.max_feed_rate) + ")");
  if (test.min_power_percent > test.max_power_percent) {
    char powers[96];
    std::snprintf(powers, sizeof powers, "--test-power-min (%g) is above --test-power-max (%g)",
                  test.min_power_percent, test.max_power_percent);
    return bad(powers);
  }
  for (const NumberOption* option : numbers_given) {
    if (option->needs && request.job.raster != *option->needs &&
        !(option->or_needs && request.job.raster == *option->or_needs))
      return bad(std::string(option->name) + " belongs to --raster " + RasterName(*option->needs) +
                 (option->or_needs ? std::string(" or ") + RasterName(*option->or_needs) : "") +
                 ", not to --raster " + RasterName(request.job.raster));
  }
  if (request.job.raster == RasterMode::kGreyLevels &&
      request.job.form != lumacut::GcodeForm::kLaserMode)
    return bad("--raster grey needs --laser-mode");
  if (request.buffered && !request.estimate)
    return bad("--buffered needs --estimate: it says how the estimated job is streamed");
  if (request.estimate && request.output)
    return bad("--estimate prints the time instead of the lines: it takes no --output");
  return Parsed::kRun;
}

// The options given that `picks` chooses by what they change, as "--invert, --flip-h".
template <class Picks>
std::string OptionsGiven(const Request& request, Picks picks) {
  std::string names;
  for (const auto& [name, applies] : request.given) {
    if (picks(applies)) names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// One warning for the options that change nothing on this input, so that none is dropped
// unseen.
void WarnAboutIdleOptions(const Request& request, const std::string& input,
                          lumacut::InputFormat format) {
  using lumacut::InputFormat;
  const bool program = format == InputFormat::kGcode;
  const bool bitmap = lumacut::IsImageFormat(format);
  const std::string names = OptionsGiven(request, [&](AppliesTo applies) {
    return program || (bitmap ? applies == AppliesTo::kLayers : applies == AppliesTo::kBitmaps);
  });
  if (names.empty()) return;
  std::cerr << "lumacut-convert: warning: " << input << " is "
            << lumacut::InputFormatDescription(format)
            << (program  ? ", whose lines pass as they stand; ignored: "
                : bitmap ? "; layer and placement options ignored: "
                         : "; bitmap options ignored: ")
            << names << "\n";
}

bool SameFile(const std::string& a, const std::string& b) {
  const QString first = QFileInfo(QString::fromStdString(a)).canonicalFilePath();
  return !first.isEmpty() && first == QFileInfo(QString::fromStdString(b)).canonicalFilePath();
}

// Whether a plot is burnt through its layers rather than command by command in file order: only
// when something about its layers, their order or its placement was asked for.
bool PlotTakesLayers(const Request& request, const std::vector<lumacut::SavedLayer>& saved,
                     const lumacut::LayerSettings& fresh) {
  return !request.layer_changes.empty() || request.fill_interval_mm || request.fill_angle_deg ||
         request.order_cuts.value_or(false) || !request.placement.IsIdentity() ||
         request.list_layers ||
         std::any_of(saved.begin(), saved.end(),
                     [&](const lumacut::SavedLayer& layer) { return !(layer.settings == fresh); });
}

const char* ModeName(lumacut::LayerMode mode) {
  switch (mode) {
    case lumacut::LayerMode::kLine:
      return "line";
    case lumacut::LayerMode::kFill:
      return "fill";
    case lumacut::LayerMode::kOff:
      break;
  }
  return "off";
}

// The request's layer options on the job's layers. False with `problem` for a layer number the
// job does not have.
bool ChangeLayers(const Request& request, std::vector<lumacut::Layer>& layers,
                  std::string& problem) {
  for (lumacut::Layer& layer : layers) {
    lumacut::LayerSettings& s = layer.settings;
    if (request.fill_interval_mm) s.fill.interval_mm = *request.fill_interval_mm;
    if (request.fill_angle_deg) s.fill.angle_deg = *request.fill_angle_deg;
    if (request.order_cuts) s.order_cuts = *request.order_cuts;
  }
  for (const LayerChange& change : request.layer_changes) {
    if (static_cast<std::size_t>(change.number) > layers.size()) {
      problem = "--layer " + std::to_string(change.number) + ": the job has " +
                std::to_string(layers.size()) + (layers.size() == 1 ? " layer" : " layers") +
                " (see --list-layers)";
      return false;
    }
    lumacut::LayerSettings& s = layers[static_cast<std::size_t>(change.number - 1)].settings;
    if (change.mode) s.mode = *change.mode;
    if (change.feed_rate) s.speeds.feed_rate = *change.feed_rate;
    if (change.power_s) s.speeds.laser_power_s = *change.power_s;
    if (change.passes) s.passes = *change.passes;
    if (change.air_assist) s.air_assist = *change.air_assist;
  }
  return true;
}

// "1  #FF0000  Pen 1  line  speed 500  power 5%  passes 1": a line for each layer, in burning
// order, with the number --layer takes.
void ListLayers(const std::vector<lumacut::Layer>& layers) {
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const lumacut::Layer& layer = layers[k];
    const lumacut::LayerSettings& s = layer.settings;
    char power[32];
    std::snprintf(power, sizeof power, "%g", s.speeds.laser_power_s / 10.0);
    std::cout << k + 1 << '\t' << lumacut::ColourName(layer.colour) << '\t' << layer.name << '\t'
              << ModeName(s.mode) << "\tspeed " << s.speeds.feed_rate << "\tpower " << power
              << "%\tpasses " << s.passes << (s.air_assist ? "\tair" : "") << "\n";
  }
}

// Reads a project's source where the project holds no copy of it.
bool ReadProjectSource(const std::string& path, QByteArray& bytes) {
  std::string reason;
  return lumacut::ReadFileBounded(QString::fromStdString(path), kMaxSourceBytes, bytes, reason) ==
         lumacut::BoundedRead::kRead;
}

// What is converted: the file given, or the source of the project given.
struct Source {
  std::string path;  // names it in messages
  lumacut::InputFormat format = lumacut::InputFormat::kUnknown;
  std::optional<QByteArray> bytes;  // a project's copy; read from `path` otherwise
};

// A file for the readers that take a path: the source where it still holds the project's copy,
// else the copy written to `scratch`.
std::string SourceFile(const Source& source, QTemporaryDir& scratch, std::string& error) {
  if (!source.bytes) return source.path;
  QByteArray on_disk;
  if (ReadProjectSource(source.path, on_disk) && on_disk == *source.bytes) return source.path;
  const QString copy =
      scratch.filePath("source." + QFileInfo(QString::fromStdString(source.path)).suffix());
  QFile file(copy);
  if (!scratch.isValid() || !file.open(QIODevice::WriteOnly) ||
      file.write(*source.bytes) != source.bytes->size() || !file.flush()) {
    error = "cannot write the project's copy of " + source.path + " for its reader";
    return {};
  }
  return copy.toStdString();
}

bool ConvertsAtAll(lumacut::InputFormat format) {
  using lumacut::InputFormat;
  return format == InputFormat::kHpgl || lumacut::IsImageFormat(format) ||
         format == InputFormat::kGcode || lumacut::ReadsAsDrawing(format);
}

// The lines of a job of layers, with the request's layer options and placement on it; the log's
// travel goes to the standard error. An exit status where that ends the run: a layer the job does
// not have, or the layers listed instead of the lines.
std::optional<int> WriteJob(lumacut::DrawingJob& job, const Request& request,
                            lumacut::LineList& gcode) {
  job.placement = request.placement;
  std::string problem;
  if (!ChangeLayers(request, job.layers, problem)) return Refuse(problem);
  if (request.list_layers) {
    ListLayers(job.layers);
    return 0;
  }
  lumacut::NullSurface surface;
  std::vector<std::string> travel;
  lumacut::WriteDrawingJob(job, request.job.form, {}, gcode, surface, travel);
  for (const std::string& line : travel) std::cerr << line << "\n";
  return std::nullopt;
}

// The job's lines where the request wants them: estimated, in --output, or on the standard
// output. `ok` false: the conversion stopped with `error`.
int PutOut(const Request& request, const lumacut::LineList& gcode, bool ok, std::string error) {
  if (!ok && (gcode.Empty() || request.estimate)) {
    std::cerr << "lumacut-convert: " << error << "\n";
    return 1;
  }
  if (request.estimate) {
    // The controller's settings are not known here: the firmware's defaults stand in.
    lumacut::EstimateSetup setup;
    setup.streaming =
        request.buffered ? lumacut::StreamingMode::kBuffered : lumacut::StreamingMode::kLineByLine;
    const std::optional<lumacut::JobEstimate> estimated = lumacut::EstimateJob(gcode, setup);
    if (!estimated) {
      std::cerr << "lumacut-convert: the job cannot be estimated: the controller would stop it\n";
      return 1;
    }
    std::cout << lumacut::EstimateCaption(*estimated) << "\n";
    return 0;
  }
  if (request.output) {
    // An incomplete job is not written: the error is the conversion's or the save's.
    if (ok && lumacut::SaveLinesFile(gcode, *request.output, error, {},
                                     lumacut::SpecialTarget::kWriteInto))
      return 0;
    std::cerr << "lumacut-convert: " << error << "\n";
    return 1;
  }
  const std::string text = gcode.JoinedText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!ok) {
    // A value out of range stops the conversion: the page keeps what came before, but the job
    // is not complete, so this is not a success.
    std::cerr << "lumacut-convert: " << error << "\n";
    return 1;
  }
  return 0;
}

// The material test's grid as a job of its layers.
int MakeMaterialTest(Request request, int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string idle =
      OptionsGiven(request, [](AppliesTo applies) { return applies == AppliesTo::kBitmaps; });
  if (!idle.empty())
    std::cerr << "lumacut-convert: warning: a material test is no bitmap; ignored: " << idle
              << "\n";
  request.test.speeds = request.speeds;
  lumacut::DrawingJob job;
  job.layers = lumacut::MaterialTestLayers(request.test);
  lumacut::LineList gcode;
  if (const std::optional<int> exit = WriteJob(job, request, gcode)) return *exit;
  return PutOut(request, gcode, true, {});
}

}  // namespace

int main(int argc, char** argv) {
  // A photo's decoder says what it met in lines of its own; the refusal says it in one.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
  const std::vector<std::string> args(argv + 1, argv + argc);
  Request request;
  std::string problem;
  switch (ParseArguments(args, request, problem)) {
    case Parsed::kHelp:
      std::cout << kUsage;
      return 0;
    case Parsed::kBad:
      return Usage(problem);
    case Parsed::kRun:
      break;
  }
  if (request.material_test) return MakeMaterialTest(std::move(request), argc, argv);
  const std::string& file = request.file;
  std::string error;
  // Only a regular file is opened: a FIFO would hold the open, and the first bytes that tell
  // what the file is would be gone from a pipe.
  const std::optional<lumacut::InputFormat> format =
      lumacut::DetectFileInputFormat(QString::fromStdString(file), error);
  if (!format) {
    std::cerr << "lumacut-convert: cannot read " << file << ": " << error << "\n";
    return 1;
  }
  using lumacut::InputFormat;
  Source source{file, *format, std::nullopt};
  std::vector<lumacut::SavedLayer> saved_layers;
  bool order_plot_cuts = false;
  if (*format == InputFormat::kProject) {
    QByteArray text;
    std::string reason;
    if (lumacut::ReadFileBounded(QString::fromStdString(file), lumacut::kMaxProjectFileBytes, text,
                                 reason) != lumacut::BoundedRead::kRead)
      return Refuse("cannot read the project " + file + ": " + reason);
    lumacut::ProjectRead read = lumacut::ParseProject(text, ReadProjectSource);
    if (!read.ok) return Refuse(file + ": " + read.error);
    for (const std::string& note : read.notes) std::cerr << "lumacut-convert: " << note << "\n";
    lumacut::Project& project = read.project;
    source.path = project.source_path;
    source.bytes = std::move(project.source_copy);
    const std::string_view head(
        source.bytes->constData(),
        std::min<std::size_t>(source.bytes->size(), lumacut::kInputFormatHeadBytes));
    source.format = lumacut::DetectInputFormat(head, source.path);
    saved_layers = std::move(project.layers);
    order_plot_cuts = project.order_plot_cuts;
    // The project's settings, then what the command line says over them.
    Request from_project;
    from_project.speeds = project.speeds;
    from_project.job = project.options;
    from_project.placement = project.placement;
    if (ParseArguments(args, from_project, problem) != Parsed::kRun) return Usage(problem);
    request = std::move(from_project);
  }
  const bool drawing = lumacut::ReadsAsDrawing(source.format);
  // What the messages call the input: the file, or a project's source.
  const std::string input = source.bytes ? "the source of " + file + ", " + source.path : file;
  if (!ConvertsAtAll(source.format)) {
    return Refuse(input + " is " + std::string(lumacut::InputFormatDescription(source.format)) +
                  "; lumacut-convert converts HPGL plots, bitmaps, photos, SVG and DXF drawings "
                  "and Lumacut projects and passes G-code programs through");
  }
  // A drawing's text is drawn with the system's fonts, which take a windowing system; none is
  // shown, so the one that needs no display does.
  std::optional<QCoreApplication> plain_app;
  std::optional<QGuiApplication> drawing_app;
  if (drawing) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    drawing_app.emplace(argc, argv);
  } else {
    plain_app.emplace(argc, argv);
  }
  for (const std::string& made_from : {file, source.path}) {
    if (request.output && SameFile(made_from, *request.output))
      return Refuse("--output " + *request.output + " is " + made_from +
                    " itself: the job would take the place of the file it is made from");
  }
  WarnAboutIdleOptions(request, input, source.format);

  const lumacut::JobSpeeds& speeds = request.speeds;
  // A new layer burns as the speeds and power say; a plot's keeps its own order unless asked.
  lumacut::LayerSettings fresh;
  fresh.speeds = speeds;
  const bool plot = source.format == InputFormat::kHpgl;
  fresh.order_cuts = !plot || order_plot_cuts;
  const bool layered =
      drawing || (plot && (order_plot_cuts || PlotTakesLayers(request, saved_layers, fresh)));

  lumacut::LineList gcode, stored, log;
  bool ok = true;
  QTemporaryDir scratch;
  if (layered) {
    lumacut::Drawing design;
    const std::string_view bytes =
        source.bytes ? std::string_view(source.bytes->constData(),
                                        static_cast<std::size_t>(source.bytes->size()))
                     : std::string_view();
    if (plot) {
      QByteArray read;
      if (!source.bytes &&
          lumacut::ReadHpglBytes(source.path, read, error) != lumacut::HpglReadResult::kRead) {
        if (error.empty()) error = "Cannot read the plot file \"" + source.path + "\".";
        std::cerr << "lumacut-convert: " << error << "\n";
        return 1;
      }
      ok = lumacut::ReadHpglDrawing(
          source.path,
          source.bytes ? bytes
                       : std::string_view(read.constData(), static_cast<std::size_t>(read.size())),
          design, error);
    } else {
      ok = source.bytes ? lumacut::ReadDrawingBytes(source.path, bytes, design, error)
                        : lumacut::ReadDrawingFile(source.path, design, error);
    }
    if (!ok) {
      std::cerr << "lumacut-convert: " << error << "\n";
      return 1;
    }
    for (const std::string& warning : design.warnings)
      std::cerr << "lumacut-convert: warning: " << warning << "\n";
    lumacut::DrawingJob job = lumacut::NewDrawingJob(design, fresh);
    if (!saved_layers.empty()) {
      std::vector<std::string> notes;
      job.layers = lumacut::WithSavedLayers(std::move(job.layers), saved_layers, notes);
      for (const std::string& note : notes) std::cerr << "lumacut-convert: " << note << "\n";
    }
    if (const std::optional<int> exit = WriteJob(job, request, gcode)) return *exit;
  } else if (source.format == InputFormat::kGcode) {
    const std::string path = SourceFile(source, scratch, error);
    ok = !path.empty() && lumacut::ReadGcodeFile(path, gcode, error);
  } else {
    const std::string path = SourceFile(source, scratch, error);
    if (path.empty()) {
      std::cerr << "lumacut-convert: " << error << "\n";
      return 1;
    }
    lumacut::NullSurface surface;
    lumacut::NullProgress progress;
    lumacut::JobImporter importer(gcode, stored, log, surface, progress, [&] { return speeds; });
    importer.SetBitmapOptionsReader([&] { return request.bitmap; });
    importer.SetJobOptionsReader([&] { return request.job; });
    if (lumacut::IsImageFormat(source.format)) {
      // A project's bitmap burns with its saved layer and placement, as the window opens it.
      ok = source.bytes ? importer.OpenProject(file, error) : importer.OpenBitmap(path, error);
    } else {
      importer.BeginOpenHpgl();
      ok = importer.LoadHpglFile(path, error);
    }
  }
  return PutOut(request, gcode, ok, error);
}
