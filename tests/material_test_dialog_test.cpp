// "Material Test...": the dialog's grid becomes the job, shown as its layers on the "Layers" page,
// as its lines on the "GCode" page, in the preview and in the estimate, like any drawing's; a
// cancelled dialog changes nothing.
#include "app/material_test_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/jv_spin_edit.h"
#include "form1_files_fixture.h"
#include "plan/drawing_job.h"

namespace lumacut {
namespace {

class MaterialTestDialogTest : public test::Form1FilesTest {
 protected:
  // Clicks "Material Test..." and, once its dialog is up, fills it with `fill` and presses
  // `button`. False when no dialog came up.
  bool RunDialog(const std::function<void(MaterialTestDialog&)>& fill,
                 QDialogButtonBox::StandardButton button) {
    bool shown = false;
    QTimer::singleShot(0, &form, [&] {
      auto* dialog = form.findChild<MaterialTestDialog*>();
      if (!dialog) return;
      shown = dialog->isVisible();
      fill(*dialog);
      dialog->findChild<QDialogButtonBox*>("TestButtons")->button(button)->click();
    });
    Click("BtnMaterialTest");
    return shown;
  }
  static void Set(MaterialTestDialog& dialog, const char* name, double value) {
    dialog.findChild<JvSpinEdit*>(name)->SetValue(value);
  }
};

TEST_F(MaterialTestDialogTest, TheGridBecomesTheJobOnEveryPage) {
  form.TravelRate->setValue(700);
  form.FeedRate->setValue(400);
  form.lp->setValue(8);
  ASSERT_TRUE(RunDialog(
      [](MaterialTestDialog& dialog) {
        Set(dialog, "TestSpeedMinValue", 200);
        Set(dialog, "TestSpeedMaxValue", 1000);
        Set(dialog, "TestSpeedStepsValue", 3);
        Set(dialog, "TestPowerMinValue", 15);
        Set(dialog, "TestPowerMaxValue", 55);
        Set(dialog, "TestPowerStepsValue", 2);
        Set(dialog, "TestSizeValue", 6);
        dialog.findChild<QComboBox*>("TestModeBox")->setCurrentText("Line");
      },
      QDialogButtonBox::Ok));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Importer().JobKind(), kJobDrawing);

  // The same grid made by the core, with the window's speeds for the labels and the travel.
  MaterialTestOptions options;
  options.min_feed_rate = 200;
  options.max_feed_rate = 1000;
  options.speed_steps = 3;
  options.min_power_percent = 15;
  options.max_power_percent = 55;
  options.power_steps = 2;
  options.square_mm = 6;
  options.square_mode = LayerMode::kLine;
  options.speeds = {700, 400, 80};
  DrawingJob job;
  job.layers = MaterialTestLayers(options);
  LineList lines;
  NullSurface none;
  std::vector<std::string> log;
  WriteDrawingJob(job, GcodeForm::kPowerOwnLine, {}, lines, none, log);
  EXPECT_EQ(form.Memo2Lines().ToVector(), lines.ToVector());

  // Its layers on the "Layers" page: the labels, then a square for each speed and power.
  const LayersTable& list = form.LayersList();
  ASSERT_EQ(list.rowCount(), 1 + 3 * 2);
  EXPECT_EQ(list.data(list.index(0, LayersTable::kName), Qt::DisplayRole).toString(), "Labels");
  EXPECT_EQ(list.data(list.index(6, LayersTable::kName), Qt::DisplayRole).toString(), "F1000 S55%");
  // The middle of the first square's top edge in the preview, and the travel in the machine log.
  const DrawingPoint corner = job.layers[1].paths[0].points[2];
  EXPECT_TRUE(Burnt(static_cast<int>((corner.x - 3) * 3), 630 - static_cast<int>(corner.y * 3)));
  EXPECT_FALSE(
      Burnt(static_cast<int>((corner.x - 3) * 3), 630 - static_cast<int>(corner.y * 3) + 9));
  const std::vector<std::string> machine_log = form.Memo1Lines().ToVector();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(std::find(machine_log.begin(), machine_log.end(), log[0]), machine_log.end());
  auto* estimate = form.Control<QLabel>("EstimateLabel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return estimate->text().startsWith("Estimated "); }, 5000))
      << estimate->text().toStdString();

  // A layer changed on the page is burnt so.
  ASSERT_TRUE(form.LayersList().setData(list.index(0, LayersTable::kPower), 30.0, Qt::EditRole));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Memo2Lines().At(2), "S300");

  // No file lies behind the grid: a project has nothing to keep and says so.
  Click("BtnSaveProject");
  EXPECT_TRUE(dialogs.isEmpty());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Open a drawing, a plot or a bitmap first"))
      << boxes[0].toStdString();
}

TEST_F(MaterialTestDialogTest, CancelChangesNothingAndTheLowestNeverPassesTheHighest) {
  MaterialTestOptions shown;
  ASSERT_TRUE(RunDialog(
      [&](MaterialTestDialog& dialog) {
        Set(dialog, "TestSpeedMinValue", 1200);
        Set(dialog, "TestSpeedMaxValue", 900);  // takes the lowest down with it
        Set(dialog, "TestPowerMaxValue", 10);
        shown = dialog.Options();
      },
      QDialogButtonBox::Cancel));
  EXPECT_EQ(shown.min_feed_rate, 900);
  EXPECT_EQ(shown.max_feed_rate, 900);
  EXPECT_EQ(shown.min_power_percent, 10);
  EXPECT_EQ(form.Importer().JobKind(), kJobNone);
  EXPECT_EQ(form.Memo2Lines().Count(), 0u);
  EXPECT_EQ(form.LayersList().rowCount(), 0);
}

}  // namespace
}  // namespace lumacut
