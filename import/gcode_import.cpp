#include "import/gcode_import.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/rounding.h"
#include "import/hpgl_import.h"
#include "import/input_file.h"
#include "import/input_limits.h"

namespace lumacut {

namespace {

// The preview hands its points to the view in plotter units, the scale the view maps exactly
// and fast; a fortieth of a millimetre is well under its pixel.
constexpr double kPreviewUnitsPerMm = kPlotterUnitsPerMm;
// How far an arc's chords may stray from the arc, in view pixels: well under one, so that an arc
// looks round at the view's scale.
constexpr double kArcChordTolerancePixels = 0.15;
// Past this the chords of a circle of millions of kilometres are no rounder on any bed.
constexpr double kMostArcChords = 1 << 30;
constexpr double kTurn = 2.0 * std::numbers::pi;
// Under this a radius or a travel is nothing: GRBL's own arc test works on this scale.
constexpr double kTiny = 1e-9;

bool WriteWhole(QIODevice& file, std::string_view bytes) {
  return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
         static_cast<qint64>(bytes.size());
}

std::string GcodeFileRefusal(const std::string& path, const std::string& reason) {
  return "Cannot read the G-code file " + path + ": " + reason + ".";
}

std::int64_t PreviewUnits(double mm) {
  return static_cast<std::int64_t>(RoundHalfEven(
      std::clamp(mm, -kLargestGcodeNumber, kLargestGcodeNumber) * kPreviewUnitsPerMm));
}

}  // namespace

GcodeLineSpan NextGcodeLine(std::string_view bytes, std::size_t start) {
  // A plain scan: find_first_of looks each byte up in its set with a call of its own.
  std::size_t end = start;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  std::size_t next = end + 1;
  if (end < bytes.size() && bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') {
    ++next;
  }
  return {bytes.substr(start, end - start), next};
}

bool SplitGcodeLines(std::string_view bytes, LineList& lines, std::size_t& long_line) {
  lines.Reserve(lines.Count() + bytes.size() / 16, lines.TextBytes() + bytes.size());
  std::size_t number = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    const GcodeLineSpan span = NextGcodeLine(bytes, start);
    ++number;
    if (span.line.size() > kMaxGcodeLineChars) {
      long_line = number;
      return false;
    }
    lines.Append(span.line);
    start = span.next;
  }
  return true;
}

bool ReadGcodeBytes(const std::string& path, QByteArray& bytes, std::string& error) {
  std::string reason;
  // Only a regular file is read: a FIFO or a device is refused before anything is read.
  if (ReadFileBounded(QString::fromStdString(path), kMaxGcodeFileBytes, bytes, reason) !=
      BoundedRead::kRead) {
    error = GcodeFileRefusal(path, reason);
    return false;
  }
  return true;
}

bool SplitGcodeFile(const std::string& path, std::string_view bytes, LineList& lines,
                    std::string& error) {
  LineList read;
  std::size_t long_line = 0;
  if (!SplitGcodeLines(bytes, read, long_line)) {
    error = GcodeFileRefusal(path, "line " + std::to_string(long_line) + " is longer than " +
                                       std::to_string(kMaxGcodeLineChars) + " characters");
    return false;
  }
  lines.ReplaceWith(std::move(read));
  return true;
}

bool ReadGcodeFile(const std::string& path, LineList& lines, std::string& error) {
  QByteArray bytes;
  return ReadGcodeBytes(path, bytes, error) &&
         SplitGcodeFile(path,
                        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        lines, error);
}

namespace {

// The lines, each ending in "\n", in pieces, so a job of a hundred megabytes is not copied whole
// once more.
bool WriteLines(const LineList& lines, QIODevice& file, const FileChunkWriter& write) {
  constexpr std::size_t kChunkBytes = 256 * 1024;
  std::string chunk;
  chunk.reserve(kChunkBytes + kMaxGcodeLineChars + 1);
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    chunk.append(lines.At(i));
    chunk.push_back('\n');
    if (chunk.size() < kChunkBytes) continue;
    if (!write(file, chunk)) return false;
    chunk.clear();
  }
  return chunk.empty() || write(file, chunk);
}

std::string WriteFailure(const QFileDevice& file) {
  return file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                              : std::string("the data could not be written");
}

}  // namespace

