#include "control/start_from_line.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <string_view>

#include "base/number_text.h"
#include "control/streamed_line.h"
#include "import/gcode_import.h"
#include "import/input_limits.h"

namespace lumacut {

namespace {

// One line's words as the follower needs them. Codes are ten times the G or M number (G38.2 is
// 382), as the preview keeps them.
struct Words {
  static constexpr int kMostCodes = 16;
  int g[kMostCodes] = {};
  int m[kMostCodes] = {};
  int g_count = 0;
  int m_count = 0;
  // X, Y, Z in the line's own units.
  bool has_axis[3] = {};
  double axis[3] = {};
  std::string_view f, s;  // as written
  double f_value = 0;

  bool HasG(int code) const {
    for (int i = 0; i < g_count; ++i)
      if (g[i] == code) return true;
    return false;
  }
  bool HasM(int code) const {
    for (int i = 0; i < m_count; ++i)
      if (m[i] == code) return true;
    return false;
  }
  bool HasAxis() const { return has_axis[0] || has_axis[1] || has_axis[2]; }
};

// What a line is to the follower.
enum class LineKind {
  kNothing,   // not sent, blank, or a system command that moves nothing
  kWords,     // G-code words, read into Words
  kMovesAll,  // $H or $J=: the head goes where the follower cannot tell
};

// The compact words of one line, which the views of Words point into.
using WordsBuffer = char[kMaxGcodeLineChars];

LineKind ReadLine(std::string_view line, WordsBuffer& buffer, Words& words) {
  if (!Streamed(line)) return LineKind::kNothing;
  const std::optional<std::size_t> size = CompactGcodeWords(line, buffer);
  // A line the controller refuses changed nothing there.
  if (!size) return LineKind::kNothing;
  const std::string_view text(buffer, *size);
  if (text.empty() || text == "%") return LineKind::kNothing;
  if (text.front() == '$')
    return text == "$H" || text.starts_with("$J=") ? LineKind::kMovesAll : LineKind::kNothing;
  words = Words();
  std::size_t cursor = 0;
  while (cursor < text.size()) {
    const char letter = text[cursor++];
    const std::size_t start = cursor;
    double value = 0;
    if (!ReadGcodeNumber(text, cursor, value)) return LineKind::kNothing;
    const std::string_view written = text.substr(start, cursor - start);
    int code = 0;
    switch (letter) {
      case 'G':
      case 'M': {
        int& count = letter == 'G' ? words.g_count : words.m_count;
        if (!GcodeCode(value, code) || count == Words::kMostCodes) return LineKind::kNothing;
        (letter == 'G' ? words.g : words.m)[count++] = code;
        break;
      }
      case 'X':
      case 'Y':
      case 'Z':
        words.has_axis[letter - 'X'] = true;
        words.axis[letter - 'X'] = value;
        break;
      case 'F':
        words.f = written;
        words.f_value = value;
        break;
      case 'S':
        words.s = written;
        break;
      default:  // N, I, J, K, R, P, L, T and the like: nothing the preamble restores
        break;
    }
  }
  return LineKind::kWords;
}

// The G codes after which a line's axis words still name a plain move, or G92's new place:
// motion, plane, units, coordinate system, distance, arc centres, feed rate mode, dwell, the
// stores of G28.1 and G30.1, cutter compensation off, tool length offset off, exact path, G92.
// Any other G code with axis words moves them where the follower cannot tell.
constexpr int kPlainCodes[] = {0,   10,  20,  30,  800, 170, 180, 190, 200, 210,
                               540, 550, 560, 570, 580, 590, 900, 910, 911, 930,
                               940, 40,  281, 301, 400, 490, 610, 920};

bool KnownCode(int code) {
  return std::find(std::begin(kPlainCodes), std::end(kPlainCodes), code) != std::end(kPlainCodes);
}

// A motion word (or a probe, which is one) on the line: it sets the mode of its own.
bool SetsMotion(const Words& words) {
  for (int i = 0; i < words.g_count; ++i) {
    const int code = words.g[i];
    if (code == 0 || code == 10 || code == 20 || code == 30 || code == 800 ||
        (code >= 382 && code <= 385))
      return true;
  }
  return false;
}

// Axis words that are not the target of the motion mode: offsets, stored positions, the
// intermediate point of a return home.
bool AxesOfAnother(const Words& words) {
  return words.HasG(100) || words.HasG(280) || words.HasG(300) || words.HasG(920) ||
         words.HasG(431);
}

class ModalFollower {
 public:
  explicit ModalFollower(std::optional<char> laser_before) {
    if (laser_before) spindle_ = *laser_before;
  }

