// Every test program starts here: an offscreen QApplication (so widgets, timers and nested event
// loops work without a display), then GoogleTest.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The program keeps its own settings between runs; a test never reads or changes the user's.
  QTemporaryDir settings_home;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_home.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
