#include "import/bitmap_import.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/rounding.h"
#include "import/input_limits.h"

namespace lumacut {

namespace {

std::uint32_t U16(const QByteArray& b, qsizetype at) {
  return static_cast<std::uint8_t>(b[at]) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t U32(const QByteArray& b, qsizetype at) { return U16(b, at) | U16(b, at + 2) << 16; }

// What the headers say about the pixels, as far as the checks below need it.
struct BmpFacts {
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0, pixel_offset = 0;
};

enum : std::uint32_t {
  kBmpRgb = 0,
  kBmpRle8 = 1,
  kBmpRle4 = 2,
  kBmpBitFields = 3,
  kBmpAlphaFields = 6
};

std::string ReadFacts(const QByteArray& bytes, BmpFacts& facts) {
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return "not a BMP file";
  facts.pixel_offset = U32(bytes, 10);
  const std::uint32_t header = U32(bytes, 14);
  if (header == 12) {  // the old OS/2 header, 16-bit sizes
    facts.width = U16(bytes, 18);
    facts.height = static_cast<std::int16_t>(U16(bytes, 20));
    facts.bits = U16(bytes, 24);
    return {};
  }
  if (header < 40 || bytes.size() < 54) return "not a BMP file";
  facts.width = static_cast<std::int32_t>(U32(bytes, 18));
  facts.height = static_cast<std::int32_t>(U32(bytes, 22));
  facts.bits = U16(bytes, 28);
  facts.compression = U32(bytes, 30);
  return {};
}

std::string SizeProblem(std::int64_t width, std::int64_t height) {
  if (width <= kMaxBitmapSide && height <= kMaxBitmapSide && width * height <= kMaxBitmapPixels)
    return {};
  return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; the largest this program takes is " + std::to_string(kMaxBitmapPixels) +
         " pixels, at most " + std::to_string(kMaxBitmapSide) + " on a side";
}

// The decoder fills a file that ends early with whatever its buffer held, so the length is
// checked here: the rows of a plain file, the codes of a run-length one up to its end mark.
bool PixelsComplete(const QByteArray& bytes, const BmpFacts& facts) {
  const std::uint64_t size = static_cast<std::uint64_t>(bytes.size());
  std::uint64_t at = facts.pixel_offset;
  const std::uint64_t rows =
      static_cast<std::uint64_t>(facts.height < 0 ? -facts.height : facts.height);
  if (facts.compression == kBmpRle8 || facts.compression == kBmpRle4) {
    std::uint64_t row = 0;
    while (row < rows) {
      if (at + 2 > size) return false;
      const std::uint8_t count = static_cast<std::uint8_t>(bytes[at]);
      const std::uint8_t code = static_cast<std::uint8_t>(bytes[at + 1]);
      at += 2;
      if (count > 0) continue;  // a repeated pixel or pair
      if (code == 0) {          // end of line
        ++row;
      } else if (code == 1) {  // end of bitmap
        return true;
      } else if (code == 2) {  // jump right and up
        if (at + 2 > size) return false;
        row += static_cast<std::uint8_t>(bytes[at + 1]);
        at += 2;
      } else {  // `code` literal pixels, padded to a 16-bit boundary
        std::uint64_t literal = facts.compression == kBmpRle8 ? code : (code + 1u) / 2u;
        at += literal + (literal & 1u);
        if (at > size) return false;
      }
    }
    return true;
  }
  const std::uint64_t stride =
      (static_cast<std::uint64_t>(facts.width < 0 ? -facts.width : facts.width) * facts.bits + 31) /
      32 * 4;
  return at + stride * rows <= size;
}

// Bits of each colour channel of a 16- or 32-bit file; 8 where the channel needs no widening.
std::string ChannelBits(const QByteArray& bytes, const BmpFacts& facts, int (&bits)[3]) {
  bits[0] = bits[1] = bits[2] = 8;
  if (facts.bits != 16 && facts.bits != 32) return {};
  std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (facts.compression == kBmpBitFields || facts.compression == kBmpAlphaFields) {
    if (bytes.size() < 66) return "the file ends before its colour masks";
    for (int i = 0; i < 3; ++i) masks[i] = U32(bytes, 54 + 4 * i);
  } else if (facts.bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  }
  for (int i = 0; i < 3; ++i) {
    bits[i] = std::popcount(masks[i]);
    // The decoder cannot scale these down and would give black for white.
    if (bits[i] > 8) return "colour channels wider than 8 bits are not supported";
  }
  return {};
}

// The decoder shifts an n-bit channel up, so that a full 5-bit value comes out as 248; stretch
// such channels so that their full value is 255 and white stays white.
void WidenChannels(QImage& image, const int (&bits)[3]) {
  if (bits[0] == 8 && bits[1] == 8 && bits[2] == 8) return;
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_ARGB32);
  std::uint8_t table[3][256];
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      const int n = bits[c];
      table[c][v] = static_cast<std::uint8_t>(
          n <= 0 || n >= 8 ? v : RoundHalfEven((v >> (8 - n)) * 255.0 / ((1 << n) - 1)));
    }
  }
  for (int y = 0; y < image.height(); ++y) {
    auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = pixel[x];
      pixel[x] = qRgba(table[0][qRed(p)], table[1][qGreen(p)], table[2][qBlue(p)], qAlpha(p));
    }
  }
}

