// lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h] [--flip-v]
//                 [--laser-mode] [--raster MODE] [--threshold N] [--levels N] [--min-power P]
//                 [--pixel-size MM] [--bidirectional] [--output OUT | --estimate [--buffered]]
// Prints the lines that the G-code page would hold after opening FILE at program start with
// those control values, through the same core code as the window. What FILE is comes from its
// content: a plot, a bitmap, a photo or a drawing is converted, a G-code program passes as it
// stands (or is estimated), and anything else is refused rather than read as a plot of nothing.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rounding.h"
#include "import/drawing_file.h"
#include "import/gcode_import.h"
#include "import/import_files.h"
#include "import/input_format.h"
#include "import/job_importer.h"
#include "sim/job_estimate.h"

namespace {

using lumacut::RasterMode;

constexpr const char* kUsage =
    "usage: lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h]"
    " [--flip-v] [--output OUT | --estimate [--buffered]] [job options]\n"
    "  FILE             an HPGL plot, a BMP bitmap, a PNG, JPEG, GIF, TIFF or WebP photo, or an\n"
    "                   SVG (or SVGZ) drawing or a DXF drawing, converted (a drawing placed on\n"
    "                   the bed as \"Open Drawing\" places it); or a G-code program, whose lines\n"
    "                   pass as they stand. Told by its content (by its name only where the\n"
    "                   content cannot tell); any other file is refused\n"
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
    "                   1.34 (default 1)\n";

int Usage(const std::string& problem) {
  std::cerr << "lumacut-convert: " << problem << "\n" << kUsage;
  return 2;
}

// A file the converter does not take: said in one line, with the usage's exit status.
int Refuse(const std::string& problem) {
  std::cerr << "lumacut-convert: " << problem << "\n";
  return 2;
}

// Which inputs an option changes.
enum class AppliesTo { kConverted, kBitmaps };

struct Request {
  std::string file;
  double feed = 500, travel = 800, power = 5;
  lumacut::BitmapOptions bitmap;
  lumacut::JobOptions job;
  std::optional<std::string> output;
  bool estimate = false, buffered = false;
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
    {"--feed", 0, 1500, false, AppliesTo::kConverted, {}, [](Request& r, double v) { r.feed = v; }},
    {"--travel",
     0,
     1500,
     false,
     AppliesTo::kConverted,
     {},
     [](Request& r, double v) { r.travel = v; }},
    {"--power",
     0,
     100,
     false,
     AppliesTo::kConverted,
     {},
     [](Request& r, double v) { r.power = v; }},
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
                                    [&](const NumberOption& o) { return arg == o.name; });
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
    for (const NumberOption& option : kNumberOptions) {
      if (arg != option.name) continue;
      matched = true;
      const std::string& text = args[++i];
      const std::optional<double> value = ParsePlainNumber(text);
      if (!value || *value < option.low || *value > option.high ||
          (option.whole && *value != static_cast<int>(*value))) {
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
  if (request.file.empty()) return bad("no FILE given");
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

// The images "Open Bitmap" reads: a BMP and the photo formats.
bool IsImage(lumacut::InputFormat format) {
  using lumacut::InputFormat;
  for (InputFormat image : {InputFormat::kBmp, InputFormat::kPng, InputFormat::kJpeg,
                            InputFormat::kGif, InputFormat::kTiff, InputFormat::kWebp}) {
    if (format == image) return true;
  }
  return false;
}

// One warning for the options that change nothing on this input, so that none is dropped
// unseen.
void WarnAboutIdleOptions(const Request& request, lumacut::InputFormat format) {
  if (IsImage(format)) return;
  const bool vector = format != lumacut::InputFormat::kGcode;
  std::string names;
  for (const auto& [name, applies] : request.given) {
    if (vector && applies != AppliesTo::kBitmaps) continue;
    names += (names.empty() ? "" : ", ") + name;
  }
  if (names.empty()) return;
  std::cerr << "lumacut-convert: warning: " << request.file << " is "
            << lumacut::InputFormatDescription(format)
            << (vector ? "; bitmap options ignored: "
                       : ", whose lines pass as they stand; ignored: ")
            << names << "\n";
}

bool SameFile(const std::string& a, const std::string& b) {
  const QString first = QFileInfo(QString::fromStdString(a)).canonicalFilePath();
  return !first.isEmpty() && first == QFileInfo(QString::fromStdString(b)).canonicalFilePath();
}

}  // namespace

int main(int argc, char** argv) {
  // A photo's decoder says what it met in lines of its own; the refusal says it in one.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
  Request request;
  std::string problem;
  switch (ParseArguments(std::vector<std::string>(argv + 1, argv + argc), request, problem)) {
    case Parsed::kHelp:
      std::cout << kUsage;
      return 0;
    case Parsed::kBad:
      return Usage(problem);
    case Parsed::kRun:
      break;
  }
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
  const bool drawing = lumacut::ReadsAsDrawing(*format);
  if (*format != InputFormat::kHpgl && !IsImage(*format) && *format != InputFormat::kGcode &&
      !drawing) {
    return Refuse(file + " is " + std::string(lumacut::InputFormatDescription(*format)) +
                  "; lumacut-convert converts HPGL plots, bitmaps, photos and SVG and DXF "
                  "drawings and passes G-code programs through");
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
  if (request.output && SameFile(file, *request.output))
    return Refuse("--output " + *request.output + " is " + file +
                  " itself: the job would take the place of the file it is made from");
  WarnAboutIdleOptions(request, *format);

  lumacut::JobSpeeds speeds;
  speeds.feed_rate = lumacut::RoundToInt32(request.feed);
  speeds.travel_rate = lumacut::RoundToInt32(request.travel);
  // The power box has one decimal, as in the window.
  speeds.laser_power_s = lumacut::LaserPowerValue(request.power);

  lumacut::LineList gcode, stored, log;
  bool ok = true;
  if (*format == InputFormat::kGcode) {
    ok = lumacut::ReadGcodeFile(file, gcode, error);
  } else {
    lumacut::NullSurface surface;
    lumacut::NullProgress progress;
    lumacut::JobImporter importer(gcode, stored, log, surface, progress, [&] { return speeds; });
    importer.SetBitmapOptionsReader([&] { return request.bitmap; });
    importer.SetJobOptionsReader([&] { return request.job; });
    if (IsImage(*format)) {
      ok = importer.OpenBitmap(file, error);
    } else if (drawing) {
      ok = importer.OpenDrawing(file, error);
    } else {
      importer.BeginOpenHpgl();
      ok = importer.LoadHpglFile(file, error);
    }
  }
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
