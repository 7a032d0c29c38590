#pragma once
// HPGL plot files: reading them into commands, and converting each command into G-code lines and
// preview strokes. Only PA, PU, PD, SP, IN and LT are understood; coordinates are absolute, in
// plotter units of 1/40 mm.

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/job_environment.h"
#include "base/job_options.h"
#include "base/line_list.h"
#include "base/machine_surface.h"
#include "import/plot_line_texts.h"

namespace lumacut {

inline constexpr double kPlotterUnitsPerMm = 40.0;

enum class HpglReadResult { kRead, kMissing, kFailed };

// Reads the commands of a plot file, each ending with its ";": control characters are dropped
// (a command may span lines), a byte 26 (Ctrl-Z) ends the file, text after the last ";" is
// dropped. A file larger than kMaxPlotFileBytes or a command longer than kMaxPlotCommandBytes is
// refused (see import/input_limits.h). On failure `commands` is left empty and `error` says why.
HpglReadResult ReadHpglCommands(const std::string& path, LineList& commands, std::string& error);

// Splits file bytes into commands, as ReadHpglCommands does after reading, and returns the length
// of the longest command appended (0 when none was).
std::size_t SplitHpglCommands(std::string_view bytes, LineList& commands);

// ReadHpglCommands in two steps, so that the bytes can be converted while they are split: the
// file's bytes, then the commands split from them (refused when one is too long).
HpglReadResult ReadHpglBytes(const std::string& path, QByteArray& bytes, std::string& error);
HpglReadResult SplitHpglFile(const std::string& path, std::string_view bytes, LineList& commands,
                             std::string& error);

// The part of file bytes that holds commands: what comes before a Ctrl-Z. Its commands, and those
// of any part of it that starts where a command does, are the ones SplitHpglCommands makes; so are
// those of the split commands' text run together.
std::string_view HpglPlotText(std::string_view bytes);
// Where the first command at or after `offset` of plot text starts (its size when none does).
std::size_t HpglCommandStart(std::string_view text, std::size_t offset);

// The converter's pen state carries over from one conversion to the next, for the whole run:
// PlotPos and LastPlotKind are never reset. A copy keeps the state, so a conversion that is given
// up can put it back.
class HpglConverter {
 public:
  // How the lines set the power (the default: a power line of its own before the moves).
  void SetForm(GcodeForm form) { form_ = form; }
  GcodeForm Form() const { return form_; }
  // Converts one command, appending its lines to `gcode` and drawing on `surface`. False when a
  // coordinate or pen number does not fit a signed 64-bit integer: the conversion must stop
  // there, with `error` for the operator; the lines appended before stay.
  bool ConvertHpglCommand(std::string_view command, double factor, const JobSpeeds& speeds,
                          LineList& gcode, MachineSurface& surface, std::string& error);

  // Converts every command in order; stops at the first failure.
  bool ConvertAll(const LineList& commands, const JobSpeeds& speeds, LineList& gcode,
                  MachineSurface& surface, std::string& error);
  // What a conversion makes: both, or one of them while another pass makes the other from the
  // same pen state. Both passes end in the same state.
  enum class Making { kLinesAndPreview, kLinesOnly, kPreviewOnly };
  // Converts the commands from `next` on, up to `end`, and leaves `next` after the last one
  // converted; stops at the first failure.
  bool ConvertRange(const LineList& commands, std::size_t& next, std::size_t end,
                    const JobSpeeds& speeds, LineList& gcode, MachineSurface& surface,
                    std::string& error, Making making = Making::kLinesAndPreview);
  // Converts the commands of plot text (see HpglPlotText) straight from it; stops at the first
  // failure or before a command longer than kMaxPlotCommandBytes (a file holding one is refused).
  // About every 64 KB it adds the bytes it got through to `progress` and gives up, still true,
  // once `stop` is set.
  bool ConvertText(std::string_view text, const JobSpeeds& speeds, LineList& gcode,
                   MachineSurface& surface, std::string& error, Making making,
                   const std::atomic<bool>* stop = nullptr,
                   std::atomic<std::size_t>* progress = nullptr);
  // The pen state after the commands of text[0, at) (`at` where a command starts) when this
  // state held before them. Worked out from the commands just before `at` where they settle it
  // (a pair and a PU or PD do), so a later part of a plot can be converted beside an earlier one.
  HpglConverter StateAt(std::string_view text, std::size_t at) const;

 private:
  enum PlotKind : std::uint8_t { kNothingYet = 0, kSetup = 1, kPenUp = 2, kPenDown = 3 };
  GcodeForm form_ = GcodeForm::kPowerOwnLine;
  enum class Pen { kUp, kDown };
  using LineTexts = PlotLineTexts;

  template <bool kDraw, bool kWrite = true>
  bool Convert(std::string_view command, double factor, const LineTexts& texts, LineList& gcode,
               MachineSurface& surface, std::string& error);
  // Reads the coordinate pairs that follow a PU, PD or PA and runs `pen` moves to each.
  template <bool kDraw, bool kWrite>
  bool RunPairs(std::string_view command, std::size_t& cursor, double factor, Pen pen,
                const LineTexts& texts, LineList& gcode, MachineSurface& surface,
                std::string& error, bool& any_pair, std::string_view before_first_pair = {});
  bool ConvertMaking(std::string_view command, Making making, const LineTexts& texts,
                     LineList& gcode, MachineSurface& surface, std::string& error);
  template <bool kDraw, bool kWrite>
  void EmitMove(Pen pen, const LineTexts& texts, LineList& gcode, MachineSurface& surface);

  std::int64_t plot_x_ = 0;
  std::int64_t plot_y_ = 0;
  std::uint8_t last_plot_kind_ = kNothingYet;
};

// Room to reserve for the G-code of a plot file of this many bytes, ample for usual plots; the
// list grows beyond it when a plot needs more.
struct HpglJobSize {
  std::size_t lines = 0;
  std::size_t text_bytes = 0;
};
HpglJobSize EstimateHpglJob(std::size_t file_bytes);

}  // namespace lumacut