// Which of the two palette entries of a one-bit image is black. An index without an entry counts
// as black, as QImage reports colour 0 for it.
struct MonoBlack {
  bool index0 = true, index1 = true;
  explicit MonoBlack(const QImage& mono) {
    const QList<QRgb> table = mono.colorTable();
    if (table.size() > 0) index0 = (table[0] & 0xFFFFFF) == 0;
    if (table.size() > 1) index1 = (table[1] & 0xFFFFFF) == 0;
  }
};

// Calls run(begin, end) for each run of black pixels of one row of a Format_Mono image; a run
// still open at the right edge ends at `width`.
template <class Run>
void ForEachBlackRun(const uchar* bits, int width, MonoBlack black, Run&& run) {
  if (!black.index0 && !black.index1) return;
  if (black.index0 && black.index1) {
    if (width > 0) run(0, width);
    return;
  }
  const uchar flip = black.index1 ? 0x00 : 0xFF;  // after this, a set bit is a black pixel
  int start = -1;
  int x = 0;
  while (x < width) {
    const uchar byte = bits[x >> 3] ^ flip;
    if ((x & 7) == 0 && x + 8 <= width && byte == (start < 0 ? 0x00 : 0xFF)) {
      x += 8;  // eight pixels that neither open nor close a run
      continue;
    }
    const bool is_black = (byte >> (7 - (x & 7))) & 1;
    if (is_black) {
      if (start < 0) start = x;
    } else if (start >= 0) {
      run(start, x);
      start = -1;
    }
    ++x;
  }
  if (start >= 0) run(start, width);
}

std::int64_t ViewPixel(double value) {
  constexpr double kFar = 1e15;  // far outside the view; keeps the conversion defined
  const double rounded = RoundHalfEven(value);
  return static_cast<std::int64_t>(rounded < -kFar ? -kFar : (rounded > kFar ? kFar : rounded));
}

// The X texts and view columns of every column edge 0 to width, made once per scan.
class ColumnTexts {
 public:
  ColumnTexts(int width, double pitch, const WorkArea& bed) {
    ends_.reserve(static_cast<std::size_t>(width) + 2);
    view_.reserve(static_cast<std::size_t>(width) + 1);
    ends_.push_back(0);
    for (int x = 0; x <= width; ++x) {
      char buffer[kMaxCoordinateText];
      const double mm = x * pitch;
      text_.append(buffer, AppendMm(buffer, mm));
      ends_.push_back(text_.size());
      view_.push_back(ViewPixel(bed.Column(mm)));
    }
  }
  std::string_view Text(int x) const {
    return std::string_view(text_).substr(ends_[x], ends_[x + 1] - ends_[x]);
  }
  std::int64_t View(int x) const { return view_[x]; }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<std::int64_t> view_;
};

