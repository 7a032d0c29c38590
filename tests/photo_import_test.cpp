// Photos through "Open Bitmap": each format gives the lines of a BMP of the same pixels.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>

#include "import/bitmap_import.h"
#include "import/input_limits.h"
#include "import/job_importer.h"
#include "test_support.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

// 8 x 4 pixels: black and white blocks that survive JPEG's losses under a threshold.
QImage Blocks(QImage::Format format = QImage::Format_RGB32) {
  QImage image(8, 4, format);
  image.fill(Qt::white);
  // The upper two rows are black on the right half, the lower two on the left half, so every row
  // holds one black run of four pixels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x < 4) != (y < 2)) image.setPixelColor(x, y, Qt::black);
  return image;
}

std::string Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // The highest quality keeps JPEG's losses small enough for the threshold to restore pure black
  // and white.
  writer.setQuality(100);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes.toStdString();
}

std::string Be16(unsigned v) { return {char((v >> 8) & 255), char(v & 255)}; }
std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// A JPEG with an EXIF segment whose only entry is the orientation a phone writes.
std::string WithExifOrientation(const std::string& jpeg, unsigned orientation) {
  // The lengths passed to std::string matter here and below: without them the text would end at
  // its first zero byte. The orientation takes two bytes of a four-byte value field, hence the
  // Be16(0) after it.
  const std::string tiff = std::string("MM\0*", 4) + Be32(8) + Be16(1) + Be16(0x0112) + Be16(3) +
                           Be32(1) + Be16(orientation) + Be16(0) + Be32(0);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  // The segment goes right behind the two bytes that open a JPEG. Its length counts its own two
  // bytes: 26 of TIFF data and 6 of EXIF mark make 32, so 34 is written.
  return jpeg.substr(0, 2) + "\xFF\xE1" + Be16(static_cast<unsigned>(exif.size() + 2)) + exif +
         jpeg.substr(2);
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  // The bytes are taken as unsigned, since a negative char would be sign-extended and flip the
  // upper bits of the sum.
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only in the first case, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  // The length covers the data alone, the checksum the type and the data.
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG that declares its size and holds only a few bytes of pixels.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  // The checksums are right, so a refusal of 60000 x 60000 has to come from the declared size, not
  // from a damaged header.
  return std::string("\x89PNG\r\n\x1A\n", 8) +
         PngChunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         PngChunk("IDAT", std::string("\x78\x9C\x03\0\0\0\0\x01", 8)) + PngChunk("IEND", "");
}

std::string Le16(unsigned v) { return {char(v & 255), char((v >> 8) & 255)}; }

// A GIF of `rows` (B black, W white, anything else transparent), written by hand since Qt has no
// GIF writer. Its codes stay 3 bits wide: a clear code comes before every second pixel.
std::string TransparentGif(const std::vector<std::string>& rows) {
  // The width is taken from the first row, so there must be at least one row and all must be
  // equally long.
  const unsigned width = static_cast<unsigned>(rows[0].size());
  const unsigned height = static_cast<unsigned>(rows.size());
  std::string codes;
  std::uint32_t bits = 0;
  int count = 0;
  // Codes are packed from the lowest bit up. A clear code and two transparent pixels, 4, 2, 2, add
  // up to 4 + 16 + 128 = 148 in 9 bits: one byte goes out and one bit stays for the next code.
  auto put = [&](unsigned code) {
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      codes.push_back(static_cast<char>(bits & 255));
      bits >>= 8;
      count -= 8;
    }
  };
  constexpr unsigned kClear = 4, kEnd = 5;
  int pixels = 0;
  for (const std::string& row : rows) {
    for (char c : row) {
      // The pixel count runs on across rows. After a clear, two pixels add only one entry to the
      // decoder's table, too few for it to widen its codes to 4 bits.
      if (pixels++ % 2 == 0) put(kClear);
      put(c == 'B' ? 0 : c == 'W' ? 1 : 2);
    }
  }
  put(kEnd);
  if (count > 0) codes.push_back(static_cast<char>(bits & 255));
  std::string data;
  // GIF data comes in blocks of at most 255 bytes, each led by its size. The 32 pixels used here
  // take 49 codes, 147 bits, so 19 bytes in a single block.
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::string block = codes.substr(at, 255);
    data += static_cast<char>(block.size()) + block;
  }
  const std::string palette("\0\0\0\xFF\xFF\xFF\xFF\0\0\xFF\xFF\xFF", 12);
  return "GIF89a" + Le16(width) + Le16(height) + std::string("\x81\0\0", 3) + palette +
         std::string("\x21\xF9\x04\x01\0\0\x02\0", 8) + std::string("\x2C\0\0\0\0", 5) +
         Le16(width) + Le16(height) + std::string("\0\x02", 2) + data + std::string("\0\x3B", 2);
}

