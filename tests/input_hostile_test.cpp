// Inputs of hostile size or shape: each ends in a clear message or a result, never in a crash or
// in a machine out of memory. The big files are sparse, the big images only declared.

#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "import/bitmap_import.h"
#include "import/hpgl_import.h"
#include "import/input_limits.h"
#include "import/job_importer.h"
#include "link/grbl_com.h"
#include "settings/grb_file.h"
#include "test_support.h"
#include "tests/doubles/memory_link.h"

namespace lumacut {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A file of `size` bytes that takes no room on disk: `head`, then zeros.
std::string SparseFile(const test::TempDir& dir, const std::string& name, std::int64_t size,
                       const std::string& head = {}) {
  const std::string path = dir.Write(name, head);
  QFile file(QString::fromStdString(path));
  // Growing the file adds a range that reads as zeros. EXPECT is used because ASSERT cannot leave
  // a function that returns a value.
  EXPECT_TRUE(file.resize(size));
  return path;
}

// The headers of a BMP file that declares width x height pixels of `bits` bits.
std::string BmpHeaders(std::int32_t width, std::int32_t height, std::uint16_t bits,
                       std::uint32_t compression = 0, std::uint32_t palette_bytes = 0) {
  std::string out;
  // Appends the low `bytes` bytes of `value`, lowest first, as BMP stores its numbers: 54 in four
  // bytes gives 36 00 00 00 in hex.
  auto put = [&out](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  out += "BM";
  put(0, 4);  // file size: the readers do not trust it
  put(0, 4);
  // The pixels start after the 14-byte file header, the 40-byte info header and the palette: at 62
  // with a palette of 8 bytes.
  put(54 + palette_bytes, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(width), 4);
  // A negative height keeps its two's-complement bits, which BMP takes to mean rows stored from
  // the top down.
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(bits, 2);
  put(compression, 4);
  // The last five fields of the info header; without these 20 bytes the palette and pixels would
  // not lie where the offset above says.
  for (int i = 0; i < 5; ++i) put(0, 4);
  return out;
}

// The length is given because the text starts with a zero byte, where a plain C string would end.
// It has to match the 8 passed as palette_bytes.
const std::string kMonoPalette("\0\0\0\0\xFF\xFF\xFF\0", 8);

// `importer` comes last because it is built from the members above it and fills their lists: they
// must exist before it and outlive it.
struct Importer {
  LineList gcode, commands, log;
  NullSurface surface;
  NullProgress progress;
  JobImporter importer{gcode, commands, log, surface, progress, [] { return JobSpeeds{}; }};
};

TEST(HostilePlotFile, TooLargeOrWithATooLongCommandIsRefusedWithAMessage) {
  test::TempDir dir;
  // A command's length includes its closing semicolon: PD, kMaxPlotCommandBytes - 2 digits and the
  // semicolon make 1048577, one over the limit.
  const struct {
    std::string what, path, message;
  } cases[] = {
      {"one byte over the file limit",
       SparseFile(dir, "huge.plt", kMaxPlotFileBytes + 1, "IN;PU0,0;"), "larger than 67108864"},
      {"a command one byte over its limit",
       dir.Write("long.plt", "IN;PD" + std::string(kMaxPlotCommandBytes - 2, '1') + ";PU;"),
       "a command of 1048577 characters"},
  };
  for (const auto& c : cases) {
    // Starts filled, so that an empty list afterwards shows that a failed read clears it.
    LineList commands{"old"};
    std::string error;
    EXPECT_EQ(ReadHpglCommands(c.path, commands, error), HpglReadResult::kFailed) << c.what;
    EXPECT_TRUE(commands.Empty()) << c.what;
    EXPECT_TRUE(Has(error, c.message)) << c.what << ": " << error;

    Importer job;
    EXPECT_FALSE(job.importer.LoadHpglFile(c.path, error)) << c.what;
    EXPECT_EQ(job.importer.JobKind(), kJobNone) << c.what;
    EXPECT_TRUE(job.gcode.Empty() && job.commands.Empty()) << c.what;
  }
}

TEST(HostilePlotFile, AtTheLimitsGivesAResult) {
  test::TempDir dir;
  // A command just at its limit, inside a file just at its: the zeros after it are dropped.
  const std::string command = "PD" + std::string(kMaxPlotCommandBytes - 8, ' ') + "40,80;";
  // The command has 2 + (kMaxPlotCommandBytes - 8) + 6 bytes, which is exactly the limit,
  // semicolon included.
  const std::string path = SparseFile(dir, "full.plt", kMaxPlotFileBytes, "IN;" + command);
  Importer job;
  std::string error;
  ASSERT_TRUE(job.importer.LoadHpglFile(path, error)) << error;
  EXPECT_EQ(job.importer.JobKind(), kJobHpgl);
  ASSERT_EQ(job.commands.Count(), 2u);
  EXPECT_EQ(job.commands.At(1).size(), static_cast<std::size_t>(kMaxPlotCommandBytes));
  // 40 plotter units make one millimetre, so 40,80 becomes X 1 and Y 2; the padding spaces leave
  // no trace in the result.
  EXPECT_EQ(job.gcode.ToVector(), (std::vector<std::string>{"S50", "G1 X001.000 Y002.000 F500"}));
}

TEST(HostileBitmap, DeclaredSizeBeyondTheLimitsIsRefusedBeforeDecoding) {
  const struct {
    std::int32_t width, height;
  } cases[] = {
      {100000, 100000},
      {kMaxBitmapSide + 1, 1},
      {1, -(kMaxBitmapSide + 1)},  // top-down rows
      {4000, 4001},                // each side fits, the pixels do not
      {-2147483647 - 1, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    // One-bit pixels for a single row are enough: the size alone decides.
    const std::string bytes = BmpHeaders(c.width, c.height, 1, 0, 8) + kMonoPalette +
                              std::string(static_cast<std::size_t>(kMaxBitmapSide / 8 + 4), '\0');
    std::string error;
    EXPECT_TRUE(DecodeBitmap(QByteArray::fromStdString(bytes), "big.bmp", error).isNull());
    // Widened to 64 bits before abs, because the magnitude of -2147483648 does not fit in 32. The
    // message gives magnitudes, so a top-down height of -10001 is expected as 10001.
    const std::string size = std::to_string(std::abs(static_cast<std::int64_t>(c.width))) + " x " +
                             std::to_string(std::abs(static_cast<std::int64_t>(c.height)));
    EXPECT_TRUE(Has(error, "the image is " + size + " pixels")) << error;
    EXPECT_TRUE(Has(error, std::to_string(kMaxBitmapPixels) + " pixels, at most 10000 on a side"))
        << error;
  }
}

TEST(HostileBitmap, TheLargestImageIsConvertedAndALargerFileRefused) {
  test::TempDir dir;
  // 10000 x 800 one-bit pixels, all black but the last row: one run per row.
  const int width = static_cast<int>(kMaxBitmapSide);
  const int height = static_cast<int>(kMaxBitmapPixels / kMaxBitmapSide);
  // Rows are padded to whole 32-bit words: 10000 one-bit pixels take 313 words, or 1252 bytes.
  const std::size_t stride = (width + 31) / 32 * 4;
  std::string pixels(stride * height, '\0');
  // With a positive height the rows are stored bottom up, so the last one in the file is the top
  // of the image. It is blank and adds no G-code, hence height - 1 below.
  std::fill(pixels.end() - static_cast<std::ptrdiff_t>(stride), pixels.end(), '\xFF');
  const std::string full =
      dir.Write("full.bmp", BmpHeaders(width, height, 1, 0, 8) + kMonoPalette + pixels);
  Importer job;
  std::string error;
  ASSERT_TRUE(job.importer.OpenBitmap(full, error)) << error;
  EXPECT_EQ(job.importer.JobKind(), kJobBitmap);
  ASSERT_EQ(job.gcode.Count(), 4u * (height - 1));
  // Index 3 is the last of the first row's four lines: 10000 pixels at 0.1 mm end at X 1000, and
  // the bottom row lies at Y 0.
  EXPECT_EQ(job.gcode.At(3), "G1 X1000.000 Y000.000 F500");

  // The declared 1 x 1 image is within the limits, so the file's size is what gets it refused.
  // Using the same importer again shows that a refusal also drops the job loaded before.
  const std::string huge =
      SparseFile(dir, "huge.bmp", kMaxBitmapFileBytes + 1, BmpHeaders(1, 1, 24));
  EXPECT_FALSE(job.importer.OpenBitmap(huge, error));
  EXPECT_TRUE(Has(error, "larger than " + std::to_string(kMaxBitmapFileBytes))) << error;
  EXPECT_EQ(job.importer.JobKind(), kJobNone);
  EXPECT_TRUE(job.gcode.Empty());
}

TEST(HostileSettingsFile, TooLargeOrTooManyRowsIsRefusedAndAnyBytesLoad) {
  test::TempDir dir;
  std::string rows;
  // Each row ends in CR LF, which must count as one line end: these 1000 rows load, and one line
  // more is refused.
  for (int i = 0; i < kMaxSettingsRows; ++i) rows += "\"$" + std::to_string(i) + "=1\",\"1\"\r\n";
  const struct {
    std::string what, path, message;  // message empty: the file loads
  } cases[] = {
      {"one byte over the file limit", SparseFile(dir, "huge.grb", kMaxSettingsFileBytes + 1),
       "larger than 262144 bytes"},
      {"one row over the limit", dir.Write("rows.grb", rows + "x\n"),
       "holds 1001 lines; a settings table takes at most 1000"},
      {"lines ending in every way, one row over", dir.Write("ends.grb", std::string(1001, '\r')),
       "holds 1001 lines"},
      {"rows at the limit", dir.Write("full.grb", rows), ""},
      {"every byte value",
       dir.Write("bytes.grb",
                 [] {
                   std::string all;
                   for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
                   // Twice over, so that byte 255 is also followed by byte 0.
                   return all + all;
                 }()),
       ""},
  };
  for (const auto& c : cases) {
    SettingsTable table;
    // Five rows and a mark in the last one, so that a refused load which changed the size or
    // cleared the cells would show.
    table.SetRowCount(5);
    table.SetCell(1, 4, "kept");
    QString error;
    const bool loaded = LoadSettingsFile(table, QString::fromStdString(c.path), error);
    EXPECT_EQ(loaded, c.message.empty()) << c.what;
    if (!loaded) {
      EXPECT_TRUE(Has(error.toStdString(), c.message)) << c.what << ": " << error.toStdString();
      // A refused file leaves the table as it was.
      EXPECT_EQ(table.RowCount(), 5) << c.what;
      EXPECT_EQ(table.Cell(1, 4), "kept") << c.what;
    }
  }
  SettingsTable table;
  QString error;
  ASSERT_TRUE(LoadSettingsFile(table, QString::fromStdString(dir.File("full.grb")), error));
  EXPECT_EQ(table.RowCount(), kMaxSettingsRows);
  // Cells are addressed by column, then row: this is the first column of the last row, without the
  // quotes it has in the file.
  EXPECT_EQ(table.Cell(0, kMaxSettingsRows - 1), "$999=1");
}

TEST(HostileReplyLine, AnEndlessLineKeepsItsHeadAndTheNextLineIsReadWhole) {
  test::MemoryLink link;
  ASSERT_TRUE(link.opened);
  GrblCom& com = link.com;
  // Both lines are waiting before the first read, so anything left over from the long one would
  // turn up in the second reply.
  link.device.Feed("<Idle" + std::string(1'000'000, 'x') + "\r\nok\r\n");
  std::string reply;
  com.LinkReceive(0, reply);
  // The 5 characters before the run of x count too, so the reply is cut to exactly kMaxReplyLine.
  EXPECT_EQ(reply, "<Idle" + std::string(kMaxReplyLine - 5, 'x'));
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "ok");
}

}  // namespace
}  // namespace lumacut