// Calls run(begin, end, level) for each run of one level other than `white` of one row of a grey
// level image.
template <class Run>
void ForEachLevelRun(const uchar* levels, int width, int white, Run&& run) {
  int x = 0;
  while (x < width) {
    const uchar level = levels[x];
    int end = x + 1;
    while (end < width && levels[end] == level) ++end;
    if (level != white) run(x, end, level);
    x = end;
  }
}

// The parts of a row's lines that do not depend on the column or the power.
struct RowTexts {
  RowTexts(int row_counter, double pitch, const JobSpeeds& speeds, const WorkArea& bed) {
    const double mm = row_counter * pitch;
    char* end = AppendMm(y_, mm);
    auto tail = [&](char* out, std::int32_t rate) {
      *out++ = ' ';
      *out++ = 'Y';
      std::memcpy(out, y_, end - y_);
      out += end - y_;
      *out++ = ' ';
      *out++ = 'F';
      return AppendInteger(out, rate);
    };
    rapid_tail = std::string_view(rapid_, tail(rapid_, speeds.travel_rate) - rapid_);
    burn_tail = std::string_view(burn_, tail(burn_, speeds.feed_rate) - burn_);
    view_row = ViewPixel(bed.Row(mm));
  }
  RowTexts(const RowTexts&) = delete;
  RowTexts& operator=(const RowTexts&) = delete;

  std::string_view rapid_tail, burn_tail;
  std::int64_t view_row = 0;

 private:
  char y_[kMaxCoordinateText];
  char rapid_[kMaxCoordinateText + 32];
  char burn_[kMaxCoordinateText + 32];
};

// " S<power>" of every level but white, remade only when the power box changes. A one-bit image
// has two levels: black at the full power, and white.
class PowerTexts {
 public:
  PowerTexts(int levels, double min_power_percent)
      : levels_(levels), min_s_(LaserPowerValue(min_power_percent)) {}

  void Update(std::int32_t max_s) {
    if (max_s == max_s_ && !ends_.empty()) return;
    max_s_ = max_s;
    const std::int64_t low = min_s_ < max_s ? min_s_ : max_s;
    const std::int64_t span = max_s - low;
    text_.clear();
    ends_.assign(1, 0);
    for (int level = 0; level + 1 < levels_; ++level) {
      const double share = static_cast<double>(span * (levels_ - 1 - level)) / (levels_ - 1);
      char buffer[32] = {' ', 'S'};
      text_.append(buffer, AppendInteger(buffer + 2, low + RoundToInt64(share).value_or(0)));
      ends_.push_back(text_.size());
    }
  }
  // With its leading blank, to follow a move on its line; without it, a line of its own.
  std::string_view Text(int level) const {
    return std::string_view(text_).substr(ends_[level], ends_[level + 1] - ends_[level]);
  }

 private:
  int levels_;
  std::int32_t min_s_;
  std::int32_t max_s_ = 0;
  std::string text_;
  std::vector<std::size_t> ends_;
};

constexpr std::string_view kBeamOff = "S0";
constexpr std::string_view kRapid = "G0 X";
constexpr std::string_view kBurn = "G1 X";
constexpr std::string_view kLaserModeOn = kLaserModeJobStart;
constexpr std::string_view kLaserOff = kLaserModeJobEnd;

// Lines given as pieces: written into the line store, or only counted.
class StoreLines {
 public:
  explicit StoreLines(LineList& out) : out_(out) {}
  void Line(std::string_view whole) { out_.Append(whole); }
  void Line(std::initializer_list<std::string_view> pieces) {
    char line[4 * kMaxCoordinateText + 64];
    char* end = line;
    for (std::string_view piece : pieces) {
      std::memcpy(end, piece.data(), piece.size());
      end += piece.size();
    }
    out_.Append(std::string_view(line, end - line));
  }

