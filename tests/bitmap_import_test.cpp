/*
 * Checks the conversion of BMP pictures into laser G-code, from the decoder through JobImporter to
 * the command-line converter. Small pictures are written as rows of letters or built byte by byte,
 * saved in a temporary folder and opened, and the resulting lines, strokes, progress calls and log
 * are compared with values worked out by hand. The fixture's options and speeds are read back by
 * the importer through callbacks, so a test sets them before it opens or regenerates. Its row
 * callback lets a test make further requests in the middle of a conversion. The last test runs the
 * converter as a tool and judges its exit code and output.
 */
#include "import/bitmap_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <algorithm>

#include "import/job_importer.h"
#include "test_support.h"
#include "tests/doubles/displays.h"
#include "tests/doubles/window_side.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;
using test::RecordingProgress;
using test::RecordingSurface;

// An image from rows written top row first: B black, W white, g light grey, w a white one step
// short of pure white.
QImage ImageFromRows(const std::vector<std::string>& rows) {
  // The first row sets the width, so `rows` must not be empty and every row must be at least as
  // long as the first.
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  // Image row 0 is the top, while the expected jobs start at the bottom: row y of H rows is
  // engraved at Y = (H - 1 - y) x 0.1 mm.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const char c = rows[y][x];
      // Any letter other than B, g or w gives pure white.
      image.setPixel(x, y,
                     c == 'B'   ? qRgb(0, 0, 0)
                     : c == 'g' ? qRgb(200, 200, 200)
                     : c == 'w' ? qRgb(255, 254, 255)
                                : qRgb(255, 255, 255));
    }
  }
  return image;
}

// Low byte first, higher bits dropped: 0x7FFF gives FF 7F. The braces build a string of exactly
// two chars, so a zero byte is kept.
std::string Le16(std::uint32_t v) { return {char(v & 255), char((v >> 8) & 255)}; }
// The low half comes first: 2835 is 0x0B13 and gives 13 0B 00 00.
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A BMP file with a 40-byte header; `extra` is the palette or the colour masks.
std::string BuildBmp(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                     const std::string& extra, const std::string& pixels,
                     std::uint32_t colours_used = 0) {
  // The pixels follow the 14-byte file header, the 40-byte info header and `extra`; a two-colour
  // palette of 8 bytes puts them at 62.
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(extra.size());
  // A negative height wraps to its two's complement here, -2 to FE FF FF FF, which a BMP reader
  // takes as rows stored top first. Nothing is padded, so the caller supplies rows already filled
  // up to a multiple of 4 bytes.
  return "BM" + Le32(offset + static_cast<std::uint32_t>(pixels.size())) + Le32(0) + Le32(offset) +
         Le32(40) + Le32(static_cast<std::uint32_t>(width)) +
         Le32(static_cast<std::uint32_t>(height)) + Le16(1) + Le16(bits) + Le32(compression) +
         Le32(static_cast<std::uint32_t>(pixels.size())) + Le32(2835) + Le32(2835) +
         Le32(colours_used) + Le32(0) + extra + pixels;
}

// Takes numbers rather than a string literal, because a literal turned into a std::string would
// end at its first zero byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Palette entries are blue, green, red, reserved.
std::string Palette(std::initializer_list<QRgb> colours) {
  // The alpha of a colour is not written, so a plain 0 serves as black and 0xFFFFFF as white.
  std::string bytes;
  for (QRgb c : colours) bytes += Bytes({qBlue(c), qGreen(c), qRed(c), 0});
  return bytes;
}

// Holds one importer with everything it writes to or reads from. A test changes the plain members,
// calls the importer and then looks at the recorded effects.
class BitmapJobTest : public ::testing::Test {
 protected:
  BitmapJobTest() {
    importer.SetBitmapOptionsReader([this] { return options; });
    // The count runs on over several conversions until a test resets it. `on_row` gets the count
    // after the increment, so the first row is 1.
    importer.SetRowCallback([this] {
      ++rows_processed;
      if (on_row) on_row(rows_processed);
    });
    // Collects the messages of requests that were put off during a conversion and failed later,
    // when their caller had already been given true.
    importer.SetErrorReporter([this](const std::string& e) { reported.push_back(e); });
    // Counts notifications of the G-code page, which shows whether a job arrived in one step or in
    // several.
    gcode.SetObserver([this] { ++page_changes; });
  }

