#include "import/hpgl_import.h"

#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "base/rounding.h"
#include "import/hpgl_tokens.h"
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

// 0x80 in each byte of `v` that ends a command or is dropped: ";" and the control characters.
inline std::uint64_t SplitBytes(std::uint64_t v) {
  constexpr std::uint64_t kSemicolons = 0x3B3B3B3B3B3B3B3BULL;
  constexpr std::uint64_t kHigh3 = 0xE0E0E0E0E0E0E0E0ULL;
  return ~(detail::NonZeroBytes(v ^ kSemicolons) & detail::NonZeroBytes(v & kHigh3)) &
         0x8080808080808080ULL;
}

}  // namespace

std::string_view HpglPlotText(std::string_view bytes) {
  return bytes.substr(0, std::min(bytes.size(), bytes.find(kEndOfFile)));
}

std::size_t HpglCommandStart(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  const std::size_t semicolon = text.find(';', offset - 1);
  return semicolon == std::string_view::npos ? text.size() : semicolon + 1;
}

namespace {

// Calls `on(command, end)` for each command of plot text, `end` being where it ends in the text,
// until `on` returns false. A command is everything up to its ";" with the control characters
// dropped; most commands hold none once the line end before them is passed, so they are handed
// over as they stand.
template <class OnCommand>
void ForEachHpglCommand(std::string_view text, OnCommand&& on) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::string filtered;
  auto without_controls = [&](std::size_t from, std::size_t to) {
    filtered.clear();
    for (std::size_t i = from; i < to; ++i) {
      if (static_cast<unsigned char>(data[i]) >= 32) filtered.push_back(data[i]);
    }
    if (filtered.back() != ';') filtered.push_back(';');
    return std::string_view(filtered);
  };
  std::size_t start = 0;  // where the current command begins
  bool dirty = false;     // it holds a control character
  bool going = true;
  auto at_split_byte = [&](std::size_t at) {
    if (data[at] == ';') {
      going = on(
          dirty ? without_controls(start, at + 1) : std::string_view(data + start, at + 1 - start),
          at + 1);
      start = at + 1;
      dirty = false;
    } else if (at == start) {
      ++start;  // control characters between commands
    } else {
      dirty = true;
    }
  };
  // Eight bytes at a time: only a ";" or a control character needs a look of its own.
  std::size_t i = 0;
  for (; going && i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    for (std::uint64_t found = SplitBytes(word); going && found != 0; found &= found - 1) {
      at_split_byte(i + static_cast<std::size_t>(std::countr_zero(found)) / 8);
    }
  }
  for (; going && i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == ';' || c < 32) at_split_byte(i);
  }
  if (!going) return;
  // A last command without its ";" counts as if the ";" were there; a tail of blanks and control
  // characters is no command.
  const bool blank = std::all_of(data + start, data + size, [](char c) {
    return c == ' ' || static_cast<unsigned char>(c) < 32;
  });
  if (!blank) on(without_controls(start, size), size);
}

}  // namespace

std::size_t SplitHpglCommands(std::string_view bytes, LineList& commands) {
  bytes = HpglPlotText(bytes);
  commands.Reserve(commands.Count() + bytes.size() / 16, commands.TextBytes() + bytes.size() + 1);
  std::size_t longest = 0;
  ForEachHpglCommand(bytes, [&](std::string_view command, std::size_t) {
    commands.Append(command);
    longest = std::max(longest, command.size());
    return true;
  });
  return longest;
}

HpglReadResult ReadHpglBytes(const std::string& path, QByteArray& bytes, std::string& error) {
  bytes.clear();
  const QString name = QString::fromStdString(path);
  if (!QFileInfo::exists(name)) return HpglReadResult::kMissing;
  std::string reason;
  if (ReadFileBounded(name, kMaxPlotFileBytes, bytes, reason) != BoundedRead::kRead) {
    error = "Cannot read the plot file \"" + path + "\": " + reason + ".";
    return HpglReadResult::kFailed;
  }
  return HpglReadResult::kRead;
}