  void Follow(std::string_view line, std::size_t number) {
    const LineKind kind = ReadLine(line, buffer_, words_);
    if (kind == LineKind::kMovesAll) return Lose(true, true, true, number);
    if (kind != LineKind::kWords) return;
    const Words& w = words_;
    // In GRBL's order of execution within a line.
    if (w.HasG(930)) feed_mode_ = 93;
    if (w.HasG(940)) feed_mode_ = 94;
    for (const int units : {200, 210})
      if (w.HasG(units)) units_ = units / 10;
    const double scale = Inches() ? kMmPerInch : 1.0;
    if (!w.f.empty()) {
      feed_ = std::string(w.f);
      feed_mm_ = w.f_value * scale;
      feed_inches_ = Inches();
    }
    if (!w.s.empty()) power_ = std::string(w.s);
    for (const int code : {30, 40, 50})
      if (w.HasM(code)) spindle_ = static_cast<char>('0' + code / 10);
    if (w.HasM(90)) mist_ = flood_ = false;
    if (w.HasM(70)) mist_ = true;
    if (w.HasM(80)) flood_ = true;
    if (w.HasM(70) || w.HasM(80) || w.HasM(90)) coolant_known_ = true;
    for (const int plane : {170, 180, 190})
      if (w.HasG(plane)) plane_ = plane / 10;
    for (int system = 540; system <= 590; system += 10)
      if (w.HasG(system)) system_ = system / 10;
    if (w.HasG(900)) distance_ = 90;
    if (w.HasG(910)) distance_ = 91;
    for (const int motion : {0, 10, 20, 30, 800})
      if (w.HasG(motion)) motion_ = motion;
    FollowAxes(number, scale);
    // A program's end resets the modes as the controller does; units, feed and power stay.
    if (w.HasM(20) || w.HasM(300)) {
      motion_ = 10;
      plane_ = 17;
      distance_ = 90;
      feed_mode_ = 94;
      system_ = 54;
      spindle_ = '5';
      mist_ = flood_ = false;
      coolant_known_ = true;
    }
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
    out.Append("G" + std::to_string(units_.value_or(21)));
    if (plane_) out.Append("G" + std::to_string(*plane_));
    if (system_) out.Append("G" + std::to_string(*system_));
    if (feed_mode_) out.Append("G" + std::to_string(*feed_mode_));
    if (coolant_known_) {
      if (mist_) out.Append("M7");
      if (flood_) out.Append("M8");
      if (!mist_ && !flood_) out.Append("M9");
    }
    out.Append("G90");
    // Inverse time wants its F on every move, and the job's moves carry their own.
    if (feed_ && feed_mode_ != 93) {
      const bool same_units = feed_inches_ == Inches();
      out.Append("F" + (same_units ? *feed_ : Number(feed_mm_)));
    }
    if (power_) out.Append("S" + *power_);
    std::string travel = "G0";
    for (int i = 0; i < 3; ++i) {
      const Axis& axis = axes_[i];
      if (axis.named && axis.known) travel += " " + std::string(1, "XYZ"[i]) + Number(axis.mm);
    }
    if (travel.size() > 2) out.Append(travel);
    if (distance_ == 91) out.Append("G91");
    if (motion_ == 800) out.Append("G80");
    if (spindle_ == '3' || spindle_ == '4')
      out.Append("M" + std::string(1, spindle_) + (power_ ? " S" + *power_ : ""));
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
    if (motion_ != 10 && motion_ != 20 && motion_ != 30) return std::nullopt;
    return "G" + std::to_string(motion_ / 10);
  }

  // For the job's lines from the chosen one on: a line that moves by the motion mode, or one
  // that sets it.
  enum class Motion { kNone, kUses, kSets };
  Motion MotionOf(std::string_view line) {
    if (ReadLine(line, buffer_, words_) != LineKind::kWords) return Motion::kNone;
    if (SetsMotion(words_)) return Motion::kSets;
    return words_.HasAxis() && !AxesOfAnother(words_) ? Motion::kUses : Motion::kNone;
  }

 private:
  struct Axis {
    double mm = 0;       // the job starts at the work zero, as the preview takes it
    bool named = false;  // the job has moved it: the travel goes there
    bool known = true;
    std::size_t lost_at = 0;  // the 1-based line that made it unknown
  };

  bool Inches() const { return units_ == 20; }

  // A number in the units the job is in at the chosen line.
  std::string Number(double mm) const {
    return Inches() ? FormatDot(mm / kMmPerInch, 4) : FormatDot(mm, 3);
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

  void FollowAxes(std::size_t number, double scale) {
    const Words& w = words_;
    bool unknown_code = false;
    for (int i = 0; i < w.g_count; ++i) unknown_code = unknown_code || !KnownCode(w.g[i]);
    // A return home goes through the point its axis words give to where it was stored.
    if (w.HasG(280) || w.HasG(300)) return Lose(true, true, true, number);
    // An offset stored, G92's cleared: every axis' work coordinate may change.
    if (w.HasG(100) || w.HasG(921)) return Lose(true, true, true, number);
    // Machine coordinates, a probe, a tool length offset, a code not known here.
    if (unknown_code || w.HasG(530) || w.HasG(431) || w.HasG(490)) {
      return Lose(w.has_axis[0], w.has_axis[1], w.has_axis[2] || w.HasG(431) || w.HasG(490),
                  number);
    }
    const bool offset = w.HasG(920);
    // G80 takes no axis words: the controller refuses such a line.
    if (!offset && motion_ == 800) return;
    for (int i = 0; i < 3; ++i) {
      if (!w.has_axis[i]) continue;
      Axis& axis = axes_[i];
      const double value = w.axis[i] * scale;
      axis.named = true;
      // G92 names where the head stands now; the controller keeps its offset.
      if (offset || distance_ != 91) {
        axis.mm = value;
        axis.known = true;
      } else {
        axis.mm += value;
      }
    }
  }

  WordsBuffer buffer_;
  Words words_;
  Axis axes_[3];
  std::optional<int> units_, plane_, system_, feed_mode_, distance_;
  int motion_ = -1;  // -1: no line set it
  std::optional<std::string> feed_, power_;
  double feed_mm_ = 0;
  bool feed_inches_ = false;
  char spindle_ = '5';
  bool mist_ = false, flood_ = false, coolant_known_ = false;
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