 private:
  LineList& out_;
};

class CountLines {
 public:
  void Line(std::string_view whole) { Line({whole}); }
  void Line(std::initializer_list<std::string_view> pieces) {
    ++size.lines;
    for (std::string_view piece : pieces) size.text_bytes += piece.size();
  }
  BitmapScanSize size;
};

struct Run {
  int begin, end, level;
};

// The one scan behind ScanBitmap and MeasureBitmapScan, so that the measure is exact.
template <class Lines>
bool WriteRaster(const QImage& prepared, const JobOptions& job, const SpeedReader& speeds,
                 Lines& out, std::size_t& runs, MachineSurface& surface, ProgressSink& progress,
                 const std::function<bool()>& before_row) {
  const int width = prepared.width();
  const int height = prepared.height();
  const bool by_level = prepared.format() == QImage::Format_Grayscale8;
  const int levels = by_level ? job.grey_levels : 2;
  const bool laser = job.form == GcodeForm::kLaserMode;
  const MonoBlack black(by_level ? QImage() : prepared);
  const ColumnTexts columns(width, job.pixel_size_mm, surface.Bed());
  PowerTexts powers(levels, job.min_power_percent);
  std::vector<Run> row_runs;
  if (laser) out.Line(kLaserModeOn);
  progress.SetMaximum(height - 1);
  for (int r = 0; r < height; ++r) {
    const uchar* pixels = prepared.constScanLine(height - 1 - r);
    progress.SetPosition(r);
    if (before_row && !before_row()) return false;
    const JobSpeeds row_speeds = speeds ? speeds() : JobSpeeds{};
    const RowTexts row(r, job.pixel_size_mm, row_speeds, surface.Bed());
    powers.Update(row_speeds.laser_power_s);
    row_runs.clear();
    if (by_level) {
      ForEachLevelRun(pixels, width, levels - 1, [&](int begin, int end, int level) {
        row_runs.push_back({begin, end, level});
      });
    } else {
      ForEachBlackRun(pixels, width, black, [&](int begin, int end) {
        row_runs.push_back({begin, end, 0});
      });
    }
    runs += row_runs.size();
    const bool backwards = job.bidirectional && (r & 1) != 0;
    for (std::size_t i = 0; i < row_runs.size(); ++i) {
      const Run& run = row_runs[backwards ? row_runs.size() - 1 - i : i];
      const std::string_view from = columns.Text(backwards ? run.end : run.begin);
      const std::string_view to = columns.Text(backwards ? run.begin : run.end);
      const std::string_view power = powers.Text(run.level);
      if (laser) {
        out.Line({kRapid, from, row.rapid_tail});
        out.Line({kBurn, to, row.burn_tail, power});
      } else {
        out.Line(kBeamOff);
        out.Line({kRapid, from, row.rapid_tail});
        out.Line(power.substr(1));
        out.Line({kBurn, to, row.burn_tail});
      }
      surface.MoveTo(columns.View(run.begin), row.view_row);
      surface.LineTo(columns.View(run.end), row.view_row);
    }
  }
  if (laser) out.Line(kLaserOff);
  return true;
}

// A one-bit image with black at index 0 and white at index 1, every pixel black.
QImage BlackMono(int width, int height) {
  QImage mono(width, height, QImage::Format_Mono);
  if (mono.isNull()) return mono;
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mono.fill(0);
  return mono;
}

void SetWhite(uchar* bits, int x) { bits[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7)); }

// Rec. 601 luminance in thousandths, rounded half to even: a grey keeps its own value.
std::uint8_t Luminance(QRgb colour) {
  const unsigned y = 299u * qRed(colour) + 587u * qGreen(colour) + 114u * qBlue(colour);
  const unsigned whole = y / 1000, rest = y % 1000;
  return static_cast<std::uint8_t>(whole + (rest > 500 || (rest == 500 && (whole & 1) != 0)));
}

