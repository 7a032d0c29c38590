// Every input kept from fuzzing (tests/data/fuzz/<target>/) goes through the same code and the
// same checks as its fuzz target, in the ordinary build: what was once found stays mended.

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/stream_checks.h"
#include "test_support.h"

namespace lumacut {
namespace {

TEST(FuzzRegress, EveryKeptInputPassesItsTargetsChecks) {
  const struct {
    const char* folder;
    std::function<std::string(std::string_view)> check;
  } targets[] = {
      {"hpgl", fuzz::CheckHpgl},         {"gcode", fuzz::CheckGcode},
      {"bitmap", fuzz::CheckBitmap},     {"status", fuzz::CheckStatus},
      {"settings", fuzz::CheckSettings}, {"reply_line", fuzz::CheckReplyLines},
      {"emulator", fuzz::CheckEmulator}, {"stream_reply", fuzz::CheckStreamReplies},
      {"svg", fuzz::CheckSvg},           {"dxf", fuzz::CheckDxf},
  };
  for (const auto& target : targets) {
    const QDir folder(QString::fromStdString(test::DataPath(std::string("fuzz/") + target.folder)));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(names.isEmpty()) << target.folder;
    for (const QString& name : names) {
      const std::string bytes = test::ReadFileBytes(folder.filePath(name).toStdString());
      EXPECT_EQ(target.check(bytes), "") << target.folder << "/" << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace lumacut
