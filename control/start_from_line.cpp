#include "control/start_from_line.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <string_view>

#include "base/number_text.h"
#include "gcode/gcode_modes.h"

namespace lumacut {

namespace {

// What a line is to the follower.
enum class LineKind {
  kNothing,   // not sent, refused by the controller, or a system command that moves nothing
  kWords,     // G-code words, read into a block
  kMovesAll,  // $H or $J=: the head goes where the follower cannot tell
};

LineKind ReadLine(std::string_view line, GcodeWordsBuffer& buffer, GcodeBlock& block) {
  std::string_view words;
  switch (ReadGcodeLine(line, buffer, block, &words)) {
    case GcodeLineKind::kBlock:
      return LineKind::kWords;
    case GcodeLineKind::kSystem:
      return words == "$H" || words.starts_with("$J=") ? LineKind::kMovesAll : LineKind::kNothing;
    default:
      // A line the controller refuses changed nothing there.
      return LineKind::kNothing;
  }
}

// Axis words that are not the target of the motion mode: offsets, stored positions, the
// intermediate point of a return home.
bool AxesOfAnother(const GcodeBlock& block) {
  const int non_modal = block.Code(GcodeGroup::kNonModal);
  return non_modal == 100 || non_modal == 280 || non_modal == 300 || non_modal == 920 ||
         block.Code(GcodeGroup::kToolLength) == 431;
}

// A G or M code as the preamble writes it.
std::string CodeLine(char letter, int code) { return letter + std::to_string(code / 10); }

class ModalFollower {
 public:
  explicit ModalFollower(std::optional<char> laser_before) {
    if (laser_before) modes_.spindle = (*laser_before - '0') * 10;
  }

  void Follow(std::string_view line, std::size_t number) {
    GcodeBlock block;
    const LineKind kind = ReadLine(line, buffer_, block);
    if (kind == LineKind::kMovesAll) return Lose(true, true, true, number);
    if (kind != LineKind::kWords) return;
    // In GRBL's order of execution within a line.
    modes_.Take(block);
    if (block.Has('F')) {
      feed_ = std::string(block.Written('F'));
      feed_inches_ = modes_.Inches();
    }
    if (block.Has('S')) power_ = std::string(block.Written('S'));
    FollowAxes(block, number);
    if (block.EndsProgram()) modes_.EndProgram();
  }

  // The preamble to line `first` (0-based), or why there is none.
  bool Preamble(std::size_t first, LineList& out, std::string& refusal) const {
    for (const Axis* axis : {&axes_[0], &axes_[1]}) {
      if (axis->named && !axis->known) {
        refusal = "WARNING: cannot run from line " + std::to_string(first + 1) + ": line " +
                  std::to_string(axis->lost_at) +
                  " moves the head where this program cannot follow it";
        return false;
      }
    }
    out.Append("M5");
    // Stated either way: a job that never named its units was written for millimetres, and the
    // controller may still be in another file's inches.
    out.Append(CodeLine('G', modes_.units.value_or(210)));
    for (const std::optional<int>& mode : {modes_.plane, modes_.coordinates, modes_.feed_mode})
      if (mode) out.Append(CodeLine('G', *mode));
    if (modes_.coolant_named) {
      if (modes_.mist) out.Append("M7");
      if (modes_.flood) out.Append("M8");
      if (!modes_.mist && !modes_.flood) out.Append("M9");
    }
    out.Append("G90");
    // Inverse time wants its F on every move, and the job's moves carry their own.
    if (feed_ && modes_.feed_mode != 930) {
      const bool same_units = feed_inches_ == modes_.Inches();
      out.Append("F" + (same_units ? *feed_ : Number(modes_.feed_mm)));
    }
    if (power_) out.Append("S" + *power_);
    std::string travel = "G0";
    for (int i = 0; i < 3; ++i) {
      const Axis& axis = axes_[i];
      if (axis.named && axis.known) travel += " " + std::string(1, "XYZ"[i]) + Number(axis.mm);
    }
    if (travel.size() > 2) out.Append(travel);
    if (modes_.Incremental()) out.Append("G91");
    if (modes_.motion == 800) out.Append("G80");
    if (modes_.spindle == 30 || modes_.spindle == 40)
      out.Append(CodeLine('M', *modes_.spindle) + (power_ ? " S" + *power_ : ""));
    return true;
  }

  // Where the head stands after the lines followed, in work coordinates (mm); nothing while X or
  // Y is unknown.
  std::optional<AxisPosition> Place() const {
    if (!axes_[0].known || !axes_[1].known) return std::nullopt;
    return AxisPosition{axes_[0].mm, axes_[1].mm, axes_[2].mm};
  }

  // The motion word that the first moving line from `first` on relies on, when the rapid move
  // of the preamble would take its place: "G1", "G2" or "G3".
  std::optional<std::string> MotionWord() const {
    if (modes_.motion != 10 && modes_.motion != 20 && modes_.motion != 30) return std::nullopt;
    return CodeLine('G', *modes_.motion);
  }

  // For the job's lines from the chosen one on: a line that moves by the motion mode, or one
  // that sets it (a probe is a motion too).
  enum class Motion { kNone, kUses, kSets };
  Motion MotionOf(std::string_view line) {
    GcodeBlock block;
    if (ReadLine(line, buffer_, block) != LineKind::kWords) return Motion::kNone;
    if (block.Code(GcodeGroup::kMotion) != -1) return Motion::kSets;
    return block.HasAxis() && !AxesOfAnother(block) ? Motion::kUses : Motion::kNone;
  }