// The luminance of every pixel, of the inverted colours when `invert` is set.
QImage GreyImage(const QImage& image, bool invert) {
  QImage source = image;
  const QImage::Format format = image.format();
  if (image.depth() == 1) {
    source = image.convertToFormat(QImage::Format_Indexed8);
  } else if (format != QImage::Format_Indexed8 && format != QImage::Format_RGB32 &&
             format != QImage::Format_ARGB32) {
    source = image.convertToFormat(QImage::Format_ARGB32);
  }
  QImage grey(source.width(), source.height(), QImage::Format_Grayscale8);
  if (grey.isNull() || source.isNull()) return QImage();
  const QRgb flip = invert ? 0xFFFFFF : 0;
  // An index without a palette entry stays black, as it does in the one-bit reduction.
  std::uint8_t index_grey[256] = {};
  const QList<QRgb> table = source.colorTable();
  for (qsizetype i = 0; i < table.size() && i < 256; ++i)
    index_grey[i] = Luminance(table[i] ^ flip);
  const int width = source.width();
  for (int y = 0; y < source.height(); ++y) {
    uchar* out = grey.scanLine(y);
    const uchar* in = source.constScanLine(y);
    if (source.format() == QImage::Format_Indexed8) {
      for (int x = 0; x < width; ++x) out[x] = index_grey[in[x]];
    } else {
      const auto* pixel = reinterpret_cast<const QRgb*>(in);
      for (int x = 0; x < width; ++x) out[x] = Luminance(pixel[x] ^ flip);
    }
  }
  return grey;
}

QImage ThresholdImage(const QImage& grey, int threshold) {
  QImage mono = BlackMono(grey.width(), grey.height());
  if (mono.isNull()) return mono;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* in = grey.constScanLine(y);
    uchar* out = mono.scanLine(y);
    for (int x = 0; x < grey.width(); ++x)
      if (in[x] >= threshold) SetWhite(out, x);
  }
  return mono;
}

QImage DitherImage(const QImage& grey) {
  const int width = grey.width();
  QImage mono = BlackMono(width, grey.height());
  if (mono.isNull()) return mono;
  // The error waiting for each pixel of this row and the next, one slot beyond either edge so
  // that the error which falls off the image needs no test.
  std::vector<double> here(static_cast<std::size_t>(width) + 2),
      below(static_cast<std::size_t>(width) + 2);
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* in = grey.constScanLine(y);
    uchar* out = mono.scanLine(y);
    const int step = (y & 1) != 0 ? -1 : 1;
    for (int n = 0, x = step > 0 ? 0 : width - 1; n < width; ++n, x += step) {
      const std::size_t at = static_cast<std::size_t>(x) + 1;
      const double value = in[x] + here[at];
      const bool white = value >= 128;
      if (white) SetWhite(out, x);
      const double error = value - (white ? 255 : 0);
      here[at + step] += error * (7.0 / 16);
      below[at - step] += error * (3.0 / 16);
      below[at] += error * (5.0 / 16);
      below[at + step] += error * (1.0 / 16);
    }
    std::swap(here, below);
    std::fill(below.begin(), below.end(), 0.0);
  }
  return mono;
}

// Each luminance becomes its level, Round(luminance x (levels - 1) / 255); no value lies on a
// half, since 255 is odd.
void QuantiseLevels(QImage& grey, int levels) {
  uchar level_of[256];
  for (int value = 0; value < 256; ++value)
    level_of[value] = static_cast<uchar>((2 * value * (levels - 1) + 255) / 510);
  for (int y = 0; y < grey.height(); ++y) {
    uchar* row = grey.scanLine(y);
    for (int x = 0; x < grey.width(); ++x) row[x] = level_of[row[x]];
  }
}