bool SaveLinesFile(const LineList& lines, const std::string& path, std::string& error,
                   const FileChunkWriter& write_chunk, SpecialTarget special) {
  const FileChunkWriter& write = write_chunk ? write_chunk : FileChunkWriter(WriteWhole);
  const QString name = QString::fromStdString(path);
  if (const std::optional<FileKind> kind = ExistingFileKind(name);
      kind && *kind != FileKind::kRegular) {
    if (special == SpecialTarget::kRefuse || *kind == FileKind::kDirectory) {
      error = "Cannot write the file " + path + ": " + NotRegularReason(*kind) + ".";
      return false;
    }
    // Unbuffered, so that each write reports its own failure (a device that is full).
    QFile target(name);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      error = "Cannot open the file " + path + ": " + target.errorString().toStdString() + ".";
      return false;
    }
    if (!WriteLines(lines, target, write)) {
      error = "Cannot write the file " + path + ": " + WriteFailure(target) + ".";
      return false;
    }
    return true;
  }
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) {
    error = "Cannot create the file " + path + ": " + file.errorString().toStdString() + ".";
    return false;
  }
  if (!WriteLines(lines, file, write) || !file.commit()) {
    const std::string reason = WriteFailure(file);
    file.cancelWriting();
    error = "Cannot write the file " + path + ": " + reason + ". The old file is kept.";
    return false;
  }
  return true;
}

GcodePreview::GcodePreview(MachineSurface& surface) : surface_(&surface) {}

GcodePreview::GcodePreview(const GcodePreview& before, MachineSurface& surface)
    : GcodePreview(before) {
  surface_ = &surface;
  PlotSegment(surface, PreviewUnits(pen_x_), PreviewUnits(pen_y_), kPreviewUnitsPerMm, 2);
}

bool GcodePreview::Interpret(std::string_view line) {
  GcodeWordsBuffer words;
  GcodeBlock block;
  switch (ReadGcodeLine(line, words, block)) {
    case GcodeLineKind::kPassedOver:
      return true;
    case GcodeLineKind::kBlock:
      return !block.unknown_code && Apply(block);
    default:
      return false;
  }
}

GcodePreview::Motion GcodePreview::MotionOf(const GcodeModes& modes) {
  const int motion = modes.motion.value_or(0);
  return motion == 800 ? Motion::kNone : static_cast<Motion>(motion / 10);
}

bool GcodePreview::Apply(const GcodeBlock& block) {
  const int motion_code = block.Code(GcodeGroup::kMotion);
  const int non_modal = block.Code(GcodeGroup::kNonModal);
  // Where a probe, G10, G28, G30 or G53 leaves the head or the zero is beyond the preview.
  if ((motion_code >= 382 && motion_code <= 385) || non_modal == 100 || non_modal == 280 ||
      non_modal == 300 || non_modal == 530)
    return false;
  // Axis words belong to G92 when it stands on the line, else to the motion mode.
  const bool offset_words = non_modal == 920;
  if (offset_words && (!block.HasAxis() || motion_code != -1)) return false;
  // Everything below follows GRBL's order of execution within a line.
  GcodeModes modes = modes_;
  modes.Take(block);
  const Motion motion = MotionOf(modes);
  const bool moves = block.HasAxis() && !offset_words;
  if (moves && motion == Motion::kNone) return false;
  const bool arc = moves && (motion == Motion::kClockwise || motion == Motion::kCounterClockwise);
  if (arc && modes.plane.value_or(170) != 170) return false;

  const double scale = modes.Scale();
  const bool incremental = modes.Incremental();
  double target_x = x_, target_y = y_;
  if (block.Has('X')) {
    target_x = block.Value('X') * scale + (incremental ? x_ : offset_x_);
  }
  if (block.Has('Y')) {
    target_y = block.Value('Y') * scale + (incremental ? y_ : offset_y_);
  }
  double centre_x = 0, centre_y = 0;
  if (arc) {
    const double dx = target_x - x_, dy = target_y - y_;
    if (block.Has('R')) {
      // The centre lies on the chord's perpendicular bisector: to the right of the chord for a
      // clockwise arc of up to half a turn, to the left for a counter-clockwise one, and on the
      // other side for a negative R, which asks for the longer way round.
      const double chord = std::hypot(dx, dy);
      const double radius = std::abs(block.Value('R') * scale);
      if (chord < kTiny) return false;
      const double rise_squared = radius * radius - chord * chord / 4.0;
      if (rise_squared < -1e-6 * radius * radius) return false;
      double side = motion == Motion::kClockwise ? -1.0 : 1.0;
      if (block.Value('R') < 0) side = -side;
      const double rise = side * std::sqrt(std::max(rise_squared, 0.0)) / chord;
      centre_x = x_ + dx / 2.0 - dy * rise;
      centre_y = y_ + dy / 2.0 + dx * rise;
    } else if (block.Has('I') || block.Has('J')) {
      centre_x = x_ + (block.Has('I') ? block.Value('I') * scale : 0.0);
      centre_y = y_ + (block.Has('J') ? block.Value('J') * scale : 0.0);
      if (std::hypot(x_ - centre_x, y_ - centre_y) < kTiny) return false;
    } else {
      return false;
    }
  }

  modes_ = modes;
  if (non_modal == 920) {
    if (block.Has('X')) offset_x_ = x_ - block.Value('X') * scale;
    if (block.Has('Y')) offset_y_ = y_ - block.Value('Y') * scale;
  } else if (non_modal == 921) {
    offset_x_ = offset_y_ = 0;
  }
  if (moves) {
    const bool burn = motion != Motion::kRapid && LaserEnabled() && modes_.power > 0;
    if (arc) {
      ArcTo(target_x, target_y, centre_x, centre_y, motion == Motion::kClockwise, burn);
    } else {
      MoveTo(target_x, target_y, burn);
    }
  }
  if (block.EndsProgram()) modes_.EndProgram();
  return true;
}

