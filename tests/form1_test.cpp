// The window as the operator sees it: its controls, the "Open HPGL" path end to end, the mouse
// read-out and the power box.
#include "app/unit1.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "app/form1_layout.h"
#include "test_support.h"
#include "view/lines_view.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

// Tests a window that has no controller, through its widgets, its mouse handler and its canvas.
// The fixture owns the form and replaces its prompts: a file dialog is noted by its object name
// and answered with next_file, where an empty name means cancelled, and a message box is stored as
// a Box. Results are then read from the pages, the importer's job kind and the pixels of the
// canvas image.
struct Box {
  QMessageBox::Icon icon;
  QString title, text;
};

class Form1Test : public ::testing::Test {
 protected:
  Form1Test() {
    form.prompts().run_file_dialog = [this](QFileDialog& dialog) {
      dialogs.push_back(dialog.objectName());
      return next_file;
    };
    form.prompts().show_box = [this](QMessageBox::Icon icon, const QString& title,
                                     const QString& text) {
      boxes.push_back({icon, title, text});
    };
  }
  QRgb Pixel(int column, int row) { return form.pb->Canvas().Image().pixel(column, row); }

  TForm1 form;
  QString next_file;
  QStringList dialogs;
  std::vector<Box> boxes;
  test::TempDir dir;
};

TEST_F(Form1Test, StartsWithTheLayoutAndDefaults) {
  EXPECT_EQ(form.size(), QSize(982, 727));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.windowTitle(), "Lumacut Beta 2 (by Quorne)            ");
  for (const ControlRow& row : Form1Controls()) {
    QWidget* widget = form.Control<QWidget>(row.name);
    ASSERT_NE(widget, nullptr) << row.name;
    // For a tab sheet existence is enough, because the tab widget places its pages itself and the
    // table's position would not hold.
    if (row.kind == ControlKind::kTabSheet) continue;
    EXPECT_EQ(widget->pos(), QPoint(row.left, row.top)) << row.name;
    // A negative width marks a row without a size of its own, so nothing is compared.
    if (row.width >= 0) {
      EXPECT_EQ(widget->size(), QSize(row.width, row.height)) << row.name;
    }
    if (row.caption && row.kind == ControlKind::kButton) {
      EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(), row.caption) << row.name;
    }
  }
  for (const SpinRow& row : Form1SpinBoxes()) {
    EXPECT_EQ(form.Control<QDoubleSpinBox>(row.name)->value(), row.value) << row.name;
  }
  EXPECT_EQ(form.PageControl1->currentIndex(), 0);
  EXPECT_EQ(form.PageControl1->tabText(2), "Program Setings");
  // The form is not shown in this test, so isVisible would be false for any child. isVisibleTo
  // tells whether the label would appear together with the form.
  EXPECT_FALSE(form.lastFile->isVisibleTo(&form));
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(form.LaserPowerS, 50);
  EXPECT_EQ(form.Importer().JobKind(), kJobNone);
  EXPECT_EQ(Pixel(0, 0), MachineCanvas::DefaultBackground().rgb());
}

TEST_F(Form1Test, OpenHpglFillsThePagesAndDrawsThePreview) {
  next_file = QString::fromStdString(dir.Write(
      "example.plt", "IN;SP1;PU40,80;\r\nPD440,80,440,480;PD440,480;\r\nPU;PA0,0;PD;\r\n"));
  form.Button18->click();
  EXPECT_EQ(dialogs, QStringList{"openhpgl"});
  EXPECT_EQ(form.openhpgl->windowTitle(), "Open HPGL File");
  EXPECT_EQ(form.openhpgl->nameFilters(), QStringList{"HPGL File (*.plt)"});
  EXPECT_EQ(form.Memo2Lines().ToVector(),
            (std::vector<std::string>{
                "S0", "G0 X001.000 Y002.000 F800", "S50", "G1 X011.000 Y002.000 F500",
                "G1 X011.000 Y012.000 F500", "G1 X011.000 Y012.000 F500", "S0",
                "G0 X011.000 Y012.000 F800", "S0", "G0 X000.000 Y000.000 F800", "S50",
                "G1 X000.000 Y000.000 F500"}));
  // The commands are kept one to a line, whatever the line breaks of the file: its three text
  // lines hold eight commands, from IN to the last PD.
  EXPECT_EQ(form.LastFileLines().Count(), 8u);
  EXPECT_EQ(form.Importer().JobKind(), kJobHpgl);
  // The preview: from (3, 624) to (33, 624), then up to (33, 594).
  const QRgb white = qRgb(255, 255, 255);
  // A millimetre is three pixels and Y0 lies at row 630, so X1 Y2 is (3, 624) and Y12 is row 594.
  // The two dark pixels lie just beyond the ends of the path.
  EXPECT_EQ(Pixel(3, 624), white);
  EXPECT_EQ(Pixel(32, 624), white);
  EXPECT_EQ(Pixel(33, 600), white);
  EXPECT_NE(Pixel(2, 624), white);
  EXPECT_NE(Pixel(33, 593), white);
  // The backing image survives a repaint.
  form.pb->repaint();
  EXPECT_EQ(form.pb->grab().toImage().pixel(10, 624), white);
}

TEST_F(Form1Test, CancelledOrUnreadableFileLeavesAnEmptyJob) {
  // This line has to disappear although no file is chosen: cancelling leaves an empty page and not
  // the previous job.
  form.Memo2Lines().Append("old line");
  next_file.clear();
  form.Button18->click();
  EXPECT_TRUE(form.Memo2Lines().Empty());
  EXPECT_EQ(form.Importer().JobKind(), kJobNone);
  EXPECT_TRUE(boxes.empty());

  next_file = QString::fromStdString(dir.path());  // a folder cannot be read as a plot
  form.Button18->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(form.Memo2Lines().Empty());
  EXPECT_EQ(form.Importer().JobKind(), kJobNone);
}

TEST_F(Form1Test, MouseReadOutInTheCaption) {
  struct Case {
    int x, y;
    const char* shown;
  } cases[] = {{0, 0, "X : 0 mm   /   Y : 210 mm"},
               {449, 629, "X : 149 mm   /   Y : 0 mm"},
               {-5, 700, "X : -1 mm   /   Y : -23 mm"}};
  // Pixels are divided by three and cut towards zero: 449 gives 149, and -5 gives -1 rather than
  // -2. Y counts up from row 630, so 700 gives -70 / 3, shown as -23. Points outside the canvas
  // are not clamped.
  for (const Case& c : cases) {
    form.pbMouseMove(c.x, c.y);
    EXPECT_EQ(form.windowTitle(), QString("Lumacut Beta 2 (by Quorne)            ") + c.shown);
  }
}

TEST_F(Form1Test, PowerBoxSetsTheBurningValueForTheNextConversion) {
  form.lp->setValue(100);
  EXPECT_EQ(form.LaserPowerS, 1000);
  // The S value is ten times the percentage, so one decimal in the box survives: 12.3 has to give
  // 123, not 120.
  form.lp->setValue(12.3);
  EXPECT_EQ(form.LaserPowerS, 123);
}

TEST_F(Form1Test, InfoShowsTheBetaNotice) {
  form.Control<QPushButton>("Button13")->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes[0].title, "Lumacut Beta 2");
  EXPECT_TRUE(boxes[0].text.startsWith("This Program is Beta.\nUse it at your own risk\n"));
}

}  // namespace
}  // namespace lumacut