class PhotoTest : public ::testing::Test {
 protected:
  PhotoTest() {
    // The reader hands out the fixture's current job, so a test can change job.raster between two
    // opens.
    importer.SetJobOptionsReader([this] { return job; });
  }
  Lines Open(const std::string& path) {
    std::string error;
    EXPECT_TRUE(importer.OpenBitmap(path, error)) << path << ": " << error;
    return gcode.ToVector();
  }
  std::string SaveBmp(const std::string& name, const QImage& image) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return path;
  }

  // The importer is constructed from the five objects declared above it, so they must stay ahead
  // of it: members are built in this order and destroyed in reverse.
  LineList gcode, stored, log;
  test::RecordingSurface surface;
  NullProgress progress;
  JobOptions job;
  JobImporter importer{gcode, stored, log, surface, progress, [] { return JobSpeeds{}; }};
  test::TempDir dir;
};

TEST_F(PhotoTest, TheFormatsGiveTheLinesOfTheSameBmp) {
  // A missing image plugin stops the test here by name instead of failing later as a decoding
  // error.
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff"));
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("webp"));
  job.raster = RasterMode::kThreshold;
  const Lines reference = Open(SaveBmp("blocks.bmp", Blocks()));
  // Four rows with four lines each. The exact count also keeps an empty result from serving as the
  // reference.
  ASSERT_EQ(reference.size(), 4u * 4u);

  // Black where the blocks are, the rest see-through: transparent counts as white.
  QImage clear(8, 4, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is cleared before the black ones are set.
  clear.fill(Qt::transparent);
  const QImage blocks = Blocks();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      if (blocks.pixel(x, y) == qRgb(0, 0, 0)) clear.setPixel(x, y, qRgba(0, 0, 0, 255));
  // The same blocks, with some white pixels drawn as W and the others transparent: both kinds must
  // come out unburnt.
  const std::string gif = TransparentGif({"....BBBB", "...WBBBB", "BBBB....", "BBBBW..."});

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"png", Encode(Blocks(), "png")},
      {"jpg", Encode(Blocks(), "jpeg")},
      {"gif", gif},
      {"tif", Encode(Blocks(), "tiff")},
      {"webp", Encode(Blocks(), "webp")},
      {"16-bit png", Encode(Blocks(QImage::Format_RGBA64), "png")},
      {"16-bit grey png", Encode(Blocks(QImage::Format_Grayscale16), "png")},
      {"transparent png", Encode(clear, "png")},
      {"no extension", Encode(Blocks(), "png")},
  };
  for (const auto& c : cases) {
    // The label becomes the file's ending, as in "photo.16-bit png", so the format has to be told
    // from the bytes.
    const std::string name = std::string("photo.") + c.what;
    EXPECT_EQ(Open(dir.Write(name, c.bytes)), reference) << c.what;
  }
  // Under "Exact" a see-through pixel is pure white, unburnt.
  job.raster = RasterMode::kExact;
  // The earlier reference was made under the threshold, so the BMP is opened again for this mode.
  EXPECT_EQ(Open(dir.Write("clear.png", Encode(clear, "png"))),
            Open(SaveBmp("blocks.bmp", Blocks())));
}

