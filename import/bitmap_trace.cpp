#include "import/bitmap_trace.h"

#include <potracelib.h>

#include <climits>
#include <memory>
#include <vector>

#include "import/chords.h"
#include "import/input_limits.h"

namespace lumacut {

namespace {

// An outline strays up to half a pixel from the edge of the pixels it follows; its chords keep
// to half the tolerance, so that the two together stay within it at the finer pixel sizes.
constexpr double kTraceChordMm = kChordToleranceMm / 2;

constexpr int kWordBits = static_cast<int>(sizeof(potrace_word) * CHAR_BIT);

// potrace's own bitmap: words of pixels, the leftmost in the highest bit, a set bit black, the
// bottom row first.
struct TraceBitmapWords {
  std::vector<potrace_word> words;
  potrace_bitmap_t bitmap{};
};

bool ToPotrace(const QImage& mono, TraceBitmapWords& out) {
  const QImage image =
      mono.format() == QImage::Format_Mono ? mono : mono.convertToFormat(QImage::Format_Mono);
  if (image.isNull()) return false;
  const QList<QRgb> table = image.colorTable();
  const bool black0 = table.size() < 1 || (table[0] & 0xFFFFFF) == 0;
  const bool black1 = table.size() < 2 || (table[1] & 0xFFFFFF) == 0;
  const int width = image.width(), height = image.height();
  const int per_row = (width + kWordBits - 1) / kWordBits;
  out.words.assign(static_cast<std::size_t>(per_row) * static_cast<std::size_t>(height), 0);
  const int bytes = (width + 7) / 8;
  for (int n = 0; n < height; ++n) {
    const uchar* in = image.constScanLine(height - 1 - n);
    potrace_word* row = out.words.data() + static_cast<std::size_t>(n) * per_row;
    for (int i = 0; i < bytes; ++i) {
      const uchar byte = in[i];
      const uchar black = black0 && black1 ? 0xFF : black1 ? byte : black0 ? uchar(~byte) : 0;
      const int shift = kWordBits - 8 - 8 * (i % (kWordBits / 8));
      row[i / (kWordBits / 8)] |= static_cast<potrace_word>(black) << shift;
    }
    // Bits past the right edge stay clear.
    const int spare = per_row * kWordBits - width;
    if (spare > 0) row[per_row - 1] &= ~((static_cast<potrace_word>(1) << spare) - 1);
  }
  out.bitmap.w = width;
  out.bitmap.h = height;
  out.bitmap.dy = per_row;
  out.bitmap.map = out.words.data();
  return true;
}

}  // namespace

bool TraceBitmap(const QImage& mono, const JobOptions& job, Drawing& drawing, std::string& reason) {
  drawing = {};
  auto fail = [&](const std::string& why) {
    drawing = {};
    reason = why;
    return false;
  };
  TraceBitmapWords words;
  if (!ToPotrace(mono, words)) return fail("not enough memory for its image");
  std::unique_ptr<potrace_param_t, decltype(&potrace_param_free)> param(potrace_param_default(),
                                                                        &potrace_param_free);
  if (!param) return fail("not enough memory");
  param->turdsize = job.trace_speckle;
  param->alphamax = job.trace_smoothing;
  std::unique_ptr<potrace_state_t, decltype(&potrace_state_free)> state(
      potrace_trace(param.get(), &words.bitmap), &potrace_state_free);
  if (!state || state->status != POTRACE_STATUS_OK) return fail("not enough memory");

  const double pitch = job.pixel_size_mm;
  auto mm = [pitch](const potrace_dpoint_t& p) { return DrawingPoint{p.x * pitch, p.y * pitch}; };
  std::size_t points = 0;
  for (const potrace_path_t* path = state->plist; path; path = path->next) {
    const potrace_curve_t& curve = path->curve;
    if (curve.n <= 0) continue;
    if (drawing.paths.size() >= static_cast<std::size_t>(kMaxDrawingPaths))
      return fail("it has more than " + std::to_string(kMaxDrawingPaths) +
                  " outlines, the most this program takes (a larger speckle size drops the "
                  "smallest)");
    DrawingPath& out = drawing.paths.emplace_back();
    out.closed = true;
    // A segment ends halfway along an edge. Between two corners that point lies on the straight
    // line from one to the other and is left out.
    auto corner = [&](int i) { return curve.tag[i % curve.n] == POTRACE_CORNER; };
    if (!corner(0)) out.points.push_back(mm(curve.c[curve.n - 1][2]));
    for (int i = 0; i < curve.n; ++i) {
      const potrace_dpoint_t* c = curve.c[i];
      if (corner(i)) {
        out.points.push_back(mm(c[1]));
        if (!corner(i + 1)) out.points.push_back(mm(c[2]));
      } else {
        AppendBezierChords(out.points.back(), mm(c[0]), mm(c[1]), mm(c[2]), kTraceChordMm,
                           out.points);
      }
    }
    if (!corner(0)) out.points.pop_back();  // the start again: a closed path does not repeat it
    points += out.points.size();
    if (points > static_cast<std::size_t>(kMaxDrawingPoints))
      return fail("its outlines have more than " + std::to_string(kMaxDrawingPoints) +
                  " points, the most this program takes");
  }
  return true;
}

}  // namespace lumacut
