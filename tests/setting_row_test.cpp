// Which rows of the settings table "Send to GRBL" writes, and how a row it leaves out is logged.
#include "settings/setting_row.h"

#include <gtest/gtest.h>

namespace lumacut {
namespace {

TEST(SettingRow, OnlyANumberedSettingWithAPlainNumberIsWritten) {
  struct Case {
    QString name, value;
    const char* line;  // nullptr: not written
  } cases[] = {
      {"$100=250.000", "300", "$100=300"},
      {"$0=10 (step pulse, usec)", "-12.5", "$0=-12.5"},
      {"$1=", ".5", "$1=.5"},
      {"$1=25", "5.", "$1=5."},
      {"G0 X100 Y100", "0", nullptr},  // no "=": once sent as a bare command
      {"M3 S1000", "M3 S1000", nullptr},
      {"$N0=G0 X10", "G0 X10", nullptr},  // a start-up block runs at every reset
      {"$$", "", nullptr},
      {"$=", "1", nullptr},
      {"$1", "1", nullptr},
      {" $1=2", "2", nullptr},
      {"$1=2", "", nullptr},
      {"$1=2", "-", nullptr},
      {"$1=2", ".", nullptr},
      {"$1=2", "1.2.3", nullptr},
      {"$1=2", "--1", nullptr},
      {"$1=2", "1-", nullptr},
      {"$1=2", "1e3", nullptr},
      {"$1=2", " 1", nullptr},
      {"$1=2", "1!", nullptr},  // real-time bytes inside a value
      {"$1=2", "1~", nullptr},
      {"$1=2", "1?", nullptr},
      {"$1=2", "1\x18", nullptr},
      {"$1=2", "1\r$2=3", nullptr},
      {"$1=2", QString::fromUtf8("\u0663"), nullptr},  // a digit, but not an ASCII one
      {QString::fromUtf8("$\u0661=2"), "1", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> line = SettingWriteLine(c.name, c.value);
    EXPECT_EQ(line.has_value(), c.line != nullptr)
        << c.name.toStdString() << " | " << c.value.toStdString();
    if (line && c.line) {
      EXPECT_EQ(*line, c.line);
    }
  }
}

TEST(SettingRow, TheLogLineShowsTheRowWithEscapes) {
  struct Case {
    QString name, value;
    std::string shown;
  } cases[] = {
      {"G0 X100 Y100", "0", R"("G0 X100 Y100","0")"},
      {"$1=2", QString::fromUtf8("1\x18!\r\n\x7f\u00e9\u20ac\U0001F600"),
       R"("$1=2","1\x18!\x0D\x0A\x7F\xE9\u{20AC}\u{1F600}")"},
      {QString(kShownCellCharacters + 1, 'x'), "",
       "\"" + std::string(kShownCellCharacters, 'x') + "...\",\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingNotSentLine(c.name, c.value), "WARNING: setting not sent: " + c.shown);
  }
}

}  // namespace
}  // namespace lumacut
