// A device that never ends, opened as a plot, a bitmap or a settings file: each reader refuses it
// before reading a byte, instead of reading until memory runs out.

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "import/bitmap_import.h"
#include "import/hpgl_import.h"
#include "settings/grb_file.h"

namespace lumacut {
namespace {

constexpr const char* kEndless = "/dev/zero";

TEST(HostileDevice, EndlessInputIsRefusedAsADevice) {
  std::string error;
  LineList commands;
  EXPECT_EQ(ReadHpglCommands(kEndless, commands, error), HpglReadResult::kFailed);
  EXPECT_NE(error.find("a device, not a regular file"), std::string::npos) << error;

  error.clear();
  EXPECT_TRUE(LoadBitmap(kEndless, error).isNull());
  EXPECT_NE(error.find("a device, not a regular file"), std::string::npos) << error;

  SettingsTable table;
  QString message;
  EXPECT_FALSE(LoadSettingsFile(table, kEndless, message));
  EXPECT_TRUE(message.contains("a device, not a regular file")) << message.toStdString();
  EXPECT_EQ(table.RowCount(), 2);
}

}  // namespace
}  // namespace lumacut