void GcodePreview::MoveTo(double x, double y, bool burn) {
  x_ = x;
  y_ = y;
  Plot(x, y, burn);
}

// An arc cut into chords of equal angle; vertex 0 is its start, vertex `chords` its end.
// An arc cut into chords of equal angle; vertex 0 is its start, vertex `chords` its end as
// written, which may lie a little off the circle.
struct GcodePreview::ArcChords {
  double centre_x, centre_y, radius, start_angle, sweep;
  std::int64_t chords;
  double end_x, end_y;

  double AngleAt(std::int64_t vertex) const {
    return start_angle + sweep * static_cast<double>(vertex) / static_cast<double>(chords);
  }
  std::pair<double, double> OnCircle(double angle) const {
    return {centre_x + radius * std::cos(angle), centre_y + radius * std::sin(angle)};
  }
  std::pair<double, double> Vertex(std::int64_t vertex) const {
    return vertex == chords ? std::pair{end_x, end_y} : OnCircle(AngleAt(vertex));
  }
};

void GcodePreview::ArcTo(double x, double y, double centre_x, double centre_y, bool clockwise,
                         bool burn) {
  if (!surface_) return MoveTo(x, y, burn);
  const double start_x = x_ - centre_x, start_y = y_ - centre_y;
  const double end_x = x - centre_x, end_y = y - centre_y;
  const double radius = std::hypot(start_x, start_y);
  // The turn from start to end, the whole way round when they meet.
  double sweep = std::atan2(start_x * end_y - start_y * end_x, start_x * end_x + start_y * end_y);
  if (clockwise && sweep >= -5e-7) sweep -= kTurn;
  if (!clockwise && sweep <= 5e-7) sweep += kTurn;
  const double tolerance = kArcChordTolerancePixels / surface_->Bed().PixelsPerMm();
  const double chord_angle = radius > tolerance ? 2.0 * std::acos(1.0 - tolerance / radius) : kTurn;
  const double chords = std::clamp(std::ceil(std::abs(sweep) / chord_angle), 1.0, kMostArcChords);
  PlotArcChords({centre_x, centre_y, radius, std::atan2(start_y, start_x), sweep,
                 static_cast<std::int64_t>(chords), x, y},
                0, static_cast<std::int64_t>(chords), burn);
  x_ = x;
  y_ = y;
}

void GcodePreview::PlotArcChords(const ArcChords& arc, std::int64_t first, std::int64_t last,
                                 bool burn) {
  if (last - first > 1) {
    const double from = arc.AngleAt(first), to = arc.AngleAt(last);
    const auto [middle_x, middle_y] = arc.OnCircle((from + to) / 2.0);
    // Every point of the piece, and so every chord of it, lies this close to its middle.
    double reach = 2.0 * arc.radius * std::sin(std::min(std::abs(to - from), kTurn) / 4.0);
    if (last == arc.chords)
      reach = std::max(reach, std::hypot(arc.end_x - middle_x, arc.end_y - middle_y));
    // Near the view is what it shows (the bed, and the band beyond a bed of another shape) and
    // as much again round it; a piece wholly beyond is far off the view, where nothing of it
    // shows.
    const WorkArea& bed = surface_->Bed();
    const double view_x = bed.XMm(kViewWidth), view_y = bed.YMm(0);
    const double low_x = -view_x, high_x = 2.0 * view_x;
    const double low_y = -view_y, high_y = 2.0 * view_y;
    if (middle_x - reach >= low_x && middle_x + reach <= high_x && middle_y - reach >= low_y &&
        middle_y + reach <= high_y) {
      // Wholly near the view, as every arc that fits on the bed: each chord as it comes.
      for (std::int64_t vertex = first + 1; vertex <= last; ++vertex) {
        const auto [x, y] = arc.Vertex(vertex);
        Plot(x, y, burn);
      }
      return;
    }
    // How far the middle lies beyond the near part, along each axis.
    const double off_x = std::max({low_x - middle_x, middle_x - high_x, 0.0});
    const double off_y = std::max({low_y - middle_y, middle_y - high_y, 0.0});
    if (std::hypot(off_x, off_y) <= reach) {
      const std::int64_t split = first + (last - first) / 2;
      PlotArcChords(arc, first, split, burn);
      PlotArcChords(arc, split, last, burn);
      return;
    }
    // One chord draws what its chords would there: nothing. What the piece reaches still counts,
    // at its extremes along each axis.
    constexpr double kQuarter = kTurn / 4.0;
    const double low = std::min(from, to), high = std::max(from, to);
    for (double quarter = std::ceil(low / kQuarter); quarter * kQuarter <= high; ++quarter) {
      const auto [x, y] = arc.OnCircle(quarter * kQuarter);
      if (burn) Cover(burnt_, x, y);
      Cover(reached_, x, y);
    }
  }
  if (last <= first) return;
  const auto [x, y] = arc.Vertex(last);
  Plot(x, y, burn);
}

