// lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h] [--flip-v]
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
#include "import/import_files.h"
#include "import/input_file.h"
#include "import/job_importer.h"

namespace {

constexpr const char* kUsage =
    "usage: lumacut-convert FILE [--feed N] [--travel N] [--power PERCENT] [--invert] [--flip-h]"
    " [--flip-v]\n"
    "  FILE             a bitmap when named *.bmp or starting with \"BM\", else an HPGL plot\n"
    "  --feed N         Program Speed, 0 to 1500 (default 500)\n"
    "  --travel N       Travel Speed, 0 to 1500 (default 800)\n"
    "  --power PERCENT  Laser Power (%), 0 to 100 (default 5)\n"
    "  --invert         bitmap: Invert (black and white change places)\n"
    "  --flip-h         bitmap: Flip horizontally (the top row becomes the bottom row)\n"
    "  --flip-v         bitmap: Flip vertically (the left column becomes the right one)\n";

int Usage(const std::string& problem) {
  std::cerr << "lumacut-convert: " << problem << "\n" << kUsage;
  return 2;
}

// A number option, cropped to the limits of its spin box as the window would.
std::optional<double> NumberOption(const std::string& text, double low, double high) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    return std::nullopt;
  }
  if (used != text.size()) return std::nullopt;
  return value < low ? low : (value > high ? high : value);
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
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
