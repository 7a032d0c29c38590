#include "import/bitmap_import.h"

#include <QBuffer>
#include <QImageReader>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/rounding.h"
#include "import/import_files.h"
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

std::string SizeProblem(const BmpFacts& facts) {
  const std::int64_t width = facts.width < 0 ? -facts.width : facts.width;
  const std::int64_t height = facts.height < 0 ? -facts.height : facts.height;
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
  ColumnTexts(int width, double pitch) {
    ends_.reserve(static_cast<std::size_t>(width) + 2);
    view_.reserve(static_cast<std::size_t>(width) + 1);
    ends_.push_back(0);
    for (int x = 0; x <= width; ++x) {
      char buffer[kMaxCoordinateText];
      const double mm = x * pitch;
      text_.append(buffer, AppendMm(buffer, mm));
      ends_.push_back(text_.size());
      view_.push_back(ViewPixel(mm * kViewPixelsPerMm));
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

// The parts of a row's lines that do not depend on the column.
struct RowTexts {
  RowTexts(int row_counter, double pitch, const JobSpeeds& speeds) {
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
    power_[0] = 'S';
    power = std::string_view(power_, AppendInteger(power_ + 1, speeds.laser_power_s) - power_);
    view_row = ViewPixel(kViewHeight - mm * kViewPixelsPerMm);
  }
  RowTexts(const RowTexts&) = delete;
  RowTexts& operator=(const RowTexts&) = delete;

  std::string_view rapid_tail, burn_tail, power;
  std::int64_t view_row = 0;

 private:
  char y_[kMaxCoordinateText];
  char rapid_[kMaxCoordinateText + 32];
  char burn_[kMaxCoordinateText + 32];
  char power_[32];
};

constexpr std::string_view kBeamOff = "S0";
constexpr std::string_view kRapid = "G0 X";
constexpr std::string_view kBurn = "G1 X";

// "G0 X" or "G1 X", the column text and the row's tail, written at `out`.
char* MoveLine(char* out, std::string_view head, std::string_view x, std::string_view tail) {
  std::memcpy(out, head.data(), head.size());
  out += head.size();
  std::memcpy(out, x.data(), x.size());
  out += x.size();
  std::memcpy(out, tail.data(), tail.size());
  return out + tail.size();
}

}  // namespace

QImage DecodeBitmap(const QByteArray& bytes, const std::string& name, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "Cannot read the bitmap " + name + ": " + why + ".";
    return QImage();
  };
  BmpFacts facts;
  if (std::string problem = ReadFacts(bytes, facts); !problem.empty()) return fail(problem);
  // Refused on what the header declares, before anything is decoded or allocated.
  if (std::string problem = SizeProblem(facts); !problem.empty()) return fail(problem);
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
  return DecodeBitmap(bytes, path, error);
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
  QImage mono(source.width(), source.height(), QImage::Format_Mono);
  if (mono.isNull()) return mono;
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  bool white_index[256] = {};
  const QList<QRgb> table = source.colorTable();
  for (qsizetype i = 0; i < table.size() && i < 256; ++i)
    white_index[i] = (table[i] & 0xFFFFFF) == 0xFFFFFF;
  const int width = source.width();
  for (int y = 0; y < source.height(); ++y) {
    uchar* out = mono.scanLine(y);
    std::memset(out, 0, static_cast<std::size_t>(mono.bytesPerLine()));
    const uchar* in = source.constScanLine(y);
    if (source.format() == QImage::Format_Indexed8) {
      for (int x = 0; x < width; ++x)
        if (white_index[in[x]]) out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    } else {
      const auto* pixel = reinterpret_cast<const QRgb*>(in);
      for (int x = 0; x < width; ++x)
        if ((pixel[x] & 0xFFFFFF) == 0xFFFFFF) out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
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

QImage PrepareBitmap(const QImage& loaded, const BitmapOptions& options) {
  QImage image = MakeMonochrome(loaded);
  if (options.invert) image = InvertColors(image);
  return FlipBitmap(options.flip_horizontally, options.flip_vertically, image);
}

bool ScanBitmap(const QImage& mono, double pitch, const SpeedReader& speeds, LineList& out,
                MachineSurface& surface, ProgressSink& progress,
                const std::function<bool()>& before_row) {
  const int width = mono.width();
  const int height = mono.height();
  const MonoBlack black(mono);
  const ColumnTexts columns(width, pitch);
  progress.SetMaximum(height - 1);
  for (int r = 0; r < height; ++r) {
    const int image_row = height - 1 - r;
    progress.SetPosition(r);
    if (before_row && !before_row()) return false;
    const RowTexts row(r, pitch, speeds ? speeds() : JobSpeeds{});
    ForEachBlackRun(mono.constScanLine(image_row), width, black, [&](int begin, int end) {
      char line[3 * kMaxCoordinateText + 32];
      out.Append(kBeamOff);
      out.Append(std::string_view(
          line, MoveLine(line, kRapid, columns.Text(begin), row.rapid_tail) - line));
      out.Append(row.power);
      out.Append(
          std::string_view(line, MoveLine(line, kBurn, columns.Text(end), row.burn_tail) - line));
      surface.MoveTo(columns.View(begin), row.view_row);
      surface.LineTo(columns.View(end), row.view_row);
    });
  }
  return true;
}

BitmapScanSize MeasureBitmapScan(const QImage& mono, double pitch, const JobSpeeds& speeds) {
  const int width = mono.width();
  const MonoBlack black(mono);
  const ColumnTexts columns(width, pitch);
  BitmapScanSize size;
  for (int r = 0; r < mono.height(); ++r) {
    const RowTexts row(r, pitch, speeds);
    const std::size_t fixed = kBeamOff.size() + kRapid.size() + row.rapid_tail.size() +
                              row.power.size() + kBurn.size() + row.burn_tail.size();
    ForEachBlackRun(
        mono.constScanLine(mono.height() - 1 - r), width, black, [&](int begin, int end) {
          ++size.runs;
          size.text_bytes += fixed + columns.Text(begin).size() + columns.Text(end).size();
        });
  }
  return size;
}

}  // namespace lumacut
