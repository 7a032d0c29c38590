#pragma once
// G-code files: reading one into the job's lines, drawing its moves on the machine view, and
// writing the job's lines back to a file. The lines are kept as the file holds them, so what
// the preview cannot work out is still streamed as the file's author wrote it.

#include <QByteArray>
#include <QIODevice>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_list.h"
#include "base/machine_surface.h"
#include "gcode/gcode_modes.h"

namespace lumacut {

// Reads a G-code file, one line per line of the file (CR LF, LF or a lone CR ends a line; a line
// end at the very end adds no empty line). False with `error` for a message box when the file is
// not a regular file, cannot be read, is larger than kMaxGcodeFileBytes or holds a line longer
// than kMaxGcodeLineChars (import/input_limits.h); `lines` is not touched then.
bool ReadGcodeFile(const std::string& path, LineList& lines, std::string& error);

// ReadGcodeFile in two steps, so that the bytes can be drawn while they are split: the file's
// bytes, or false with `error` as ReadGcodeFile refuses the file; then its lines, or false with
// `error` for a line that is too long (`lines` is not touched then).
bool ReadGcodeBytes(const std::string& path, QByteArray& bytes, std::string& error);
bool SplitGcodeFile(const std::string& path, std::string_view bytes, LineList& lines,
                    std::string& error);

// The line of file bytes that begins at `start`, without its line end, and where the next begins.
struct GcodeLineSpan {
  std::string_view line;
  std::size_t next;
};
GcodeLineSpan NextGcodeLine(std::string_view bytes, std::size_t start);

// Splits file bytes into lines as ReadGcodeFile does. False when a line is too long: `lines` may
// hold the lines before it, and `long_line` is its 1-based number.
bool SplitGcodeLines(std::string_view bytes, LineList& lines, std::size_t& long_line);

// Writes one part of a file; false when the device refused it. Tests pass one that fails.
using FileChunkWriter = std::function<bool(QIODevice& file, std::string_view bytes)>;

// What a save does with a target that is there but is no regular file: a FIFO, a device.
enum class SpecialTarget {
  kRefuse,     // says so: a FIFO would hold the save until something reads it
  kWriteInto,  // writes into it, as a shell redirection does (--output /dev/stdout)
};

// Writes the lines to the file, each ending in "\n". A regular file (or none) is written through
// a file beside it that takes the target's place only once every byte is written: a failed save
// leaves the old file as it was. Anything else is never replaced or removed: `special` says
// whether it is written into or refused; a directory is always refused. False with `error` for
// a message box.
bool SaveLinesFile(const LineList& lines, const std::string& path, std::string& error,
                   const FileChunkWriter& write_chunk = {},
                   SpecialTarget special = SpecialTarget::kRefuse);

// A rectangle in millimetres of the coordinates the job starts in (its work coordinates).
struct JobBounds {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Follows a G-code program line by line and draws its moves on the machine view: rapid moves as
// travel, G1, G2 and G3 as burnt lines while the laser is on with a power above 0, arcs as short
// chords. Positions are in millimetres from the point where the program starts, which the view
// shows at the bed's origin, as it shows a plot's zero.
class GcodePreview {
 public:
  enum class Motion { kRapid, kLinear, kClockwise, kCounterClockwise, kNone };

  explicit GcodePreview(MachineSurface& surface);
  // Goes on from where `before` stands (position, offsets, modes, what was reached), drawing on
  // `surface`, whose pen it places where the pen of `before` stands.
  GcodePreview(const GcodePreview& before, MachineSurface& surface);
  // Follows the lines without drawing or measuring them: where a program stands at a later line,
  // in a fraction of the time that drawing takes.
  static GcodePreview Follower() { return GcodePreview(); }

  // Takes one line. False when the line holds something the preview does not know (an unknown
  // word, a move it cannot place, a malformed number, two words of one group): such a line draws
  // nothing and changes nothing.
  bool Interpret(std::string_view line);