// Gives the operator's message for `name` and the null image a refused file decodes to.
auto Refusal(const std::string& name, std::string& error) {
  return [&name, &error](const std::string& why) {
    error = "Cannot read the bitmap " + name + ": " + why + ".";
    return QImage();
  };
}

// The photo formats, by the names Qt's readers give them; BMP files have a reader of their own.
constexpr std::string_view kPhotoFormats[] = {"png", "jpeg", "gif", "tiff", "webp"};
constexpr const char* kReadableImages =
    "not an image this program reads (BMP, PNG, JPEG, GIF, "
    "TIFF or WebP)";

// A colour laid on white as far as it is transparent: a premultiplied colour plus the white that
// shows through.
QRgb OnWhite(QRgb premultiplied) {
  const int clear = 255 - qAlpha(premultiplied);
  return qRgb(qRed(premultiplied) + clear, qGreen(premultiplied) + clear,
              qBlue(premultiplied) + clear);
}

// An image the raster modes read as they read a BMP's: 8-bit colours without transparency. A
// palette image keeps its palette, its colours laid on white.
QImage Opaque(QImage image) {
  const QImage::Format format = image.format();
  if (format == QImage::Format_RGB32) return image;
  if (format == QImage::Format_Indexed8 || image.depth() == 1) {
    QList<QRgb> table = image.colorTable();
    for (QRgb& colour : table) colour = OnWhite(qPremultiply(colour));
    image.setColorTable(table);
    return image;
  }
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  for (int y = 0; y < image.height(); ++y) {
    auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) pixel[x] = OnWhite(pixel[x]);
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
  return image;
}

bool NamedBmp(const std::string& name) {
  return QString::fromStdString(name).endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive);
}

}  // namespace

QImage DecodePhoto(const QByteArray& bytes, const std::string& name, std::string& error) {
  const auto fail = Refusal(name, error);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  const std::string_view format_name(format.constData(), static_cast<std::size_t>(format.size()));
  if (std::find(std::begin(kPhotoFormats), std::end(kPhotoFormats), format_name) ==
      std::end(kPhotoFormats))
    return fail(kReadableImages);
  // Refused on what the header declares, before the pixels are decoded or their memory taken.
  const QSize size = reader.size();
  if (!size.isValid()) return fail("its header gives no image size");
  if (std::string problem = SizeProblem(size.width(), size.height()); !problem.empty())
    return fail(problem);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return fail(reader.errorString().toStdString());
  image = Opaque(std::move(image));
  if (image.isNull()) return fail("not enough memory for its image");
  return image;
}

QImage DecodeBitmap(const QByteArray& bytes, const std::string& name, std::string& error) {
  const auto fail = Refusal(name, error);
  BmpFacts facts;
  if (std::string problem = ReadFacts(bytes, facts); !problem.empty()) return fail(problem);
  // Refused on what the header declares, before anything is decoded or allocated.
  if (std::string problem = SizeProblem(facts.width < 0 ? -facts.width : facts.width,
                                        facts.height < 0 ? -facts.height : facts.height);
      !problem.empty())
    return fail(problem);
  int bits[3];
  if (std::string problem = ChannelBits(bytes, facts, bits); !problem.empty()) return fail(problem);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  reader.setAutoDetectImageFormat(false);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return fail(reader.errorString().toStdString());
  if (!PixelsComplete(bytes, facts)) return fail("the file ends before its pixels do");
  WidenChannels(image, bits);
  return image;
}

QImage LoadBitmap(const std::string& path, std::string& error) {
  QByteArray bytes;
  std::string reason;
  if (ReadFileBounded(QString::fromStdString(path), kMaxBitmapFileBytes, bytes, reason) !=
      BoundedRead::kRead) {
    error = "Cannot read the bitmap " + path + ": " + reason + ".";
    return {};
  }
  return DecodeBitmapFile(bytes, path, error);
}

