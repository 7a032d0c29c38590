// lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h] [--flip-v]
//                 [--laser-mode] [--raster MODE] [--threshold N] [--levels N] [--min-power P]
//                 [--pixel-size MM] [--bidirectional] [--output OUT] [--estimate [--buffered]]
// Prints the lines that the G-code page would hold after opening FILE at program start with
// those control values, through the same core code as the window. FILE is a bitmap when its name
// ends in ".bmp" (any case) or its content starts with "BM"; otherwise it is an HPGL plot.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/rounding.h"
#include "import/gcode_import.h"
#include "import/import_files.h"
#include "import/input_file.h"
#include "import/job_importer.h"
#include "sim/job_estimate.h"

namespace {

constexpr const char* kUsage =
    "usage: lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h]"
    " [--flip-v] [--output OUT] [--estimate [--buffered]] [job options]\n"
    "  FILE             a bitmap when named *.bmp or starting with \"BM\", else an HPGL plot\n"
    "  --feed N         Program Speed, 0 to 1500 (default 500)\n"
    "  --travel N       Travel Speed, 0 to 1500 (default 800)\n"
    "  --power PERCENT  Laser Power (%), 0 to 100 (default 5)\n"
    "  --invert         bitmap: Invert (black and white change places)\n"
    "  --flip-h         bitmap: Flip horizontally (the top row becomes the bottom row)\n"
    "  --flip-v         bitmap: Flip vertically (the left column becomes the right one)\n"
    "  --output OUT     write the lines to the file OUT (as \"Save GCode\" does), not to the\n"
    "                   standard output; nothing is written when the conversion fails\n"
    "  --estimate       print the job's estimated time instead of its lines (a stock GRBL 1.1)\n"
    "  --buffered       with --estimate: the job streamed buffered, not line by line\n"
    "job options:\n"
    "  --laser-mode     Laser mode (GRBL 1.1, $32=1): M4 S0 first, the power on each\n"
    "                   burning line, M5 last (default: the power on its own line)\n"
    "  --raster MODE    bitmap: exact (only pure white stays unburnt, the default), threshold,\n"
    "                   dither (Floyd-Steinberg) or grey (grey levels; needs --laser-mode)\n"
    "  --threshold N    bitmap, threshold: luminance below N burns, 1 to 254 (default 128)\n"
    "  --levels N       bitmap, grey: levels from black to white, 2 to 256 (default 256)\n"
    "  --min-power P    bitmap, grey: Laser Power (%) of the lightest level, 0 to 100 (default 0)\n"
    "  --pixel-size MM  bitmap: millimetres per pixel, 0.05 to 1 (default 0.1)\n"
    "  --bidirectional  bitmap: odd rows run right to left\n";

int Usage(const std::string& problem) {
  std::cerr << "lumacut-convert: " << problem << "\n" << kUsage;
  return 2;
}

// The whole text as a number, or nothing.
std::optional<double> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    return std::nullopt;
  }
  if (used != text.size()) return std::nullopt;
  return value;
}

// A number option, cropped to the limits of its spin box as the window would.
std::optional<double> NumberOption(const std::string& text, double low, double high) {
  const std::optional<double> value = ParseNumber(text);
  if (!value) return std::nullopt;
  return *value < low ? low : (*value > high ? high : *value);
}

// The options of how jobs are made. Values outside their ranges are refused, not cropped: the
// window offers only these choices. kTaken moves `i` past the option's value; kBad sets `problem`.
enum class JobArg { kNotOurs, kTaken, kBad };
JobArg JobOptionArg(const std::vector<std::string>& args, std::size_t& i, lumacut::JobOptions& job,
                    std::string& problem) {
  using lumacut::RasterMode;
  const std::string& arg = args[i];
  if (arg == "--laser-mode") {
    job.form = lumacut::GcodeForm::kLaserMode;
    return JobArg::kTaken;
  }
  if (arg == "--bidirectional") {
    job.bidirectional = true;
    return JobArg::kTaken;
  }
  struct Valued {
    const char* name;
    double low, high;
    bool whole;
  } const valued[] = {{"--raster", 0, 0, false},
                      {"--threshold", lumacut::kMinThreshold, lumacut::kMaxThreshold, true},
                      {"--levels", lumacut::kMinGreyLevels, lumacut::kMaxGreyLevels, true},
                      {"--min-power", 0, lumacut::kMaxMinPowerPercent, false},
                      {"--pixel-size", lumacut::kMinPixelSizeMm, lumacut::kMaxPixelSizeMm, false}};
  const Valued* option = nullptr;
  for (const Valued& v : valued)
    if (arg == v.name) option = &v;
  if (!option) return JobArg::kNotOurs;
  if (i + 1 >= args.size()) {
    problem = arg + " needs a value";
    return JobArg::kBad;
  }
  const std::string& text = args[++i];
  if (arg == "--raster") {
    const struct {
      const char* name;
      RasterMode mode;
    } modes[] = {{"exact", RasterMode::kExact},
                 {"threshold", RasterMode::kThreshold},
                 {"dither", RasterMode::kDither},
                 {"grey", RasterMode::kGreyLevels}};
    for (const auto& mode : modes) {
      if (text != mode.name) continue;
      job.raster = mode.mode;
      return JobArg::kTaken;
    }
    problem = "bad value for --raster: " + text + " (exact, threshold, dither or grey)";
    return JobArg::kBad;
  }
  const std::optional<double> value = ParseNumber(text);
  if (!value || !(*value >= option->low && *value <= option->high) ||
      (option->whole && *value != static_cast<int>(*value))) {
    char range[64];
    std::snprintf(range, sizeof range, " (%s%g to %g)", option->whole ? "a whole number, " : "",
                  option->low, option->high);
    problem = "bad value for " + arg + ": " + text + range;
    return JobArg::kBad;
  }
  if (arg == "--threshold") job.threshold = static_cast<int>(*value);
  if (arg == "--levels") job.grey_levels = static_cast<int>(*value);
  if (arg == "--min-power") job.min_power_percent = *value;
  if (arg == "--pixel-size") job.pixel_size_mm = *value;
  return JobArg::kTaken;
}

