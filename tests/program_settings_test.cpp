// The program's own settings: kept between runs through the settings file, read back clamped,
// and the "Program Setings" page of the window saving every change at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "app/jv_spin_edit.h"
#include "app/unit1.h"
#include "prefs/program_settings.h"

namespace lumacut {
namespace {

// Checks that program settings survive a trip through an INI file and through the window's page.
// The fixture tests write values, raw damaged text or nothing, open the same path again with a
// fresh QSettings or ProgramStore, and compare whole ProgramSettings values, so a single wrong
// field fails them. The page tests set controls on a real TForm1 and look at what it reports, what
// a second window shows, or what G-code an imported bitmap gives. Settings changed on the page
// outlast the window, so those tests finish by putting the defaults back.
class ProgramSettingsFile : public ::testing::Test {
 protected:
  // QSettings can be neither copied nor moved; the return works because the temporary is built
  // directly in the caller's variable. Calls within one test name the same file, so a later call
  // reads what an earlier one wrote.
  QSettings Store() {
    return QSettings(dir.filePath(QStringLiteral("lumacut.ini")), QSettings::IniFormat);
  }
  // Googletest makes a new fixture object for each test, so files never carry over from one test
  // to the next; the folder is deleted with the fixture.
  QTemporaryDir dir;
};

TEST_F(ProgramSettingsFile, AnEmptyFileGivesTheDefaults) {
  QSettings store = Store();
  EXPECT_EQ(LoadProgramSettings(store), ProgramSettings{});
}

// A field that is not saved or not loaded comes back as its default, so this test notices only if
// the value chosen here differs from that default. Keep to that when adding a setting, and stay
// inside its limits, or loading would clamp it.
TEST_F(ProgramSettingsFile, WhatIsSavedComesBack) {
  ProgramSettings chosen;
  chosen.job.form = GcodeForm::kLaserMode;
  chosen.streaming = StreamingMode::kBuffered;
  chosen.show_head = false;
  chosen.jog = JogMode::kFromHead;
  chosen.job.raster = RasterMode::kGreyLevels;
  chosen.job.threshold = 200;
  chosen.job.grey_levels = 64;
  chosen.job.min_power_percent = 12.5;
  chosen.job.pixel_size_mm = 0.25;
  chosen.job.bidirectional = true;
  chosen.work_area_source = WorkAreaSource::kController;
  chosen.work_area_width_mm = 297.5;
  chosen.work_area_height_mm = 400;
  chosen.job.trace_speckle = 40;
  chosen.job.trace_smoothing = 0.5;
  {
    // The block ends the first QSettings before the second opens, as its destructor writes out
    // changes still pending.
    QSettings store = Store();
    SaveProgramSettings(chosen, store);
  }
  QSettings store = Store();
  EXPECT_EQ(LoadProgramSettings(store), chosen);
}

// Two rules are checked. Text that names no known choice gives the default, as with "1" for
// streaming, while a number out of range moves to the nearer limit: "100000" grey levels become
// kMaxGreyLevels and "-5" percent becomes 0. "nan" has no nearer limit, so the pixel size falls
// back to its default.
TEST_F(ProgramSettingsFile, DamagedValuesGiveTheDefaultOrTheNearestLimit) {
  struct Case {
    const char* key;
    const char* stored;
  } cases[] = {
      {"job/gcode_form", "plasma"},     {"job/streaming", "1"},
      {"job/show_head", "maybe"},       {"bitmap/raster_mode", ""},
      {"manual/jog", "from_anywhere"},  {"bitmap/threshold", "0"},
      {"bitmap/grey_levels", "100000"}, {"bitmap/min_power_percent", "-5"},
      {"bitmap/pixel_size_mm", "nan"},  {"work_area/source", "laser"},
      {"work_area/width_mm", "1e9"},    {"work_area/height_mm", "0"},
      {"bitmap/trace_speckle", "-1"},   {"bitmap/trace_smoothing", "9"},
  };
  {
    // The raw strings go in directly, since SaveProgramSettings takes typed values and could not
    // write such text.
    QSettings store = Store();
    for (const Case& c : cases) store.setValue(c.key, c.stored);
  }
  QSettings store = Store();
  const ProgramSettings read = LoadProgramSettings(store);
  // Starts from the defaults and changes just the seven clamped fields; the other seven damaged
  // keys are thereby expected to read as defaults.
  ProgramSettings expected;
  expected.job.threshold = kMinThreshold;
  expected.job.grey_levels = kMaxGreyLevels;
  expected.job.min_power_percent = 0.0;
  expected.work_area_width_mm = WorkArea::kMaxSideMm;
  expected.work_area_height_mm = WorkArea::kMinSideMm;
  expected.job.trace_speckle = kMinSpeckle;
  expected.job.trace_smoothing = kMaxSmoothing;
  EXPECT_EQ(read, expected);
}

// The threshold tells one choice from another. It must lie within the threshold limits, or the
// value loaded would not equal the one saved.
ProgramSettings SomeChoice(int threshold) {
  ProgramSettings chosen;
  chosen.streaming = StreamingMode::kBuffered;
  chosen.job.threshold = threshold;
  return chosen;
}

TEST_F(ProgramSettingsFile, TheStoreKeepsWhatIsSavedAndSaysNothing) {
  // Nothing has made the "Lumacut" subfolder, so the store has to create it before the first save
  // can succeed.
  const QString path = dir.filePath(QStringLiteral("Lumacut/Lumacut.ini"));
  LineList log;
  {
    ProgramStore store(log, path);
    EXPECT_EQ(store.Load(), ProgramSettings{});
    store.Save(SomeChoice(99));
  }
  ProgramStore store(log, path);
  EXPECT_EQ(store.Load(), SomeChoice(99));
  EXPECT_TRUE(log.Empty()) << log.JoinedText();
}

TEST_F(ProgramSettingsFile, AStoreThatIsNoRegularFileGivesTheDefaultsAndOneWarning) {
  const QString path = dir.filePath(QStringLiteral("Lumacut.ini"));
  // mkpath makes a directory at the very path where the settings file would be.
  ASSERT_TRUE(QDir().mkpath(path));
  LineList log;
  ProgramStore store(log, path);
  EXPECT_EQ(store.Load(), ProgramSettings{});
  store.Save(SomeChoice(99));
  store.Save(SomeChoice(98));
  // One Load and two Saves with different choices together leave a single line, so the warning is
  // not repeated.
  ASSERT_EQ(log.Count(), 1u) << log.JoinedText();
  EXPECT_EQ(log.At(0), "WARNING: The settings file " + path.toStdString() +
                           " is a directory, not a regular file: the default settings apply, "
                           "and changes are not kept.");
  // The failed saves must not have replaced the directory with a file.
  EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(ProgramSettingsFile, AChoiceThatCannotBeSavedIsSaidOnceOnTheLog) {
  // The store's folder cannot be made: a file holds its name.
  QFile occupied(dir.filePath(QStringLiteral("Lumacut")));
  ASSERT_TRUE(occupied.open(QIODevice::WriteOnly));
  occupied.close();
  const QString path = dir.filePath(QStringLiteral("Lumacut/Lumacut.ini"));
  LineList log;
  ProgramStore store(log, path);
  EXPECT_EQ(store.Load(), ProgramSettings{});
  // Three different thresholds, so that no save can be skipped as unchanged; still just one
  // warning may follow.
  for (int threshold : {99, 98, 97}) store.Save(SomeChoice(threshold));
  ASSERT_EQ(log.Count(), 1u) << log.JoinedText();
  EXPECT_EQ(log.At(0), "WARNING: Cannot save the settings to " + path.toStdString() +
                           ": the choices made now hold until the program ends.");
}

TEST(ProgramSettingsPage, EveryChangeIsKeptForTheNextWindow) {
  {
    TForm1 form;
    form.Control<QComboBox>("GcodeFormBox")->setCurrentIndex(1);
    form.Control<QComboBox>("StreamingBox")->setCurrentIndex(1);
    form.Control<QCheckBox>("ShowHeadBox")->setChecked(false);
    form.Control<QComboBox>("JogModeBox")->setCurrentIndex(1);
    // List positions are part of what is tested: index 2 must come back as kDither below, so
    // reordering the entries breaks this.
    form.Control<QComboBox>("RasterModeBox")->setCurrentIndex(2);
    form.Control<JvSpinEdit>("PixelSizeValue")->SetValue(0.2);
    form.Control<QCheckBox>("BidirectionalBox")->setChecked(true);
    form.Control<QComboBox>("WorkAreaSourceBox")->setCurrentIndex(1);
    form.Control<JvSpinEdit>("WorkAreaWidthValue")->SetValue(400);
    form.Control<JvSpinEdit>("SpeckleValue")->SetValue(7);
    form.Control<JvSpinEdit>("SmoothingValue")->SetValue(0.25);
  }
  TForm1 next;
  const ProgramSettings seen = next.CurrentProgramSettings();
  EXPECT_EQ(seen.job.form, GcodeForm::kLaserMode);
  EXPECT_EQ(seen.streaming, StreamingMode::kBuffered);
  EXPECT_FALSE(seen.show_head);
  EXPECT_EQ(seen.jog, JogMode::kFromHead);
  EXPECT_EQ(seen.job.raster, RasterMode::kDither);
  EXPECT_DOUBLE_EQ(seen.job.pixel_size_mm, 0.2);
  EXPECT_TRUE(seen.job.bidirectional);
  EXPECT_EQ(seen.work_area_source, WorkAreaSource::kController);
  EXPECT_EQ(seen.work_area_width_mm, 400);
  EXPECT_EQ(seen.job.trace_speckle, 7);
  EXPECT_DOUBLE_EQ(seen.job.trace_smoothing, 0.25);
  // Put back what the other tests of this program expect of a new window.
  next.ShowProgramSettings({});
  // Comes after ShowProgramSettings, so that the page already shows the defaults when the change
  // is taken over.
  next.ProgramSettingsChange();
}

TEST(ProgramSettingsPage, GreyLevelsAreOfferedInLaserModeOnly) {
  TForm1 form;
  auto* form_box = form.Control<QComboBox>("GcodeFormBox");
  auto* raster = form.Control<QComboBox>("RasterModeBox");
  form_box->setCurrentIndex(static_cast<int>(GcodeForm::kLaserMode));
  raster->setCurrentIndex(static_cast<int>(RasterMode::kGreyLevels));
  EXPECT_EQ(form.CurrentProgramSettings().job.raster, RasterMode::kGreyLevels);
  // The raster box is not touched again: changing the G-code form alone must turn kGreyLevels into
  // kExact. Grey levels therefore have to be picked first, while laser mode is on.
  form_box->setCurrentIndex(static_cast<int>(GcodeForm::kPowerOwnLine));
  EXPECT_EQ(form.CurrentProgramSettings().job.raster, RasterMode::kExact);
  form.ShowProgramSettings({});
  form.ProgramSettingsChange();
}

TEST(ProgramSettingsPage, TheBitmapIsRasteredAsThePageSays) {
  TForm1 form;
  form.Control<JvSpinEdit>("PixelSizeValue")->SetValue(0.5);
  form.Control<QComboBox>("GcodeFormBox")->setCurrentIndex(1);
  std::string error;
  ASSERT_TRUE(form.Importer().OpenBitmap(LUMACUT_TEST_DATA "/../../samples/lumacut.bmp", error))
      << error;
  // Makes sure there are first and last lines to look at, with something between them, before they
  // are indexed.
  ASSERT_GT(form.Memo2Lines().Count(), 2u);
  // M4 shows that the laser mode picked on the page, index 1, reached the importer.
  EXPECT_EQ(form.Memo2Lines().At(0), "M4 S0");
  EXPECT_EQ(form.Memo2Lines().At(form.Memo2Lines().Count() - 1), "M5");
  form.ShowProgramSettings({});
  form.ProgramSettingsChange();
}

}  // namespace
}  // namespace lumacut
