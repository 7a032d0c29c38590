/*
 * Takes the settings table to its file format and back, and checks the small parsers on the way. A
 * line is split into quoted cells, the cells fill the table, and the table is written out again as
 * quoted lines with CR LF ends. Loading must cope with foreign line ends and byte order marks, and
 * a file that cannot be read must leave the table alone. Saving must either replace the old file
 * completely or leave it untouched and report why. The last test covers the table as an item
 * model: which cells can be edited and which are bold.
 */
#include <gtest/gtest.h>

#include "settings/grb_file.h"
#include "settings/settings_table.h"
#include "test_support.h"

#include <QDir>
#include <QFont>

namespace lumacut {
namespace {

// In "$0=10 (step pulse, usec)" the "=" is at index 2 and the first blank at index 5, so the value
// is "10". The blank is searched from the start of the line, not from the "=", which is why "a
// b=c" gives nothing.
TEST(SettingValueOf, TakesTheTextAfterTheFirstEqualsUpToTheFirstBlank) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"$0=10", "10"},
      {"$0=10 (step pulse, usec)", "10"},
      {"$110=500.000", "500.000"},
      {"no equals or blank", "no"},  // up to the first blank
      {"plain", "plain"},            // neither: the whole line
      {"$1=", ""},
      {"#Timeout", "#Timeout"},
      {"", ""},
      {"a b=c", ""},  // the blank comes before the "="
  };
  for (const Case& c : cases) EXPECT_EQ(SettingValueOf(c.line), c.value) << c.line;
}

// Inside quotes, commas and blanks belong to the item and a doubled quote stands for one. A
// missing closing quote lets the item run to the end of the line. An empty line gives no items at
// all, while "a," gives two.
TEST(CommaText, SplitsLikeTheStringListsOfTheFile) {
  struct Case {
    const char* line;
    QStringList items;
  } cases[] = {
      {R"("$0=10","10")", {"$0=10", "10"}},
      {R"("Parameter","Value")", {"Parameter", "Value"}},
      {R"("a, b","c ""quoted"" d")", {"a, b", R"(c "quoted" d)"}},
      {"one two,three", {"one", "two", "three"}},  // a blank ends an unquoted item
      {"a,", {"a", ""}},                           // a comma at the end adds an empty item
      {"a,,b", {"a", "", "b"}},
      {"  a  ,  b  ", {"a", "b"}},
      {R"("unterminated, item)", {"unterminated, item"}},
      {"", {}},
      {"single", {"single"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommaText(c.line), c.items) << c.line;
}

TEST(GrbFile, SaveWritesQuotedCellsWithCrLfAndLoadGivesThemBack) {
  SettingsTable table;
  constexpr int kRows = 6;
  table.SetRowCount(kRows);
  const char* cells[kRows][2] = {
      {"Parameter", "Value"}, {"$0=10", "10"},     {"$1=25 (step idle delay, msec)", ""},
      {"", "x, y"},           {"$1=2\"5", "a\"b"},  // a quote inside a cell is doubled
      {"\"", "\"\",\""}};
  for (int row = 0; row < kRows; ++row) {
    // SetCell takes the column first, whereas the array is indexed by row first.
    for (int column = 0; column < 2; ++column) table.SetCell(column, row, cells[row][column]);
  }
  // In the last row the cell holding one quote becomes four: the quote doubled, plus the enclosing
  // pair. The cell beside it has three quotes and a comma, so it grows from 4 characters to 6 + 1
  // + 2 = 9.
  EXPECT_EQ(GrbFileBytes(table), QByteArray("\"Parameter\",\"Value\"\r\n\"$0=10\",\"10\"\r\n"
                                            "\"$1=25 (step idle delay, msec)\",\"\"\r\n"
                                            "\"\",\"x, y\"\r\n"
                                            "\"$1=2\"\"5\",\"a\"\"b\"\r\n"
                                            "\"\"\"\",\"\"\"\"\",\"\"\"\r\n"));
  test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("settings.grb"));
  QString error;
  ASSERT_TRUE(SaveSettingsFile(table, path, error)) << error.toStdString();
  SettingsTable loaded;
  ASSERT_TRUE(LoadSettingsFile(loaded, path, error)) << error.toStdString();
  ASSERT_EQ(loaded.RowCount(), kRows);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < 2; ++column) {
      EXPECT_EQ(loaded.Cell(column, row), cells[row][column]) << row << "," << column;
    }
  }
}

