#include "import/hpgl_drawing.h"

#include <algorithm>
#include <utility>

#include "base/line_list.h"
#include "base/rounding.h"
#include "import/hpgl_import.h"
#include "import/hpgl_tokens.h"

namespace lumacut {

std::uint32_t PenColour(std::int64_t pen) {
  // Black, red, green, blue, magenta, cyan, orange, brown: apart on a swatch and on a screen.
  constexpr std::uint32_t kPens[8] = {0x000000, 0xFF0000, 0x00A000, 0x0000FF,
                                      0xFF00FF, 0x00A0A0, 0xFF8000, 0x804000};
  return kPens[((pen - 1) % 8 + 8) % 8];
}

namespace {

// Follows the pen as the plot converter does: PU travels, PD burns, PA moves with the pen as the
// last PU or PD left it (travelling after SP or IN), a PU or PD without pairs stays where it is.
class PenTrace {
 public:
  explicit PenTrace(Drawing& drawing) : drawing_(drawing) {}
  // Follows the pen without keeping the strokes: only which pens draw, in their order.
  PenTrace(Drawing& drawing, std::vector<std::int64_t>& pens) : drawing_(drawing), pens_(&pens) {}

  bool Command(std::string_view command, std::string& error) {
    return ForEachHpglMnemonic(command, [&](int mnemonic, std::size_t& cursor) {
      switch (mnemonic) {
        case kMnemonicPA:
          return Pairs(command, cursor, kind_ == Kind::kDown, error);
        case kMnemonicPU:
          EndPath();
          kind_ = Kind::kUp;
          return Pairs(command, cursor, false, error);
        case kMnemonicPD:
          kind_ = Kind::kDown;
          if (!Pairs(command, cursor, true, error)) return false;
          // A PD without pairs burns a dot where the pen stands.
          if (!moved_) Burn(x_, y_);
          return true;
        case kMnemonicSP: {
          EndPath();
          std::optional<std::int64_t> pen;
          if (!TakePenNumber(command, cursor, pen, error)) return false;
          if (pen) pen_ = *pen;
          kind_ = Kind::kSetup;
          return true;
        }
        default:  // IN
          EndPath();
          SkipInitialiseNumbers(command, cursor);
          kind_ = Kind::kSetup;
          return true;
      }
    });
  }

  void EndPath() {
    if (pens_) {
      if (burnt_ && std::find(pens_->begin(), pens_->end(), pen_) == pens_->end())
        pens_->push_back(pen_);
      burnt_ = false;
      return;
    }
    if (path_.points.size() >= 2) {
      std::vector<DrawingPoint>& points = path_.points;
      if (points.size() > 3 && points.front() == points.back()) {
        points.pop_back();
        path_.closed = true;
      }
      path_.colour = PenColour(pen_);
      path_.layer = "Pen " + std::to_string(pen_);
      drawing_.paths.push_back(std::move(path_));
    }
    path_ = {};
  }

 private:
  enum class Kind { kNothingYet, kSetup, kUp, kDown };

  // The coordinate pairs after a PU, PD or PA; a dangling single number ends them.
  bool Pairs(std::string_view command, std::size_t& cursor, bool down, std::string& error) {
    moved_ = false;
    for (;;) {
      double x = 0, y = 0;
      std::int64_t whole_x = kNotWhole, whole_y = kNotWhole;
      if (!TakePlotNumber(command, cursor, x, &whole_x) ||
          !TakePlotNumber(command, cursor, y, &whole_y))
        return true;
      const std::optional<std::int64_t> new_x = whole_x != kNotWhole ? whole_x : RoundToInt64(x);
      const std::optional<std::int64_t> new_y = whole_y != kNotWhole ? whole_y : RoundToInt64(y);
      if (!new_x || !new_y) {
        error = "HPGL coordinate out of range: " + std::to_string(new_x ? y : x);
        return false;
      }
      moved_ = true;
      if (down) {
        Burn(*new_x, *new_y);
      } else {
        EndPath();
        x_ = *new_x;
        y_ = *new_y;
      }
    }
  }

  void Burn(std::int64_t x, std::int64_t y) {
    if (pens_) {
      x_ = x;
      y_ = y;
      burnt_ = true;
      return;
    }
    if (path_.points.empty()) path_.points.push_back(Mm(x_, y_));
    x_ = x;
    y_ = y;
    path_.points.push_back(Mm(x, y));
  }

  static DrawingPoint Mm(std::int64_t x, std::int64_t y) {
    return {static_cast<double>(x) / kPlotterUnitsPerMm,
            static_cast<double>(y) / kPlotterUnitsPerMm};
  }

  Drawing& drawing_;
  DrawingPath path_;
  std::int64_t x_ = 0, y_ = 0;
  std::int64_t pen_ = 1;  // a plot that never says SP draws with the first pen
  Kind kind_ = Kind::kNothingYet;
  bool moved_ = false;  // the last pair list held a pair
  std::vector<std::int64_t>* pens_ = nullptr;
  bool burnt_ = false;  // a stroke was begun since the path last ended
};

}  // namespace

bool ReadHpglDrawing(const std::string& path, std::string_view bytes, Drawing& drawing,
                     std::string& error) {
  drawing = {};
  LineList commands;
  if (SplitHpglFile(path, bytes, commands, error) != HpglReadResult::kRead) return false;
  PenTrace trace(drawing);
  for (std::size_t k = 0; k < commands.Count(); ++k) {
    if (!trace.Command(commands.At(k), error)) {
      drawing = {};
      return false;
    }
  }
  trace.EndPath();
  return true;
}

bool ReadHpglPens(const LineList& commands, std::vector<std::int64_t>& pens, std::string& error) {
  pens.clear();
  Drawing none;
  PenTrace trace(none, pens);
  for (std::size_t k = 0; k < commands.Count(); ++k) {
    if (!trace.Command(commands.At(k), error)) {
      pens.clear();
      return false;
    }
  }
  trace.EndPath();
  return true;
}

}  // namespace lumacut