QImage DecodeBitmapFile(const QByteArray& bytes, const std::string& path, std::string& error) {
  if (NamedBmp(path) || bytes.startsWith("BM")) return DecodeBitmap(bytes, path, error);
  return DecodePhoto(bytes, path, error);
}

QImage MakeMonochrome(const QImage& image) {
  if (image.depth() == 1) {
    return image.format() == QImage::Format_Mono ? image
                                                 : image.convertToFormat(QImage::Format_Mono);
  }
  QImage source = image;
  const QImage::Format format = image.format();
  if (format != QImage::Format_Indexed8 && format != QImage::Format_RGB32 &&
      format != QImage::Format_ARGB32) {
    source = image.convertToFormat(QImage::Format_ARGB32);
  }
  QImage mono = BlackMono(source.width(), source.height());
  if (mono.isNull()) return mono;
  bool white_index[256] = {};
  const QList<QRgb> table = source.colorTable();
  for (qsizetype i = 0; i < table.size() && i < 256; ++i)
    white_index[i] = (table[i] & 0xFFFFFF) == 0xFFFFFF;
  const int width = source.width();
  for (int y = 0; y < source.height(); ++y) {
    uchar* out = mono.scanLine(y);
    const uchar* in = source.constScanLine(y);
    if (source.format() == QImage::Format_Indexed8) {
      for (int x = 0; x < width; ++x)
        if (white_index[in[x]]) SetWhite(out, x);
    } else {
      const auto* pixel = reinterpret_cast<const QRgb*>(in);
      for (int x = 0; x < width; ++x)
        if ((pixel[x] & 0xFFFFFF) == 0xFFFFFF) SetWhite(out, x);
    }
  }
  return mono;
}

QImage InvertColors(const QImage& image) {
  QImage inverted = image;
  if (image.colorCount() > 0) {
    QList<QRgb> table = image.colorTable();
    for (QRgb& colour : table) colour ^= 0xFFFFFF;
    inverted.setColorTable(table);
  } else {
    inverted.invertPixels(QImage::InvertRgb);
  }
  return inverted;
}

QImage FlipBitmap(bool top_to_bottom, bool left_to_right, const QImage& image) {
  if (!top_to_bottom && !left_to_right) return image;
  return image.mirrored(left_to_right, top_to_bottom);
}

QImage PrepareBitmap(const QImage& loaded, const BitmapOptions& options, const JobOptions& job) {
  if (job.raster == RasterMode::kExact) {
    QImage image = MakeMonochrome(loaded);
    if (options.invert) image = InvertColors(image);
    return FlipBitmap(options.flip_horizontally, options.flip_vertically, image);
  }
  QImage grey = FlipBitmap(options.flip_horizontally, options.flip_vertically,
                           GreyImage(loaded, options.invert));
  if (grey.isNull()) return grey;
  switch (job.raster) {
    case RasterMode::kThreshold:
    case RasterMode::kTrace:
      return ThresholdImage(grey, job.threshold);
    case RasterMode::kDither:
      return DitherImage(grey);
    case RasterMode::kGreyLevels:
      QuantiseLevels(grey, job.grey_levels);
      return grey;
    case RasterMode::kExact:
      break;
  }
  return grey;
}

bool ScanBitmap(const QImage& prepared, const JobOptions& job, const SpeedReader& speeds,
                LineList& out, MachineSurface& surface, ProgressSink& progress,
                const std::function<bool()>& before_row) {
  StoreLines lines(out);
  std::size_t runs = 0;
  return WriteRaster(prepared, job, speeds, lines, runs, surface, progress, before_row);
}

BitmapScanSize MeasureBitmapScan(const QImage& prepared, const JobOptions& job,
                                 const JobSpeeds& speeds) {
  CountLines lines;
  NullSurface surface;
  NullProgress progress;
  WriteRaster(
      prepared, job, [&] { return speeds; }, lines, lines.size.runs, surface, progress, nullptr);
  return lines.size;
}

}  // namespace lumacut
