// The work area as the "Program Setings" page sets it: the machine view keeps its place and size
// while its scale, its rulers, the mouse read-out, the job's preview and the head mark follow the
// bed; at 150 x 210 mm every pixel is as it always was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/jv_spin_edit.h"
#include "app/unit1.h"
#include "control/job_stream.h"
#include "test_support.h"
#include "view/ds_ruler.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

const QString kCaption = QStringLiteral("Lumacut Beta 2 (by Quorne)            ");
const QRgb kWhite = qRgb(255, 255, 255);

class Form1WorkAreaTest : public ::testing::Test {
 protected:
  Form1WorkAreaTest() {
    form.prompts().run_file_dialog = [this](QFileDialog&) { return next_file; };
  }
  ~Form1WorkAreaTest() override {
    // What the other tests of this program expect of a new window.
    form.ShowProgramSettings({});
    form.ProgramSettingsChange();
  }
  void SetBed(double width, double height) {
    form.Control<JvSpinEdit>("WorkAreaWidthValue")->SetValue(width);
    form.Control<JvSpinEdit>("WorkAreaHeightValue")->SetValue(height);
  }
  // The bed of the preview; the view's own, for the head mark and the read-out, is the same.
  const WorkArea& Bed() {
    EXPECT_EQ(form.pb->Bed(), form.pb->Canvas().Bed());
    return form.pb->Canvas().Bed();
  }
  QRgb Pixel(int column, int row) { return form.pb->Canvas().Image().pixel(column, row); }
  TdsRuler& Ruler(const char* name) { return *form.Control<TdsRuler>(name); }
  QString ReadOut(int x, int y) {
    form.pbMouseMove(x, y);
    return form.windowTitle().mid(kCaption.size());
  }

  TForm1 form;
  QString next_file;
  test::TempDir dir;
};

TEST_F(Form1WorkAreaTest, ASquareBedRescalesTheViewItsRulersAndTheReadOutAndComesBackExactly) {
  // A plot from (10, 10) to (100, 10) to (100, 100) mm.
  next_file = QString::fromStdString(dir.Write("l.plt", "IN;PU400,400;PD4000,400,4000,4000;"));
  form.Button18Click();
  const QImage as_ever = form.pb->Canvas().Image();
  const std::vector<std::string> job = form.Memo2Lines().ToVector();
  ASSERT_EQ(as_ever.pixel(50, 600), kWhite);  // 3 pixels per mm: row 630 - 30

  SetBed(400, 400);
  EXPECT_EQ(Bed(), *WorkArea::Of(400, 400));
  EXPECT_EQ(form.Streamer().Bed(), Bed());
  EXPECT_EQ(form.pb->geometry(), QRect(35, 29, 450, 630));
  // 1.125 pixels per mm: the bed is the view's bottom 450 rows, the band above it darker.
  EXPECT_EQ(Pixel(0, 0), MachineCanvas::BeyondBed().rgb());
  EXPECT_EQ(Pixel(449, 179), MachineCanvas::BeyondBed().rgb());
  EXPECT_EQ(Pixel(0, 180), MachineCanvas::DefaultBackground().rgb());
  // The job drawn again at the new scale: 10 mm is row 630 - 11.25, 100 mm column 112.5.
  EXPECT_EQ(Pixel(50, 619), kWhite);
  EXPECT_EQ(Pixel(112, 580), kWhite);
  EXPECT_NE(Pixel(50, 600), kWhite);
  EXPECT_EQ(form.Memo2Lines().ToVector(), job) << "the job itself is left as it is";

  EXPECT_EQ(Ruler("dsRuler1").geometry(), QRect(36, 659, 450, 33));
  EXPECT_EQ(Ruler("dsRuler1").RulerEnd(), 400);
  EXPECT_EQ(Ruler("dsRuler2").geometry(), QRect(2, 208, 33, 450));
  EXPECT_EQ(Ruler("dsRuler2").RulerEnd(), 400);
  for (const char* name : {"dsRuler1", "dsRuler2"}) {
    QImage image(Ruler(name).size(), QImage::Format_ARGB32_Premultiplied);
    Ruler(name).render(&image);
    EXPECT_EQ(Ruler(name).PixPerUnit(), 1.125f) << name;
  }

  EXPECT_EQ(ReadOut(0, 629), "X : 0 mm   /   Y : 0 mm");
  EXPECT_EQ(ReadOut(449, 180), "X : 399 mm   /   Y : 400 mm");
  EXPECT_EQ(ReadOut(0, 0), "X : 0 mm   /   Y : 560 mm");  // the band beyond the bed
  EXPECT_EQ(ReadOut(-5, 700), "X : -4 mm   /   Y : -62 mm");

  SetBed(150, 210);
  EXPECT_EQ(Bed(), WorkArea());
  EXPECT_EQ(form.pb->Canvas().Image(), as_ever);
  EXPECT_EQ(Ruler("dsRuler1").geometry(), QRect(36, 659, 450, 33));
  EXPECT_EQ(Ruler("dsRuler1").RulerEnd(), 150);
  EXPECT_EQ(Ruler("dsRuler2").geometry(), QRect(2, 28, 33, 630));
  EXPECT_EQ(Ruler("dsRuler2").RulerEnd(), 210);
  EXPECT_EQ(ReadOut(449, 629), "X : 149 mm   /   Y : 0 mm");
}