  // The position in the program's own coordinates (after its G92 offsets), in millimetres.
  double WorkX() const { return x_ - offset_x_; }
  double WorkY() const { return y_ - offset_y_; }
  Motion MotionMode() const { return MotionOf(modes_); }
  double Feed() const { return modes_.feed_mm; }
  double Power() const { return modes_.power; }
  // The program's own jobs switch the beam with S alone, so the laser counts as switched on
  // until an M5.
  bool LaserEnabled() const { return modes_.spindle != 50; }
  bool Inches() const { return modes_.Inches(); }
  bool Incremental() const { return modes_.Incremental(); }
  // What the burnt lines so far cover; nothing while none was burnt.
  const std::optional<JobBounds>& Burnt() const { return burnt_; }
  // What every move so far covers, travel included, from the starting point on; nothing before
  // the first move.
  const std::optional<JobBounds>& Reached() const { return reached_; }

 private:
  GcodePreview() = default;
  static Motion MotionOf(const GcodeModes& modes);
  bool Apply(const GcodeBlock& block);
  void MoveTo(double x, double y, bool burn);
  // Arcs are cut into chords by what the view can show: short enough to look round at its
  // scale, and a piece that lies wholly far off the view (more than the view's size beyond it)
  // is one chord, so an arc of any size costs what can be seen of it.
  void ArcTo(double x, double y, double centre_x, double centre_y, bool clockwise, bool burn);
  struct ArcChords;
  // Plots vertices first + 1 to last of the arc; the end counts as its last vertex.
  void PlotArcChords(const ArcChords& arc, std::int64_t first, std::int64_t last, bool burn);
  void Plot(double x, double y, bool burn);
  // Widens `bounds` by the pen position and the point.
  void Cover(std::optional<JobBounds>& bounds, double x, double y);

  MachineSurface* surface_ = nullptr;  // none for a follower
  // The position and the G92 offset, in millimetres from where the program started.
  double x_ = 0, y_ = 0;
  double offset_x_ = 0, offset_y_ = 0;
  GcodeModes modes_;
  double pen_x_ = 0, pen_y_ = 0;
  std::optional<JobBounds> burnt_;
  std::optional<JobBounds> reached_;
};

// Draws a whole program with a fresh preview, from the pen at the origin; the view is not
// cleared. Returns how many lines the preview could not interpret. With `cancel`, a drawing that
// sees it true soon stops.
std::size_t PreviewGcode(const LineList& lines, MachineSurface& surface,
                         const std::atomic<bool>* cancel = nullptr);
// Takes the lines of file bytes, split as ReadGcodeFile splits them, with `preview`, on a worker:
// stops soon after `stop` turns true, and adds the bytes it has taken to `progress`, if given.
void PreviewGcodeText(std::string_view bytes, GcodePreview& preview, const std::atomic<bool>& stop,
                      std::atomic<std::size_t>* progress);
// Where `count` parts of about equal size of file bytes start, each where a line does, and where
// the last one ends.
std::vector<std::size_t> GcodePartStarts(std::string_view bytes, std::size_t count);

// Where a job goes, in its work coordinates (its starting point is the work zero), worked out as
// the preview draws it.
struct JobExtent {
  std::optional<JobBounds> burnt;    // its burnt lines: what "Frame" goes round
  std::optional<JobBounds> reached;  // all its moves, travel included
  // `reached` goes beyond the bed by more than kWorkAreaSlackMm on some side.
  bool LeavesWorkArea(const WorkArea& bed) const;
};
// With `cancel`, a walk that sees it true soon stops and gives nothing.
JobExtent JobWorkExtent(const LineList& lines, const std::atomic<bool>* cancel = nullptr);

// Half the tenth of a millimetre that the work-area question shows: a job that sticks out by
// less reads as touching the edge there, and rounding in arcs or inches stays inside.
inline constexpr double kWorkAreaSlackMm = 0.05;

}  // namespace lumacut
