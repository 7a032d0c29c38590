#include "import/hpgl_import.h"

#include <QFileInfo>
#include <algorithm>
#include <cctype>

#include "base/rounding.h"
#include "import/import_files.h"
#include "import/input_limits.h"

// The pair loop runs for every point of a plot; it inlines the token reader, the coordinate
// texts and the preview mapping into itself.
#if defined(__GNUC__)
#define LUMACUT_FLATTEN __attribute__((flatten))
#else
#define LUMACUT_FLATTEN
#endif

namespace lumacut {

namespace {

constexpr char kEndOfFile = 26;  // Ctrl-Z ends a plot file wherever it stands

// One coordinate of a pair, scaled and rounded; false when it leaves the 64-bit range.
bool ScaleCoordinate(double value, std::int64_t whole, double factor, std::int64_t& out,
                     std::string& error) {
  if (whole != kNotWhole && factor == 1.0) {
    out = whole;
    return true;
  }
  auto rounded = RoundToInt64(value * factor);
  if (!rounded) {
    error = "HPGL coordinate out of range: " + std::to_string(value);
    return false;
  }
  out = *rounded;
  return true;
}

void AppendPowerLine(LineList& gcode, std::int32_t power) {
  char line[16] = {'S'};
  gcode.Append(std::string_view(line, AppendInteger(line + 1, power)));
}

}  // namespace

std::size_t SplitHpglCommands(std::string_view bytes, LineList& commands) {
  std::size_t end = bytes.find(kEndOfFile);
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  // A command is everything up to its ";" with the control characters dropped. Most commands
  // hold none once the line end before them is passed, so they are taken as they stand.
  commands.Reserve(commands.Count() + bytes.size() / 16, commands.TextBytes() + bytes.size());
  std::string filtered;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t longest = 0;
  std::size_t start = 0;
  while (start < size) {
    while (start < size && static_cast<unsigned char>(data[start]) < 32) ++start;
    std::size_t i = start;
    bool clean = true;
    while (i < size && data[i] != ';') clean &= static_cast<unsigned char>(data[i++]) >= 32;
    if (i >= size) break;  // text after the last ";" is not a command
    const std::string_view command(data + start, i + 1 - start);
    if (clean) {
      commands.Append(command);
    } else {
      filtered.clear();
      for (char c : command) {
        if (static_cast<unsigned char>(c) >= 32) filtered.push_back(c);
      }
      commands.Append(filtered);
    }
    longest = std::max(longest, commands.Last().size());
    start = i + 1;
  }
  return longest;
}

HpglReadResult ReadHpglCommands(const std::string& path, LineList& commands, std::string& error) {
  commands.Clear();
  const QString name = QString::fromStdString(path);
  if (!QFileInfo::exists(name)) return HpglReadResult::kMissing;
  QByteArray bytes;
  std::string reason;
  if (ReadFileBounded(name, kMaxPlotFileBytes, bytes, reason) != BoundedRead::kRead) {
    error = "Cannot read the plot file \"" + path + "\": " + reason + ".";
    return HpglReadResult::kFailed;
  }
  commands.BeginUpdate();
  const std::size_t longest = SplitHpglCommands(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), commands);
  const bool too_long = longest > static_cast<std::size_t>(kMaxPlotCommandBytes);
  if (too_long) {
    commands.Clear();
    error = "Cannot read the plot file \"" + path + "\": it holds a command of " +
            std::to_string(longest) + " characters; the most this program takes is " +
            std::to_string(kMaxPlotCommandBytes) + ".";
  }
  commands.EndUpdate();
  return too_long ? HpglReadResult::kFailed : HpglReadResult::kRead;
}

void HpglConverter::EmitMove(Pen pen, const JobSpeeds& speeds, LineList& gcode,
                             MachineSurface& surface) {
  char line[3 * kMaxCoordinateText];
  char* p = line;
  *p++ = 'G';
  *p++ = pen == Pen::kDown ? '1' : '0';
  *p++ = ' ';
  *p++ = 'X';
  p = AppendPlotterUnitsAsMm(p, plot_x_);
  *p++ = ' ';
  *p++ = 'Y';
  p = AppendPlotterUnitsAsMm(p, plot_y_);
  *p++ = ' ';
  *p++ = 'F';
  p = AppendInteger(p, pen == Pen::kDown ? speeds.feed_rate : speeds.travel_rate);
  gcode.Append(std::string_view(line, static_cast<std::size_t>(p - line)));
  PlotSegment(surface, 0, 0, plot_x_, plot_y_, kViewPixelsPerMm, kViewPixelsPerMm,
              kPlotterUnitsPerMm, pen == Pen::kDown ? 3 : 2);
}