// A bitmap by its name or by the two bytes every BMP file starts with; `file` is a regular file.
bool IsBitmapFile(const std::string& path, QFile& file) {
  return QString::fromStdString(path).endsWith(".bmp", Qt::CaseInsensitive) || file.read(2) == "BM";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string file;
  double feed = 500, travel = 800, power = 5;
  lumacut::BitmapOptions bitmap_options;
  lumacut::JobOptions job_options;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> output;
  bool estimate = false;
  lumacut::StreamingMode streaming = lumacut::StreamingMode::kLineByLine;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string job_problem;
    switch (JobOptionArg(args, i, job_options, job_problem)) {
      case JobArg::kTaken:
        continue;
      case JobArg::kBad:
        return Usage(job_problem);
      case JobArg::kNotOurs:
        break;
    }
    const std::string& arg = args[i];
    if (arg == "--estimate") {
      estimate = true;
      continue;
    }
    if (arg == "--buffered") {
      streaming = lumacut::StreamingMode::kBuffered;
      continue;
    }
    // --output OUT: the lines go to a file, written as the window saves them.
    if (arg == "--output") {
      if (i + 1 >= args.size()) return Usage(arg + " needs a value");
      output = args[++i];
      continue;
    }
    struct Option {
      const char* name;
      double* value;
      double low, high;
    } options[] = {
        {"--feed", &feed, 0, 1500}, {"--travel", &travel, 0, 1500}, {"--power", &power, 0, 100}};
    bool matched = false;
    for (const Option& option : options) {
      if (arg != option.name) continue;
      matched = true;
      if (i + 1 >= args.size()) return Usage(arg + " needs a value");
      auto value = NumberOption(args[++i], option.low, option.high);
      if (!value) return Usage("bad value for " + arg + ": " + args[i]);
      *option.value = *value;
    }
    if (matched) continue;
    struct Flag {
      const char* name;
      bool* value;
    } flags[] = {{"--invert", &bitmap_options.invert},
                 {"--flip-h", &bitmap_options.flip_horizontally},
                 {"--flip-v", &bitmap_options.flip_vertically}};
    for (const Flag& flag : flags) {
      if (arg != flag.name) continue;
      matched = true;
      *flag.value = true;
    }
    if (matched) continue;
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') return Usage("unknown option " + arg);
    if (!file.empty()) return Usage("only one FILE");
    file = arg;
  }
  if (file.empty()) return Usage("no FILE given");
  if (job_options.raster == lumacut::RasterMode::kGreyLevels &&
      job_options.form != lumacut::GcodeForm::kLaserMode)
    return Usage("--raster grey needs --laser-mode");

  lumacut::JobSpeeds speeds;
  speeds.feed_rate = lumacut::RoundToInt32(feed);
  speeds.travel_rate = lumacut::RoundToInt32(travel);
  // The power box has one decimal, as in the window.
  speeds.laser_power_s = lumacut::LaserPowerValue(power);

  lumacut::LineList gcode, stored, log;
  lumacut::NullSurface surface;
  lumacut::NullProgress progress;
  lumacut::JobImporter importer(gcode, stored, log, surface, progress, [&] { return speeds; });
  std::string error;
  bool ok = true;
  // The sniff would eat the head of a pipe, and a FIFO would hold the open: only a regular file
  // is taken.
  QFile input;
  if (lumacut::OpenRegularFile(input, QString::fromStdString(file), error) !=
      lumacut::FileOpen::kOpened) {
    std::cerr << "lumacut-convert: cannot read " << file << ": " << error << "\n";
    return 1;
  }
  importer.SetBitmapOptionsReader([&] { return bitmap_options; });
  importer.SetJobOptionsReader([&] { return job_options; });
  const bool bitmap = IsBitmapFile(file, input);
  input.close();
  if (bitmap) {
    ok = importer.OpenBitmap(file, error);
  } else {
    importer.BeginOpenHpgl();
    ok = importer.LoadHpglFile(file, error);
  }
  if (!ok && gcode.Empty()) {
    std::cerr << "lumacut-convert: " << error << "\n";
    return 1;
  }
  if (estimate && ok) {
    // The controller's settings are not known here: the firmware's defaults stand in.
    lumacut::EstimateSetup setup;
    setup.streaming = streaming;
    const std::optional<double> seconds = lumacut::EstimateJobSeconds(gcode, setup);
    if (!seconds) {
      std::cerr << "lumacut-convert: the job cannot be estimated: the controller would stop it\n";
      return 1;
    }
    std::cout << lumacut::EstimateCaption(*seconds) << "\n";
    return 0;
  }
  if (output) {
    // An incomplete job is not written: the error is the conversion's or the save's.
    if (ok && lumacut::SaveLinesFile(gcode, *output, error)) return 0;
    std::cerr << "lumacut-convert: " << error << "\n";
    return 1;
  }
  std::string text = gcode.JoinedText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!ok) {
    // A value out of range stops the conversion: the page keeps what came before, but the job
    // is not complete, so this is not a success.
    std::cerr << "lumacut-convert: " << error << "\n";
    return 1;
  }
  return 0;
}