  // The format is named outright, so the file's extension plays no part; the bit depth written
  // follows from the image's own format.
  std::string Save(const std::string& name, const QImage& image) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return path;
  }
  // A failed open is recorded without ending the test, and the page is returned as it then stands.
  Lines Open(const std::string& path) {
    std::string error;
    EXPECT_TRUE(importer.OpenBitmap(path, error)) << error;
    return gcode.ToVector();
  }

  LineList gcode, stored, log;
  RecordingSurface surface;
  RecordingProgress progress;
  JobSpeeds speeds;
  BitmapOptions options;
  // Declared after the lists, surface, progress, speeds and options it refers to, so that they are
  // built before it and outlive it. The lambda hands over the speeds as they are at the time of
  // the call.
  JobImporter importer{gcode, stored, log, surface, progress, [this] { return speeds; }};
  test::TempDir dir;
  int rows_processed = 0;
  int page_changes = 0;
  std::function<void(int)> on_row;
  std::vector<std::string> reported;
};

TEST_F(BitmapJobTest, WorkedExampleEngravesTheLastColumnAndDrawsAtTheViewScale) {
  const std::string path = Save("example.bmp", ImageFromRows({"BBWWWB", "WWWWWW", "WBBWBB"}));
  log.Append("old log line");
  stored.Append("PU0,0;");
  // The bottom row WBBWBB comes first. Its columns 1 and 2 are black, so the head travels to 0.1
  // and burns to 0.3, the far edge of column 2. The run that touches the right border ends at 6 x
  // 0.1 = 0.6. The middle row has no black and gives no lines, so the next Y is 0.2.
  EXPECT_EQ(Open(path),
            (Lines{"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500", "S0",
                   "G0 X000.400 Y000.000 F800", "S50", "G1 X000.600 Y000.000 F500", "S0",
                   "G0 X000.000 Y000.200 F800", "S50", "G1 X000.200 Y000.200 F500", "S0",
                   "G0 X000.500 Y000.200 F800", "S50", "G1 X000.600 Y000.200 F500"}));
  // Columns 3 x X mm and rows 630 - 3 x Y mm, ties to even: 0.3 -> 0, 1.5 -> 2, 629.4 -> 629.
  EXPECT_EQ(surface.strokes, (Lines{"clear", "move 0,630", "line 1,630", "move 1,630", "line 2,630",
                                    "move 0,629", "line 1,629", "move 2,629", "line 2,629"}));
  // The maximum is the index of the last row, 3 - 1 = 2, and the closing 0 puts the bar back to
  // its start.
  EXPECT_EQ(progress.calls, (Lines{"max 2", "pos 0", "pos 1", "pos 2", "pos 0"}));
  EXPECT_EQ(rows_processed, 3);
  EXPECT_EQ(page_changes, 1);  // emptied while it was empty: the lines arrive in one step
  EXPECT_TRUE(log.Empty());
  EXPECT_TRUE(stored.Empty());
  EXPECT_EQ(importer.JobKind(), kJobBitmap);
  EXPECT_EQ(importer.BitmapFileName(), path);
}