TEST_F(Form1WorkAreaTest, ATallBedLeavesABandOnTheRightAndTheSidesStayWithinTheirLimits) {
  SetBed(100, 600);  // 1.05 pixels per mm: 105 columns
  EXPECT_EQ(Pixel(104, 0), MachineCanvas::DefaultBackground().rgb());
  EXPECT_EQ(Pixel(105, 0), MachineCanvas::BeyondBed().rgb());
  EXPECT_EQ(Ruler("dsRuler1").geometry(), QRect(36, 659, 105, 33));
  EXPECT_EQ(Ruler("dsRuler2").geometry(), QRect(2, 28, 33, 630));
  EXPECT_EQ(Ruler("dsRuler2").RulerEnd(), 600);

  // The boxes crop what is typed to the sides the view can show.
  SetBed(0, 1e9);
  EXPECT_EQ(Bed(), *WorkArea::Of(WorkArea::kMinSideMm, WorkArea::kMaxSideMm));
  SetBed(-5, 150.5);
  EXPECT_EQ(Bed(), *WorkArea::Of(WorkArea::kMinSideMm, 150.5));
  EXPECT_EQ(form.Control<QLabel>("WorkAreaNote")->text(),
            "10 x 150.5 mm, 4.19 pixels per mm on the machine view");
}

TEST_F(Form1WorkAreaTest, ALongPageIsDrawnAgainBesideTheWindowAndAnOpenMeanwhileWins) {
  // A line along Y = 100 mm, then the same move over and over: long enough to draw beside.
  std::string program = "G0 X0 Y100\nS50\nG1 X100 Y100 F500\n";
  for (int i = 0; i < 400'000; ++i) program += "G1 X100 Y100\n";
  next_file = QString::fromStdString(dir.Write("long.nc", program));
  form.BtnOpenGcodeClick();
  ASSERT_EQ(form.Memo2Lines().Count(), 400'003u);
  bool answered = false;
  QTimer::singleShot(0, &form, [&] { answered = form.Importer().Busy(); });
  SetBed(400, 400);
  EXPECT_TRUE(answered) << "the window answers while the page is drawn";
  EXPECT_EQ(Pixel(50, 518), kWhite);  // 630 - 112.5, ties to even
  EXPECT_EQ(Pixel(50, 0), MachineCanvas::BeyondBed().rgb());

  // A plot opened while the page is drawn again replaces it, at the new bed's scale.
  next_file = QString::fromStdString(dir.Write("l.plt", "IN;PU400,400;PD4000,400;"));
  QTimer::singleShot(0, &form, [&] { form.Button18Click(); });
  SetBed(300, 300);
  EXPECT_EQ(form.Importer().JobKind(), kJobHpgl);
  EXPECT_EQ(Pixel(100, 615), kWhite);  // 10 mm at 1.5 pixels per mm
  EXPECT_NE(Pixel(50, 480), kWhite);   // Y = 100 mm of the page it replaced
  EXPECT_EQ(Bed(), *WorkArea::Of(300, 300));
}

TEST_F(Form1WorkAreaTest, TheHeadMarkFollowsTheBed) {
  form.pb->ShowHead(QPointF(100, 100));
  EXPECT_EQ(form.pb->HeadPixel(), QPoint(300, 330));
  SetBed(400, 400);
  EXPECT_EQ(form.pb->HeadPixel(), QPoint(113, 518));  // 112.5 and 517.5, rounded
}

TEST_F(Form1WorkAreaTest, AsTheControllerSaysFollowsTheSettingsTableOnceRead) {
  form.Control<QComboBox>("WorkAreaSourceBox")->setCurrentIndex(1);
  EXPECT_FALSE(form.Control<JvSpinEdit>("WorkAreaWidthValue")->isEnabled());
  EXPECT_EQ(Bed(), WorkArea()) << "nothing read yet: the sides set on the page";
  EXPECT_TRUE(form.Control<QLabel>("WorkAreaNote")->text().startsWith("The controller's max"));

  // A listing saved from a controller and loaded: the table the settings read would leave.
  next_file = QString::fromStdString(dir.Write(
      "big.grb",
      "\"Parameter\",\"Value\"\n\"$130=400.000\",\"400.000\"\n\"$131=300.000\",\"300.000\"\n"));
  form.BtnLoadGrblSetupClick();
  EXPECT_EQ(Bed(), *WorkArea::Of(400, 300));
  EXPECT_EQ(form.Streamer().Bed(), Bed());
  EXPECT_EQ(Ruler("dsRuler2").RulerEnd(), 300);

  next_file = QString::fromStdString(dir.Write(
      "bad.grb", "\"Parameter\",\"Value\"\n\"$130=nan\",\"nan\"\n\"$131=300.000\",\"300.000\"\n"));
  form.BtnLoadGrblSetupClick();
  EXPECT_EQ(Bed(), WorkArea());
  EXPECT_EQ(form.Memo1Lines().ToVector().back(),
            "WARNING: work area not taken from the controller: $130=nan is not a length from 10 "
            "to 5000 mm");
}

}  // namespace
}  // namespace lumacut