 private:
  struct Axis {
    double mm = 0;       // the job starts at the work zero, as the preview takes it
    bool named = false;  // the job has moved it: the travel goes there
    bool known = true;
    std::size_t lost_at = 0;  // the 1-based line that made it unknown
  };

  // A number in the units the job is in at the chosen line.
  std::string Number(double mm) const {
    return modes_.Inches() ? FormatDot(mm / kMmPerInch, 4) : FormatDot(mm, 3);
  }

  void Lose(bool x, bool y, bool z, std::size_t number) {
    const bool lose[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
      if (!lose[i]) continue;
      axes_[i].named = true;
      if (axes_[i].known) axes_[i].lost_at = number;
      axes_[i].known = false;
    }
  }

  void FollowAxes(const GcodeBlock& block, std::size_t number) {
    const int non_modal = block.Code(GcodeGroup::kNonModal);
    // A return home goes through the point its axis words give to where it was stored.
    if (non_modal == 280 || non_modal == 300) return Lose(true, true, true, number);
    // An offset stored, G92's cleared: every axis' work coordinate may change.
    if (non_modal == 100 || non_modal == 921) return Lose(true, true, true, number);
    // Machine coordinates, a probe, a tool length offset, a G code not known here.
    const bool tool_length = block.Code(GcodeGroup::kToolLength) != -1;
    if (block.unplain_code || tool_length)
      return Lose(block.Has('X'), block.Has('Y'), block.Has('Z') || tool_length, number);
    const bool offset = non_modal == 920;
    // G80 takes no axis words: the controller refuses such a line.
    if (!offset && modes_.motion == 800) return;
    for (int i = 0; i < 3; ++i) {
      const char letter = static_cast<char>('X' + i);
      if (!block.Has(letter)) continue;
      Axis& axis = axes_[i];
      const double value = block.Value(letter) * modes_.Scale();
      axis.named = true;
      // G92 names where the head stands now; the controller keeps its offset.
      if (offset || !modes_.Incremental()) {
        axis.mm = value;
        axis.known = true;
      } else {
        axis.mm += value;
      }
    }
  }

  GcodeWordsBuffer buffer_;
  GcodeModes modes_;
  Axis axes_[3];
  std::optional<std::string> feed_, power_;  // as the job writes them
  bool feed_inches_ = false;
};

// The distance from `p` to the segment from `a` to `b`, in the XY plane.
double DistanceToSegment(const AxisPosition& p, const AxisPosition& a, const AxisPosition& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

std::size_t FirstLineNotBurnt(const LineList& job, std::size_t answered, const AxisPosition& head) {
  // Reports give three decimals of a position made of whole steps.
  constexpr double kOnTheLine = 0.05;
  struct Move {
    std::size_t line;
    AxisPosition from, to;
  };
  std::deque<Move> moves;  // the last moves before `answered`, oldest first
  ModalFollower follower(std::nullopt);
  answered = std::min(answered, job.Count());
  for (std::size_t i = 0; i < answered; ++i) {
    const std::optional<AxisPosition> from = follower.Place();
    follower.Follow(job.At(i), i + 1);
    const std::optional<AxisPosition> to = follower.Place();
    if (!from || !to || (from->x == to->x && from->y == to->y)) continue;
    moves.push_back({i, *from, *to});
    if (moves.size() > kPlannedMovesAtMost) moves.pop_front();
  }
  if (moves.empty()) return answered;
  for (const Move& move : moves) {
    if (DistanceToSegment(head, move.from, move.to) > kOnTheLine) continue;
    const bool at_its_end = std::hypot(head.x - move.to.x, head.y - move.to.y) <= kOnTheLine;
    return at_its_end ? move.line + 1 : move.line;
  }
  return moves.front().line;
}

JobFromLine StartFromLine(const LineList& job, std::size_t first, std::optional<char> laser_before,
                          const std::atomic<bool>* cancel) {
  JobFromLine result;
  if (first >= job.Count()) return result;
  if (first == 0) {
    result.lines = job;
    return result;
  }
  ModalFollower follower(laser_before);
  for (std::size_t i = 0; i < first; ++i) {
    // A look every few thousand lines costs nothing and stops a follow within a millisecond.
    if (cancel && i % 4096 == 0 && cancel->load(std::memory_order_relaxed)) return {};
    follower.Follow(job.At(i), i + 1);
  }
  if (!follower.Preamble(first, result.lines, result.refusal)) {
    result.lines.Clear();
    return result;
  }
  result.preamble = result.lines.Count();
  // The rapid move left the controller in G0: the first line that moves by the job's mode gets
  // its motion word back.
  const std::optional<std::string> motion = follower.MotionWord();
  bool motion_settled = !motion;
  result.lines.Reserve(result.preamble + job.Count() - first,
                       result.lines.TextBytes() + job.TextBytes());
  for (std::size_t i = first; i < job.Count(); ++i) {
    const std::string_view line = job.At(i);
    if (!motion_settled) {
      const ModalFollower::Motion kind = follower.MotionOf(line);
      motion_settled = kind != ModalFollower::Motion::kNone;
      if (kind == ModalFollower::Motion::kUses) {
        result.lines.Append(*motion + " " + std::string(line));
        continue;
      }
    }
    result.lines.Append(line);
  }
  return result;
}

}  // namespace lumacut