TEST_F(BitmapJobTest, EdgeCases) {
  // Inversion works on the picture already reduced to black and white, and the mirrorings follow.
  // In "all three", BWW over WWW inverts to WBB over BBB; swapping the rows and then the columns
  // gives BBB over BBW, so Y 0 burns to 0.2 and Y 0.1 to 0.3.
  struct Case {
    const char* what;
    std::vector<std::string> rows;  // top row first
    BitmapOptions options;
    Lines lines;
  } cases[] = {
      {"no black pixel", {"WWW", "WWW"}, {}, {}},
      {"one pixel wide",
       {"B"},
       {},
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.100 Y000.000 F500"}},
      {"single pixel inside a row",
       {"WWBWW"},
       {},
       {"S0", "G0 X000.200 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500"}},
      {"alone in the last column",
       {"WWWB"},
       {},
       {"S0", "G0 X000.300 Y000.000 F800", "S50", "G1 X000.400 Y000.000 F500"}},
      {"light grey and near white burn",
       {"gwW"},
       {},
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.200 Y000.000 F500"}},
      {"top row at (H - 1) x pitch",
       {"BW", "WW", "WW"},
       {},
       {"S0", "G0 X000.000 Y000.200 F800", "S50", "G1 X000.100 Y000.200 F500"}},
      {"invert on all white",
       {"WWW", "WWW"},
       {.invert = true},
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500", "S0",
        "G0 X000.000 Y000.100 F800", "S50", "G1 X000.300 Y000.100 F500"}},
      {"invert after the reduction: grey turned black, then white",
       {"gW"},
       {.invert = true},
       {"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.200 Y000.000 F500"}},
      {"flip horizontally: top row engraved at Y 0",
       {"BW", "WW"},
       {.flip_horizontally = true},
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.100 Y000.000 F500"}},
      {"flip vertically: right column lands at X 0",
       {"WWB", "BWW"},
       {.flip_vertically = true},
       {"S0", "G0 X000.200 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500", "S0",
        "G0 X000.000 Y000.100 F800", "S50", "G1 X000.100 Y000.100 F500"}},
      {"all three",
       {"BWW", "WWW"},
       {true, true, true},
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.200 Y000.000 F500", "S0",
        "G0 X000.000 Y000.100 F800", "S50", "G1 X000.300 Y000.100 F500"}},
  };
  for (const Case& c : cases) {
    // The whole struct is replaced, so no switch carries over from the case before.
    options = c.options;
    // Added anew for each case, since every conversion empties the log, even one that finds no
    // black pixel.
    log.Append("line");
    EXPECT_EQ(Open(Save("case.bmp", ImageFromRows(c.rows))), c.lines) << c.what;
    EXPECT_TRUE(log.Empty()) << c.what;
  }
}

TEST_F(BitmapJobTest, SpeedsAndPowerAreReadForTheLines) {
  // The travel rate becomes the F of G0, the feed rate the F of G1, and the power the S of the
  // burning move; the S0 before a travel does not depend on it.
  speeds = {.travel_rate = 1200, .feed_rate = 90, .laser_power_s = 1000};
  EXPECT_EQ(Open(Save("s.bmp", ImageFromRows({"WB"}))),
            (Lines{"S0", "G0 X000.100 Y000.000 F1200", "S1000", "G1 X000.200 Y000.000 F90"}));
}

// The same 5 x 2 picture in every depth and compression: top row B W B B B, bottom row
// W B B W W.
const Lines kPatternLines = {"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500",
                             "S0", "G0 X000.000 Y000.100 F800", "S50", "G1 X000.100 Y000.100 F500",
                             "S0", "G0 X000.200 Y000.100 F800", "S50", "G1 X000.500 Y000.100 F500"};

TEST_F(BitmapJobTest, EveryBmpVariantGivesTheSameJob) {
  const QImage pattern = ImageFromRows({"BWBBB", "WBBWW"});
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  const std::string black_white = Palette({black, white});
  // BMP rows are filled up to a multiple of 4 bytes, and five 16-bit pixels fall 2 short.
  auto row16 = [](std::initializer_list<std::uint32_t> pixels) {
    std::string bytes;
    for (std::uint32_t p : pixels) bytes += Le16(p);
    return bytes + Bytes({0, 0});  // 10 bytes padded to 12
  };
  // Pixels of 4 bytes need no padding, whatever the width.
  auto row32 = [](std::initializer_list<std::uint32_t> pixels) {
    std::string bytes;
    for (std::uint32_t p : pixels) bytes += Le32(p);
    return bytes;
  };
  // Threshold conversion decides each pixel by itself, so no dither pattern can alter the picture.
  QImage mono = pattern.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  QImage two_colours = pattern.convertToFormat(QImage::Format_Indexed8);
  // With a full table of 256 greys the index equals the grey level, and the file is saved with 8
  // bits; the two-colour image above is expected to come out with 4.
  QImage greys(pattern.width(), pattern.height(), QImage::Format_Indexed8);
  for (int i = 0; i < 256; ++i) greys.setColor(i, qRgb(i, i, i));
  for (int y = 0; y < pattern.height(); ++y)
    for (int x = 0; x < pattern.width(); ++x) greys.setPixel(x, y, qRed(pattern.pixel(x, y)));
  // Rows are stored bottom first unless the height is negative. With black as index 0, 0x98 is
  // 10011, the bottom row WBBWW, and 0x40 is 01000, the top row BWBBB. In the run-length data a
  // pair is count and index, 0 0 ends a row and 0 1 ends the picture. 0 5 announces five literal
  // pixels, filled up to an even number of bytes: one extra byte after 5 bytes in RLE8 and after 3
  // in RLE4.
  struct Variant {
    const char* what;
    std::string bytes;
  } variants[] = {
      {"1 bit, hand-built",
       BuildBmp(5, 2, 1, 0, black_white, Bytes({0x98, 0, 0, 0, 0x40, 0, 0, 0}), 2)},
      {"4 bits", BuildBmp(5, 2, 4, 0, black_white, Bytes({0x10, 0x01, 0x10, 0, 0x01, 0, 0, 0}), 2)},
      {"8 bits with a grey entry, top-down rows",
       BuildBmp(5, -2, 8, 0, Palette({white, black, qRgb(200, 200, 200)}),
                Bytes({1, 0, 2, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}), 3)},
      {"RLE8 with an absolute run",
       BuildBmp(5, 2, 8, 1, Palette({white, black}),
                Bytes({1, 0, 2, 1, 2, 0, 0, 0, 0, 5, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1}), 2)},
      {"RLE4 with an absolute run",
       BuildBmp(5, 2, 4, 2, black_white,
                Bytes({1, 0x11, 2, 0x00, 2, 0x11, 0, 0, 0, 5, 0x01, 0x00, 0x00, 0, 0, 0, 0, 1}),
                2)},
      {"16 bits 5-5-5",
       BuildBmp(5, 2, 16, 0, "",
                row16({0x7FFF, 0, 0, 0x7FFF, 0x7FFF}) + row16({0, 0x7FFF, 0, 0, 0}))},
      {"16 bits 5-6-5 bit fields",
       BuildBmp(5, 2, 16, 3, Le32(0xF800) + Le32(0x07E0) + Le32(0x001F),
                row16({0xFFFF, 0, 0, 0xFFFF, 0xFFFF}) + row16({0, 0xFFFF, 0, 0, 0}))},
      {"32 bits",
       BuildBmp(5, 2, 32, 0, "",
                row32({0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF}) + row32({0, 0xFFFFFF, 0, 0, 0}))},
      {"32 bits, bit fields in another order",
       BuildBmp(5, 2, 32, 3, Le32(0xFF) + Le32(0xFF00) + Le32(0xFF0000),
                row32({0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF}) + row32({0, 0xFFFFFF, 0, 0, 0}))},
  };
  for (const Variant& v : variants) {
    EXPECT_EQ(Open(dir.Write("variant.bmp", v.bytes)), kPatternLines) << v.what;
  }
  struct Saved {
    const char* what;
    QImage image;
    int bits;
  } saved[] = {{"1 bit, saved", mono, 1},
               {"4 bits, saved", two_colours, 4},
               {"8 bits, saved", greys, 8},
               {"24 bits, saved", pattern, 24}};
  for (const Saved& s : saved) {
    const std::string path = Save("saved.bmp", s.image);
    // Byte 28 is the low byte of the bits-per-pixel field: 14 bytes of file header, then 14 into
    // the info header for size, width, height and planes. Without this check, a writer that chose
    // another depth would leave the intended one untested.
    EXPECT_EQ(static_cast<std::uint8_t>(test::ReadFileBytes(path)[28]), s.bits) << s.what;
    EXPECT_EQ(Open(path), kPatternLines) << s.what;
  }
}

TEST_F(BitmapJobTest, OneBitImagesKeepTheirPaletteColours) {
  // Index 0 in the first column, index 1 in the second.
  const std::string pixels = Bytes({0x40, 0, 0, 0});
  const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
  // In a one-bit file only pure black burns after the optional inversion. Red inverts to cyan and
  // white to black, so just the second column burns. The grey of 128 stays unburnt here, although
  // the lighter 200 burns in EdgeCases, where the image has more than one bit.
  struct Case {
    const char* what;
    std::string palette;
    bool invert;
    Lines lines;
  } cases[] = {
      {"red and white: red is not black", Palette({red, white}), false, {}},
      {"red and white inverted: cyan and black",
       Palette({red, white}),
       true,
       {"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.200 Y000.000 F500"}},
      {"black and grey: grey stays unburnt",
       Palette({qRgb(0, 0, 0), qRgb(128, 128, 128)}),
       false,
       {"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.100 Y000.000 F500"}},
  };
  for (const Case& c : cases) {
    options.invert = c.invert;
    EXPECT_EQ(Open(dir.Write("mono.bmp", BuildBmp(2, 1, 1, 0, c.palette, pixels, 2))), c.lines)
        << c.what;
  }
}

TEST_F(BitmapJobTest, UnreadableFilesReportAndChangeNothingElse) {
  const std::string good = dir.Write(
      "good.bmp",
      BuildBmp(5, 2, 1, 0, Palette({0, 0xFFFFFF}), Bytes({0x98, 0, 0, 0, 0x40, 0, 0, 0}), 2));
  // Three 24-bit pixels take 9 bytes, padded to 12, so the file has 54 + 2 x 12 = 78 bytes. The
  // case that cuts off 3 bytes therefore loses just the padding of the last stored row, and must
  // still be refused.
  const std::string full24 = test::ReadFileBytes(Save("full24.bmp", ImageFromRows({"BWB", "WBW"})));
  // The codes take 10 bytes, so cutting 6 leaves 2 1 0 0: the bottom row and its end, with nothing
  // for the row above.
  const std::string rle =
      BuildBmp(2, 2, 8, 1, Palette({0xFFFFFF, 0}), Bytes({2, 1, 0, 0, 2, 0, 0, 0, 0, 1}), 2);
  QFile png(QString::fromStdString(dir.File("picture.png")));
  // These bytes are copied below under a .bmp name, to show that the content decides and not the
  // extension.
  ImageFromRows({"BW"}).save(png.fileName(), "PNG");
  // The cases fail at different depths: no file at all, no BMP signature, a header that cannot be
  // accepted, and too little pixel data. The huge one claims 40000 x 30000 = 1.2 billion pixels in
  // its header; the odd one has its header size, bytes 14 to 17, replaced by 20.
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing", dir.File("absent.bmp")},
      {"empty", dir.Write("empty.bmp", "")},
      {"a folder", dir.path()},
      {"text", dir.Write("text.bmp", "PU0,0;PD10,10;")},
      {"a PNG named .bmp", dir.Write("png.bmp", test::ReadFileBytes(png.fileName().toStdString()))},
      {"header only", dir.Write("header.bmp", full24.substr(0, 54))},
      {"last row cut short", dir.Write("cut.bmp", full24.substr(0, full24.size() - 3))},
      {"run-length codes cut short", dir.Write("cutrle.bmp", rle.substr(0, rle.size() - 6))},
      {"a billion pixels", dir.Write("huge.bmp", BuildBmp(40000, 30000, 24, 0, "", "\0\0\0\0"))},
      {"an unknown header size",
       dir.Write("odd.bmp", full24.substr(0, 14) + Le32(20) + full24.substr(18))},
      {"10-bit channels",
       dir.Write("wide.bmp", BuildBmp(1, 1, 32, 3, Le32(0x3FF00000) + Le32(0xFFC00) + Le32(0x3FF),
                                      Le32(0x3FFFFFFF)))},
  };
  for (const Case& c : cases) {
    std::string error;
    log.Append("kept");
    stored.Append("PU0,0;");
    // Emptied so that the later check sees the strokes of this attempt alone: a failed open clears
    // the surface once and draws nothing.
    surface.strokes.clear();
    EXPECT_FALSE(importer.OpenBitmap(c.path, error)) << c.what;
    EXPECT_NE(error.find("Cannot read the bitmap"), std::string::npos) << c.what << ": " << error;
    // The message must fit on one line, whatever the decoder had to say.
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    EXPECT_TRUE(gcode.Empty()) << c.what;
    EXPECT_EQ(importer.JobKind(), kJobNone) << c.what;
    EXPECT_EQ(log.Last(), "kept") << c.what;
    EXPECT_EQ(surface.strokes, Lines{"clear"}) << c.what;
  }

  // A rebuild of a file that went bad leaves the page empty and JobKind 2.
  Open(good);
  log.Append("kept");
  // The same path now holds a 54-byte header and 6 of the 24 pixel bytes, so the rebuild reads the
  // file again and fails.
  dir.Write("good.bmp", full24.substr(0, 60));
  std::string error;
  EXPECT_FALSE(importer.Regenerate(error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(gcode.Empty());
  EXPECT_EQ(importer.JobKind(), kJobBitmap);
  EXPECT_EQ(log.Last(), "kept");

  // Every shortened or damaged copy either fails or gives the job of the whole file: never a
  // crash, never a job made from missing pixels.
  for (const std::string& whole : {full24, rle}) {
    std::string reference;
    // The whole file must decode first, otherwise the comparisons below would have no valid
    // picture to go by.
    DecodeBitmap(QByteArray::fromStdString(whole), "whole", reference);
    ASSERT_TRUE(reference.empty()) << reference;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      std::string cut_error;
      QImage image =
          DecodeBitmap(QByteArray::fromStdString(whole.substr(0, length)), "cut", cut_error);
      // A null image means the prefix was refused. One that does decode must equal the full
      // picture, so rows filled in for lost data would show up here.
      if (!image.isNull()) {
        EXPECT_EQ(image, DecodeBitmap(QByteArray::fromStdString(whole), "", cut_error)) << length;
      }
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
      std::string damaged = whole;
      // Flips four bits of one byte at a time, leaving the rest intact. A changed pixel or palette
      // byte can still make a valid, different picture, so the result is not compared; the loop
      // asks that every call returns.
      damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
      std::string damaged_error;
      DecodeBitmap(QByteArray::fromStdString(damaged), "damaged", damaged_error);
    }
  }
}

TEST_F(BitmapJobTest, RegenerationByJobKind) {
  std::string error;
  EXPECT_TRUE(importer.Regenerate(error));  // no job: nothing at all, not even a clear
  EXPECT_TRUE(surface.strokes.empty());

  Open(dir.Write("job.bmp",
                 BuildBmp(2, 1, 1, 0, Palette({0, 0xFFFFFF}), Bytes({0x40, 0, 0, 0}), 2)));
  EXPECT_EQ(gcode.Count(), 4u);
  // Options, speeds and the file itself are taken as they are now.
  dir.Write("job.bmp", BuildBmp(3, 1, 1, 0, Palette({0, 0xFFFFFF}), Bytes({0xC0, 0, 0, 0}), 2));
  options.invert = true;
  speeds.feed_rate = 600;
  log.Append("line");
  surface.strokes.clear();
  page_changes = 0;
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X000.000 Y000.000 F800", "S50", "G1 X000.200 Y000.000 F600"}));
  EXPECT_EQ(surface.strokes, (Lines{"clear", "move 0,630", "line 1,630"}));
  EXPECT_EQ(page_changes, 1);  // emptied and refilled inside one update
  EXPECT_TRUE(log.Empty());

  // An HPGL job is converted again from its stored commands.
  importer.BeginOpenHpgl();
  // HPGL has 40 units to the millimetre, so PU40 travels to X 1 and PD80 burns to X 2.
  ASSERT_TRUE(importer.LoadHpglFile(dir.Write("job.plt", "PU40,0;PD80,0;"), error)) << error;
  // Changed after loading, so the F700 expected below can come only from a new conversion; the
  // feed of 600 is still the one set above.
  speeds.travel_rate = 700;
  log.Append("line");
  ASSERT_TRUE(importer.Regenerate(error)) << error;
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X001.000 Y000.000 F700", "S50", "G1 X002.000 Y000.000 F600"}));
  EXPECT_EQ(log.Last(), "line");  // only bitmap conversions empty the log
}

TEST_F(BitmapJobTest, RequestsDuringAConversionRunAfterItFolded) {
  const std::string first = Save("first.bmp", ImageFromRows({"BW", "WW", "WW", "WB"}));
  const std::string second = Save("second.bmp", ImageFromRows({"WWB"}));
  std::string error;
  // `depth` counts row callbacks that are open at once. It would reach 2 if a request made inside
  // a callback started its conversion there instead of waiting.
  int depth = 0, deepest = 0;
  on_row = [&](int row) {
    ++depth;
    deepest = std::max(deepest, depth);
    // The row count goes on across both conversions, so this branch runs once: the second
    // picture's single row is number 3.
    if (row == 2) {
      EXPECT_TRUE(importer.Busy());
      std::string inner_error;
      // A box is clicked, a new file is opened, another box is clicked: one conversion of the
      // new file with the boxes as they are at the end.
      options.invert = true;
      // True means here that the request was taken, not that it was carried out; a later failure
      // goes to the error reporter.
      EXPECT_TRUE(importer.Regenerate(inner_error));
      EXPECT_TRUE(importer.OpenBitmap(second, inner_error));
      options.flip_vertically = true;
      EXPECT_TRUE(importer.Regenerate(inner_error));
      EXPECT_TRUE(inner_error.empty());
      // The pieces are refused rather than run inside the conversion.
      EXPECT_FALSE(importer.RebuildBitmapJob(inner_error));
      EXPECT_FALSE(inner_error.empty());
      EXPECT_TRUE(gcode.Empty());  // nothing of either conversion on the page yet
    }
    --depth;
  };
  ASSERT_TRUE(importer.OpenBitmap(first, error)) << error;
  EXPECT_FALSE(importer.Busy());
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(rows_processed, 2 + 1);  // the first stopped at its second row; the second has one
  // The postponed open decides the file even though a Regenerate came after it.
  EXPECT_EQ(importer.BitmapFileName(), second);
  // "WWB" inverted is "BBW", mirrored "WBB".
  EXPECT_EQ(gcode.ToVector(),
            (Lines{"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500"}));
  EXPECT_EQ(page_changes, 1);
  // The first move and line are the bottom row WB of the abandoned picture, drawn before its
  // second row was reported. The second clear wipes them before the new picture is drawn.
  EXPECT_EQ(surface.strokes,
            (Lines{"clear", "move 0,630", "line 1,630", "clear", "move 0,630", "line 1,630"}));
  EXPECT_TRUE(reported.empty());
}

TEST_F(BitmapJobTest, OpenHpglDuringAConversionAndAFailedRequestReported) {
  const std::string bitmap = Save("b.bmp", ImageFromRows({"B", "B", "B"}));
  const std::string plot = dir.Write("p.plt", "PU40,0;");
  std::string error;
  on_row = [&](int row) {
    std::string inner_error;
    if (row == 1) {
      importer.BeginOpenHpgl();  // before its dialog
      EXPECT_TRUE(importer.LoadHpglFile(plot, inner_error));
    }
  };
  // The outer call succeeds although the HPGL job requested at its first row has taken the
  // bitmap's place by the time it returns.
  ASSERT_TRUE(importer.OpenBitmap(bitmap, error));
  EXPECT_EQ(importer.JobKind(), kJobHpgl);
  EXPECT_EQ(stored.ToVector(), Lines{"PU40,0;"});
  EXPECT_EQ(gcode.ToVector(), (Lines{"S0", "G0 X001.000 Y000.000 F800"}));

  // A request that fails after the conversion has its message reported.
  rows_processed = 0;
  on_row = [&](int row) {
    std::string inner_error;
    if (row == 1) {
      // The missing file is not noticed yet, because the open is put off until the running
      // conversion has stopped.
      EXPECT_TRUE(importer.OpenBitmap(dir.File("absent.bmp"), inner_error));
    }
  };
  ASSERT_TRUE(importer.OpenBitmap(bitmap, error));
  // The outer open still returns true, so the reporter is the only way the failure of the inner
  // request becomes known.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("absent.bmp"), std::string::npos);
  EXPECT_TRUE(gcode.Empty());
  // The failed open does not fall back to the bitmap that was being converted: the page is empty
  // and no job is left.
  EXPECT_EQ(importer.JobKind(), kJobNone);
}

TEST(BitmapConvertTool, ConvertsBitmapsWithTheOptions) {
  test::TempDir dir;
  const QString bmp = QString::fromStdString(dir.File("job.bmp"));
  ImageFromRows({"BW", "WW"}).save(bmp, "BMP");
  const std::string plain_bytes = test::ReadFileBytes(bmp.toStdString());
  // The same bytes under a neutral extension must convert alike, so the tool has to recognise a
  // bitmap by its content.
  const QString unnamed = QString::fromStdString(dir.Write("job.dat", plain_bytes));
  // Options may stand before or after the file name. A power of 10 gives S100, while the default
  // gives S50. With --invert, BW over WW becomes WB over BB, so the bottom row burns its full
  // width to 0.2 and the top row only from 0.1.
  struct Case {
    QStringList args;
    std::string out;
  } cases[] = {
      {{bmp}, "S0\nG0 X000.000 Y000.100 F800\nS50\nG1 X000.100 Y000.100 F500\n"},
      {{unnamed}, "S0\nG0 X000.000 Y000.100 F800\nS50\nG1 X000.100 Y000.100 F500\n"},
      {{bmp, "--flip-h", "--power", "10"},
       "S0\nG0 X000.000 Y000.000 F800\nS100\nG1 X000.100 Y000.000 F500\n"},
      {{bmp, "--flip-v"}, "S0\nG0 X000.100 Y000.100 F800\nS50\nG1 X000.200 Y000.100 F500\n"},
      {{"--invert", bmp, "--feed", "300"},
       "S0\nG0 X000.000 Y000.000 F800\nS50\nG1 X000.200 Y000.000 F300\n"
       "S0\nG0 X000.100 Y000.100 F800\nS50\nG1 X000.200 Y000.100 F300\n"},
  };
  for (const Case& c : cases) {
    test::ToolRun result = test::RunConvert(c.args);
    EXPECT_EQ(result.exit_code, 0) << c.args.join(' ').toStdString() << result.err;
    EXPECT_EQ(result.out, c.out) << c.args.join(' ').toStdString();
    EXPECT_EQ(result.err, "");
  }

  // An unreadable file ends with code 1, nothing on standard output and exactly one line of
  // message that names the file.
  test::ToolRun bad =
      test::RunConvert({QString::fromStdString(dir.Write("bad.bmp", "BM nonsense"))});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_NE(bad.err.find("bad.bmp"), std::string::npos);

  // --flip is a prefix of both --flip-h and --flip-v and must not be taken as short for either. A
  // wrong option gives code 2 and the usage text, which sets it apart from a bad file.
  test::ToolRun option = test::RunConvert({bmp, "--flip"});
  EXPECT_EQ(option.exit_code, 2);
  EXPECT_EQ(option.out, "");
  EXPECT_NE(option.err.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace lumacut