TEST(GrbFile, LoadAcceptsEveryLineEndAndByteOrderMark) {
  // The UTF-16 case passes its length of 16 because the zero bytes would otherwise end the
  // literal. In "\0001" the octal escape stops after three digits, leaving a zero byte followed by
  // the character 1. The cases also show that a last line without a line end counts, and that a
  // final line end adds no extra row.
  struct Case {
    QByteArray bytes;
    std::vector<std::pair<QString, QString>> rows;
  } cases[] = {
      {"\"a\",\"1\"\n\"b\",\"2\"", {{"a", "1"}, {"b", "2"}}},
      {"\"a\",\"1\"\r\"b\",\"2\"\r", {{"a", "1"}, {"b", "2"}}},
      {"\xEF\xBB\xBF\"a\",\"1\"\r\n", {{"a", "1"}}},
      {QByteArray("\xFF\xFE\"\0a\0\"\0,\0\"\0001\0\"\0", 16), {{"a", "1"}}},
      {"only\r\n", {{"only", "0"}}},                            // a single item: the value is "0"
      {"\r\n\"x\",\"y\",\"z\"\r\n", {{"0", "0"}, {"x", "y"}}},  // items past the second dropped
  };
  for (const Case& c : cases) {
    SettingsTable table;
    LoadSettingsBytes(table, c.bytes);
    // The count must match before the loop runs, because the loop indexes c.rows by table row.
    ASSERT_EQ(table.RowCount(), static_cast<int>(c.rows.size())) << c.bytes.toHex().toStdString();
    for (int row = 0; row < table.RowCount(); ++row) {
      EXPECT_EQ(table.Cell(0, row), c.rows[static_cast<std::size_t>(row)].first);
      EXPECT_EQ(table.Cell(1, row), c.rows[static_cast<std::size_t>(row)].second);
    }
  }
}

TEST(GrbFile, EmptyFileKeepsOneRowAndUnreadableFileLeavesTheTable) {
  SettingsTable table;
  // Starting with five rows makes the shrinking to one visible.
  table.SetRowCount(5);
  table.SetCell(0, 0, "kept");
  LoadSettingsBytes(table, {});
  EXPECT_EQ(table.RowCount(), 1);
  // The one row that remains is not cleared, so its old text survives the load of an empty file.
  EXPECT_EQ(table.Cell(0, 0), "kept");
  EXPECT_EQ(table.FixedRows(), 0);  // a grid of one row has no fixed row

  table.SetRowCount(5);
  QString error;
  test::TempDir dir;
  EXPECT_FALSE(LoadSettingsFile(table, QString::fromStdString(dir.File("absent.grb")), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(table.RowCount(), 5);
  EXPECT_EQ(table.Cell(0, 0), "kept");
  // The parent directories do not exist, and saving fails instead of creating them.
  EXPECT_FALSE(SaveSettingsFile(table, QString::fromStdString(dir.File("no/such/dir.grb")), error));
}

// A save file whose writes fail as on a full disk: none at all, or only half of what was asked.
class FailingSaveFile : public QSaveFile {
 public:
  FailingSaveFile(const QString& path, bool short_write)
      : QSaveFile(path), short_write_(short_write) {}

 protected:
  // QIODevice::write() ends up here, so the code under test needs no hook of its own. The short
  // write passes half the bytes to the real file, leaving a partly filled temporary copy; -1 is
  // Qt's result for a write error.
  qint64 writeData(const char* data, qint64 size) override {
    return short_write_ ? QSaveFile::writeData(data, size / 2) : -1;
  }

 private:
  bool short_write_;
};

TEST(GrbFile, FailedSaveKeepsTheOldFileAndSaysWhy) {
  test::TempDir dir;
  const std::string good = "\"Parameter\",\"Value\"\r\n\"$0=10\",\"10\"\r\n";
  const QString path = QString::fromStdString(dir.Write("machine.grb", good));
  SettingsTable table;
  table.SetCell(0, 1, "$0=20");
  for (const bool short_write : {false, true}) {
    FailingSaveFile file(path, short_write);
    QString error;
    EXPECT_FALSE(WriteSettingsFile(table, file, error)) << short_write;
    // Only the start and end of the message are compared, which leaves the number of bytes open
    // for the two kinds of failure.
    EXPECT_TRUE(error.startsWith("Cannot write file \"" + path + "\". Only "))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith("bytes could be written.")) << error.toStdString();
    EXPECT_EQ(test::ReadFileBytes(path.toStdString()), good) << short_write;
    // The directory is listed while `file` still exists, so the temporary copy has to be gone when
    // WriteSettingsFile returns, not merely after the destructor has run.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files),
              QStringList({"machine.grb"}));  // no unfinished copy left behind
  }
  QString error;
  ASSERT_TRUE(SaveSettingsFile(table, path, error)) << error.toStdString();
  // A new table has two rows of two columns, and cells never set are written as empty quoted
  // items.
  EXPECT_EQ(test::ReadFileBytes(path.toStdString()), "\"\",\"\"\r\n\"$0=20\",\"\"\r\n");
}

TEST(SettingsTable, FixedCellsAreNotEditableAndTheHeaderIsBold) {
  SettingsTable table;
  table.SetRowCount(3);
  table.SetFixed(1, 1);
  // Qt's index() takes the row first, the reverse of Cell() and SetCell(). This is the heading
  // row; the next line is the name column.
  EXPECT_FALSE(table.flags(table.index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(table.flags(table.index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(table.flags(table.index(1, 1)) & Qt::ItemIsEditable);
  EXPECT_TRUE(table.setData(table.index(1, 1), "300", Qt::EditRole));
  EXPECT_EQ(table.Cell(1, 1), "300");
  // The model itself has to refuse the edit, since setData() can be called without asking flags()
  // first.
  EXPECT_FALSE(table.setData(table.index(1, 0), "$9=", Qt::EditRole));
  EXPECT_TRUE(table.data(table.index(0, 0), Qt::FontRole).value<QFont>().bold());
  // The name column is fixed but not bold: an invalid variant leaves the font to the view's
  // default.
  EXPECT_FALSE(table.data(table.index(1, 0), Qt::FontRole).isValid());
}

}  // namespace
}  // namespace lumacut