HpglReadResult SplitHpglFile(const std::string& path, std::string_view bytes, LineList& commands,
                             std::string& error) {
  commands.Clear();
  commands.BeginUpdate();
  const std::size_t longest = SplitHpglCommands(bytes, commands);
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

HpglReadResult ReadHpglCommands(const std::string& path, LineList& commands, std::string& error) {
  commands.Clear();
  QByteArray bytes;
  const HpglReadResult read = ReadHpglBytes(path, bytes, error);
  if (read != HpglReadResult::kRead) return read;
  return SplitHpglFile(path,
                       std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                       commands, error);
}

namespace {

// "G1 X", two coordinate texts, " Y" and a rate tail: the most a move line takes.
constexpr std::size_t kMaxMoveLine = 4 + 2 + 2 * kMaxCoordinateText + 32;

}  // namespace

template <bool kDraw, bool kWrite>
void HpglConverter::EmitMove(Pen pen, const LineTexts& texts, LineList& gcode,
                             MachineSurface& surface) {
  const std::int64_t x = plot_x_, y = plot_y_;
  const bool down = pen == Pen::kDown;
  if constexpr (kWrite) {
    gcode.AppendWritten(kMaxMoveLine, [&](char* p) {
      std::memcpy(p, down ? "G1 X" : "G0 X", 4);
      p = AppendPlotterUnitsAsMm(p + 4, x);
      p[0] = ' ';
      p[1] = 'Y';
      p = AppendPlotterUnitsAsMm(p + 2, y);
      std::memcpy(p, down ? texts.burn_tail : texts.rapid_tail, LineTexts::kTextRoom);
      return p + (down ? texts.burn_tail_size : texts.rapid_tail_size);
    });
  }
  if constexpr (kDraw) {
    PlotSegment(surface, x, y, kPlotterUnitsPerMm, down ? 3 : 2);
  }
}

template <bool kDraw, bool kWrite>
LUMACUT_FLATTEN bool HpglConverter::RunPairs(std::string_view command, std::size_t& cursor,
                                             double factor, Pen pen, const LineTexts& texts,
                                             LineList& gcode, MachineSurface& surface,
                                             std::string& error, bool& any_pair,
                                             std::string_view before_first_pair) {
  any_pair = false;
  for (;;) {
    std::int64_t new_x = 0, new_y = 0;
    if (factor != 1.0 || !detail::ReadPlainPair(command, cursor, new_x, new_y)) {
      double x = 0, y = 0;
      std::int64_t whole_x = kNotWhole, whole_y = kNotWhole;
      // A dangling single number ends the list and is ignored.
      if (!TakePlotNumber(command, cursor, x, &whole_x) ||
          !TakePlotNumber(command, cursor, y, &whole_y))
        return true;
      if (!ScaleCoordinate(x, whole_x, factor, new_x, error) ||
          !ScaleCoordinate(y, whole_y, factor, new_y, error)) {
        return false;
      }
    }
    plot_x_ = new_x;
    plot_y_ = new_y;
    if (kWrite && !any_pair && !before_first_pair.empty()) gcode.Append(before_first_pair);
    any_pair = true;
    EmitMove<kDraw, kWrite>(pen, texts, gcode, surface);
  }
}

template <bool kDraw, bool kWrite>
bool HpglConverter::Convert(std::string_view command, double factor, const LineTexts& texts,
                            LineList& gcode, MachineSurface& surface, std::string& error) {
  const std::string_view power = texts.PowerLine();
  const std::string_view zero_power = texts.ZeroPowerLine();
  return ForEachHpglMnemonic(command, [&](int mnemonic, std::size_t& cursor) {
    bool any_pair = false;
    switch (mnemonic) {
      case kMnemonicPA: {
        // Plot absolute moves with the pen as it is: burning after a PD, travelling otherwise,
        // so the head stands at the point before a following PD burns.
        // PA; without coordinates writes nothing, so the zero-power line waits for a point.
        const Pen pen = last_plot_kind_ == kPenDown ? Pen::kDown : Pen::kUp;
        return RunPairs<kDraw, kWrite>(command, cursor, factor, pen, texts, gcode, surface, error,
                                       any_pair, pen == Pen::kUp ? zero_power : "");
      }
      case kMnemonicPU:
        // The beam goes to zero power before the first rapid move.
        if (!RunPairs<kDraw, kWrite>(command, cursor, factor, Pen::kUp, texts, gcode, surface,
                                     error, any_pair, zero_power)) {
          return false;
        }
        if (!any_pair) {
          if (kWrite && !zero_power.empty()) gcode.Append(zero_power);
          EmitMove<kDraw, kWrite>(Pen::kUp, texts, gcode, surface);
        }
        last_plot_kind_ = kPenUp;
        return true;
      case kMnemonicPD:
        if (kWrite && !power.empty() && last_plot_kind_ != kPenDown) gcode.Append(power);
        last_plot_kind_ = kPenDown;
        if (!RunPairs<kDraw, kWrite>(command, cursor, factor, Pen::kDown, texts, gcode, surface,
                                     error, any_pair)) {
          return false;
        }
        if (!any_pair) EmitMove<kDraw, kWrite>(Pen::kDown, texts, gcode, surface);
        return true;
      case kMnemonicSP: {
        // The pen number, like the coordinates, is read only when a number stands there, so a
        // mnemonic right after SP still runs.
        std::optional<std::int64_t> pen;
        if (!TakePenNumber(command, cursor, pen, error)) return false;
        last_plot_kind_ = kSetup;
        return true;
      }
      default:  // IN
        SkipInitialiseNumbers(command, cursor);
        last_plot_kind_ = kSetup;
        return true;
    }
  });
}

bool HpglConverter::ConvertHpglCommand(std::string_view command, double factor,
                                       const JobSpeeds& speeds, LineList& gcode,
                                       MachineSurface& surface, std::string& error) {
  const LineTexts texts(speeds, form_);
  return surface.DrawsPreview() ? Convert<true>(command, factor, texts, gcode, surface, error)
                                : Convert<false>(command, factor, texts, gcode, surface, error);
}

bool HpglConverter::ConvertAll(const LineList& commands, const JobSpeeds& speeds, LineList& gcode,
                               MachineSurface& surface, std::string& error) {
  std::size_t next = 0;
  return ConvertRange(commands, next, commands.Count(), speeds, gcode, surface, error);
}

bool HpglConverter::ConvertMaking(std::string_view command, Making making, const LineTexts& texts,
                                  LineList& gcode, MachineSurface& surface, std::string& error) {
  switch (making) {
    case Making::kLinesAndPreview:
      return Convert<true, true>(command, 1.0, texts, gcode, surface, error);
    case Making::kLinesOnly:
      return Convert<false, true>(command, 1.0, texts, gcode, surface, error);
    case Making::kPreviewOnly:
      return Convert<true, false>(command, 1.0, texts, gcode, surface, error);
  }
  return true;
}

bool HpglConverter::ConvertRange(const LineList& commands, std::size_t& next, std::size_t end,
                                 const JobSpeeds& speeds, LineList& gcode, MachineSurface& surface,
                                 std::string& error, Making making) {
  const LineTexts texts(speeds, form_);
  if (making == Making::kLinesAndPreview && !surface.DrawsPreview()) making = Making::kLinesOnly;
  for (; next < end; ++next) {
    const std::string_view command = commands.At(next);
    const bool converted = ConvertMaking(command, making, texts, gcode, surface, error);
    if (!converted) {
      ++next;
      return false;
    }
  }
  return true;
}

bool HpglConverter::ConvertText(std::string_view text, const JobSpeeds& speeds, LineList& gcode,
                                MachineSurface& surface, std::string& error, Making making,
                                const std::atomic<bool>* stop, std::atomic<std::size_t>* progress) {
  constexpr std::size_t kBytesBetweenLooks = 64 * 1024;
  const LineTexts texts(speeds, form_);
  if (making == Making::kLinesAndPreview && !surface.DrawsPreview()) making = Making::kLinesOnly;
  bool converted = true;
  std::size_t next_look = kBytesBetweenLooks, reported = 0;
  ForEachHpglCommand(text, [&](std::string_view command, std::size_t end) {
    // A file with a longer command is refused; its conversion need not go on.
    if (command.size() > static_cast<std::size_t>(kMaxPlotCommandBytes)) return false;
    converted = ConvertMaking(command, making, texts, gcode, surface, error);
    if (!converted) return false;
    if (end < next_look) return true;
    next_look = end + kBytesBetweenLooks;
    if (progress)
      progress->fetch_add(end - std::exchange(reported, end), std::memory_order_relaxed);
    return !stop || !stop->load(std::memory_order_relaxed);
  });
  return converted;
}

HpglConverter HpglConverter::StateAt(std::string_view text, std::size_t at) const {
  const LineTexts texts(JobSpeeds{}, form_);
  LineList no_lines;
  NullSurface no_preview;
  std::string unused;
  auto follow = [&](HpglConverter pen, std::size_t from) {
    ForEachHpglCommand(text.substr(from, at - from), [&](std::string_view command, std::size_t) {
      return pen.Convert<false, false>(command, 1.0, texts, no_lines, no_preview, unused);
    });
    return pen;
  };
  for (std::size_t window = 4096;; window *= 2) {
    const std::size_t from = window >= at ? 0 : HpglCommandStart(text, at - window);
    if (from == 0) return follow(*this, 0);
    // From two states that differ in everything: where both end alike, the commands between set
    // every part of the state, whatever held before them.
    HpglConverter one = *this, other = *this;
    one.plot_x_ = one.plot_y_ = 0;
    one.last_plot_kind_ = kNothingYet;
    other.plot_x_ = other.plot_y_ = 1;
    other.last_plot_kind_ = kPenDown;
    one = follow(one, from);
    other = follow(other, from);
    if (one.plot_x_ == other.plot_x_ && one.plot_y_ == other.plot_y_ &&
        one.last_plot_kind_ == other.last_plot_kind_)
      return one;
  }
}

HpglJobSize EstimateHpglJob(std::size_t file_bytes) {
  // A plot of short strokes converts to about 2.7 bytes of G-code for each byte of the file, in
  // a line for every 7 bytes.
  return {file_bytes / 6 + 16, file_bytes * 3 + 256};
}

}  // namespace lumacut