TEST_F(PhotoTest, TheOrientationOfAPhoneJpegIsApplied) {
  const std::string jpeg = Encode(Blocks(), "jpeg");
  // Orientation 6: the camera was turned a quarter clockwise; the picture is shown turned back,
  // so the left column of the stored pixels becomes the top row.
  std::string error;
  const QImage turned =
      DecodePhoto(QByteArray::fromStdString(WithExifOrientation(jpeg, 6)), "turned", error);
  ASSERT_FALSE(turned.isNull()) << error;
  EXPECT_EQ(turned.size(), QSize(4, 8));
  // The stored left column, read from the bottom up, is black, black, white, white, and becomes
  // the top row of a picture 4 wide and 8 high.
  const QImage expected = Blocks().transformed(QTransform().rotate(90));
  job.raster = RasterMode::kThreshold;
  EXPECT_EQ(Open(dir.Write("turned.jpg", WithExifOrientation(jpeg, 6))),
            Open(SaveBmp("expected.bmp", expected)));
  // Without the EXIF segment the lines must differ, which shows that the match above comes from
  // the orientation.
  EXPECT_NE(Open(dir.Write("plain.jpg", jpeg)), Open(SaveBmp("expected.bmp", expected)));
}

TEST_F(PhotoTest, RefusalsNameTheFileAndChangeNothing) {
  const struct {
    const char* what;
    std::string name, bytes, message;
  } cases[] = {
      {"a header of 60,000 x 60,000", "huge.png", PngHeaderOnly(60000, 60000),
       "the image is 60000 x 60000 pixels; the largest this program takes is " +
           std::to_string(kMaxBitmapPixels)},
      {"a side too long", "wide.png", PngHeaderOnly(20000, 10), "the image is 20000 x 10 pixels"},
      {"not an image", "text.png", "PU0,0;PD10,10;", "not an image this program reads"},
      {"another format Qt reads", "icon.png", Encode(Blocks(), "ico"),
       "not an image this program reads"},
      {"pixels cut short", "cut.png", Encode(Blocks(), "png").substr(0, 60), ""},
  };
  for (const auto& c : cases) {
    stored.Append("PU0,0;");
    // A marker at the end of the log: any line a refused import added would take its place in
    // Last().
    log.Append("kept");
    const std::string path = dir.Write(c.name, c.bytes);
    std::string error;
    EXPECT_FALSE(importer.OpenBitmap(path, error)) << c.what;
    // Only the start of the message is compared. For the cut file the expected reason is empty, so
    // just the prefix with the path is required.
    EXPECT_NE(error.find("Cannot read the bitmap " + path + ": " + c.message), std::string::npos)
        << c.what << ": " << error;
    EXPECT_TRUE(gcode.Empty()) << c.what;
    EXPECT_EQ(importer.JobKind(), kJobNone) << c.what;
    EXPECT_EQ(log.Last(), "kept") << c.what;
  }
}

TEST(PhotoConvertTool, ConvertsAPhotoAsTheWindowDoes) {
  test::TempDir dir;
  const QString bmp = QString::fromStdString(dir.File("photo.bmp"));
  ASSERT_TRUE(Blocks().save(bmp, "BMP"));
  const std::string from_bmp = test::RunConvert({bmp, "--raster", "dither"}).out;
  // Without this, a converter that printed nothing for every file would pass the comparisons
  // below.
  EXPECT_FALSE(from_bmp.empty());
  // The image plugins load in the converter as in the window, whatever the file is named.
  for (const char* format : {"png", "tiff", "webp"}) {
    const QString photo =
        QString::fromStdString(dir.Write(std::string("photo.") + format, Encode(Blocks(), format)));
    // The bare name "photo" is written again for each format, so nothing but its content tells
    // them apart.
    const QString unnamed = QString::fromStdString(dir.Write("photo", Encode(Blocks(), format)));
    for (const QString& file : {photo, unnamed}) {
      const test::ToolRun run = test::RunConvert({file, "--raster", "dither"});
      EXPECT_EQ(run.exit_code, 0) << format << ": " << run.err;
      EXPECT_EQ(run.out, from_bmp) << format;
    }
  }
  // A damaged photo: one line that names the file, nothing written.
  const std::string cut = Encode(Blocks(), "jpeg").substr(0, 30);
  const QString jpeg = QString::fromStdString(dir.Write("cut.jpg", cut));
  const test::ToolRun refused = test::RunConvert({jpeg});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  // rfind with position 0 matches only at the very start, so nothing may be printed ahead of the
  // message.
  EXPECT_EQ(refused.err.rfind("lumacut-convert: Cannot read the bitmap " + jpeg.toStdString(), 0),
            0u)
      << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

}  // namespace
}  // namespace lumacut