void GcodePreview::Cover(std::optional<JobBounds>& bounds, double x, double y) {
  if (!bounds) bounds = JobBounds{pen_x_, pen_y_, pen_x_, pen_y_};
  for (const auto& [px, py] : {std::pair{pen_x_, pen_y_}, std::pair{x, y}}) {
    bounds->min_x = std::min(bounds->min_x, px);
    bounds->min_y = std::min(bounds->min_y, py);
    bounds->max_x = std::max(bounds->max_x, px);
    bounds->max_y = std::max(bounds->max_y, py);
  }
}

void GcodePreview::Plot(double x, double y, bool burn) {
  if (surface_ && burn) Cover(burnt_, x, y);
  if (surface_) Cover(reached_, x, y);
  pen_x_ = x;
  pen_y_ = y;
  if (!surface_) return;
  PlotSegment(*surface_, PreviewUnits(x), PreviewUnits(y), kPreviewUnitsPerMm, burn ? 3 : 2);
}

std::size_t PreviewGcode(const LineList& lines, MachineSurface& surface,
                         const std::atomic<bool>* cancel) {
  GcodePreview preview(surface);
  PlotSegment(surface, 0, 0, kPreviewUnitsPerMm, 2);
  std::size_t uninterpreted = 0;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    if (cancel && i % 4096 == 0 && cancel->load(std::memory_order_relaxed)) break;
    if (!preview.Interpret(lines.At(i))) ++uninterpreted;
  }
  return uninterpreted;
}

void PreviewGcodeText(std::string_view bytes, GcodePreview& preview, const std::atomic<bool>& stop,
                      std::atomic<std::size_t>* progress) {
  std::size_t lines = 0, told = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    // A look every few thousand lines costs nothing and notices a stop within a millisecond.
    if (++lines % 4096 == 0) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (progress) progress->fetch_add(start - told, std::memory_order_relaxed);
      told = start;
    }
    const GcodeLineSpan span = NextGcodeLine(bytes, start);
    preview.Interpret(span.line);
    start = span.next;
  }
  if (progress) progress->fetch_add(bytes.size() - told, std::memory_order_relaxed);
}

std::vector<std::size_t> GcodePartStarts(std::string_view bytes, std::size_t count) {
  std::vector<std::size_t> starts(count + 1, bytes.size());
  starts[0] = 0;
  for (std::size_t k = 1; k < count; ++k) {
    // A line feed always ends a line, alone or after a carriage return.
    const std::size_t feed = bytes.find('\n', std::max(starts[k - 1], bytes.size() * k / count));
    starts[k] = feed == std::string_view::npos ? bytes.size() : feed + 1;
  }
  return starts;
}

JobExtent JobWorkExtent(const LineList& lines, const std::atomic<bool>* cancel) {
  NullSurface nothing;
  GcodePreview preview(nothing);
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    // A look every few thousand lines costs nothing and stops a walk within a millisecond.
    if (cancel && i % 4096 == 0 && cancel->load(std::memory_order_relaxed)) return {};
    preview.Interpret(lines.At(i));
  }
  return JobExtent{preview.Burnt(), preview.Reached()};
}

bool JobExtent::LeavesWorkArea(const WorkArea& bed) const {
  return reached && (reached->min_x < -kWorkAreaSlackMm || reached->min_y < -kWorkAreaSlackMm ||
                     reached->max_x > bed.WidthMm() + kWorkAreaSlackMm ||
                     reached->max_y > bed.HeightMm() + kWorkAreaSlackMm);
}

}  // namespace lumacut