LUMACUT_FLATTEN bool HpglConverter::RunPairs(std::string_view command, std::size_t& cursor,
                                             double factor, Pen pen, const JobSpeeds& speeds,
                                             LineList& gcode, MachineSurface& surface,
                                             std::string& error, bool& any_pair,
                                             std::string_view before_first_pair) {
  any_pair = false;
  // A token is taken only when it is a number, so a mnemonic after the numbers stays for the
  // command loop (PD10,20PU5,5; runs the PU).
  auto take_number = [&](double& value, std::int64_t& whole) {
    const std::size_t before = cursor;
    std::string_view word;
    const int kind = ReadPlotToken(command, cursor, value, word, &whole);
    if (kind == kTokenNumber) return true;
    cursor = kind == kTokenWord ? cursor - word.size() : before;
    return false;
  };
  for (;;) {
    double x = 0, y = 0;
    std::int64_t whole_x = kNotWhole, whole_y = kNotWhole;
    // A dangling single number ends the list and is ignored.
    if (!take_number(x, whole_x) || !take_number(y, whole_y)) return true;
    std::int64_t new_x = 0, new_y = 0;
    if (!ScaleCoordinate(x, whole_x, factor, new_x, error) ||
        !ScaleCoordinate(y, whole_y, factor, new_y, error)) {
      return false;
    }
    plot_x_ = new_x;
    plot_y_ = new_y;
    if (!any_pair && !before_first_pair.empty()) gcode.Append(before_first_pair);
    any_pair = true;
    EmitMove(pen, speeds, gcode, surface);
  }
}

bool HpglConverter::ConvertHpglCommand(std::string_view command, double factor,
                                       const JobSpeeds& speeds, LineList& gcode,
                                       MachineSurface& surface, std::string& error) {
  std::size_t cursor = 0;
  for (;;) {
    const int mnemonic = NextHpglMnemonic(command, cursor);
    double value = 0;
    std::string_view word;
    bool any_pair = false;
    switch (mnemonic) {
      case kMnemonicNone:
        return true;
      case kMnemonicLT:
        break;
      case kMnemonicNumber:
        // A number where a mnemonic should stand (after LT, or at the start of a command) is
        // skipped with the commas after it, and the conversion goes on.
        while (cursor < command.size() &&
               (std::isdigit(static_cast<unsigned char>(command[cursor])) ||
                command[cursor] == '+' || command[cursor] == '-' || command[cursor] == '.')) {
          ++cursor;
        }
        while (cursor < command.size() && command[cursor] == ',') ++cursor;
        break;
      case kMnemonicPA: {
        // Plot absolute moves with the pen as it is: burning after a PD, travelling otherwise,
        // so the head stands at the point before a following PD burns.
        // PA; without coordinates writes nothing, so the zero-power line waits for a point.
        const Pen pen = last_plot_kind_ == kPenDown ? Pen::kDown : Pen::kUp;
        if (!RunPairs(command, cursor, factor, pen, speeds, gcode, surface, error, any_pair,
                      pen == Pen::kUp ? "S0" : "")) {
          return false;
        }
        break;
      }
      case kMnemonicPU:
        // The beam goes to zero power before the first rapid move.
        if (!RunPairs(command, cursor, factor, Pen::kUp, speeds, gcode, surface, error, any_pair,
                      "S0")) {
          return false;
        }
        if (!any_pair) {
          gcode.Append("S0");
          EmitMove(Pen::kUp, speeds, gcode, surface);
        }
        last_plot_kind_ = kPenUp;
        break;
      case kMnemonicPD:
        if (last_plot_kind_ != kPenDown) AppendPowerLine(gcode, speeds.laser_power_s);
        last_plot_kind_ = kPenDown;
        if (!RunPairs(command, cursor, factor, Pen::kDown, speeds, gcode, surface, error,
                      any_pair)) {
          return false;
        }
        if (!any_pair) EmitMove(Pen::kDown, speeds, gcode, surface);
        break;
      case kMnemonicSP:
        if (ReadPlotToken(command, cursor, value, word) == kTokenNumber && !RoundToInt64(value)) {
          error = "HPGL pen number out of range: " + std::to_string(value);
          return false;
        }
        last_plot_kind_ = kSetup;
        break;
      case kMnemonicIN:
        ReadPlotToken(command, cursor, value, word);
        ReadPlotToken(command, cursor, value, word);
        last_plot_kind_ = kSetup;
        break;
    }
  }
}

bool HpglConverter::ConvertAll(const LineList& commands, const JobSpeeds& speeds, LineList& gcode,
                               MachineSurface& surface, std::string& error) {
  for (std::size_t i = 0; i < commands.Count(); ++i) {
    if (!ConvertHpglCommand(commands.At(i), 1.0, speeds, gcode, surface, error)) return false;
  }
  return true;
}

}  // namespace lumacut
