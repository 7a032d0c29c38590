// The built window against the layout the operator knows: every control's name, kind, caption,
// place and size, the spin boxes' limits, steps, decimals and defaults, fonts, the handlers each
// control is bound to, and the keyboard focus order. The expectations are written out here on
// their own, so a slip in the window's layout table shows up as a difference.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "app/jv_spin_edit.h"
#include "app/unit1.h"
#include "view/ds_ruler.h"
#include "view/lines_view.h"

namespace lumacut {
namespace {

// One row of the layout table. EveryControlHasItsKindCaptionPlaceAndSize compares each row with
// the built window, and OwnerName matches names against the same table, so a row added, dropped or
// renamed also changes what the focus test sees.
struct Expected {
  const char* name;
  // As Qt's meta-object reports it, with the namespace for the program's own widgets:
  // "lumacut::JvSpinEdit", but plain "QPushButton".
  const char* class_name;
  // An empty string is still a check, unlike nullptr: EstimateLabel has to start with no text.
  const char* caption;  // nullptr: no caption checked
  // The place is relative to the parent widget, not to the window, so rows with different parents
  // may carry the same or overlapping numbers. With w at -1 the height h is still compared
  // exactly.
  int x, y, w, h;       // w -1: sized to its text
};

// In focus order within each container, as the window's designer laid it out.
constexpr Expected kControls[] = {
    {"ProgressBar1", "QProgressBar", nullptr, 352, 706, 486, 17},
    {"Button18", "QPushButton", "Open HPGL", 850, 28, 124, 40},
    {"Button19", "QPushButton", "Run Gcode", 849, 232, 125, 40},
    {"GroupBox2", "QGroupBox", "Laser Machine View   ", 352, 8, 492, 698},
    {"PageControl1", "QTabWidget", nullptr, 0, 0, 346, 727},
    {"Button8", "QPushButton", "Open Bitmap", 850, 74, 124, 40},
    {"Button12", "QPushButton", "Exit", 850, 685, 125, 40},
    {"Button13", "QPushButton", "Info", 850, 639, 125, 40},
    {"GroupBox6", "QGroupBox", "Bitmap Settings ", 850, 120, 124, 106},
    {"BtnOpenGcode", "QPushButton", "Open GCode", 850, 278, 124, 40},
    {"BtnSaveGcode", "QPushButton", "Save GCode", 850, 324, 124, 40},
    {"BtnFrame", "QPushButton", "Frame", 850, 370, 124, 40},
    {"EstimateLabel", "QLabel", "", 850, 416, 124, 44},
    {"GroupBox9", "QGroupBox", "Overrides ", 850, 466, 124, 128},
    {"BtnOpenDrawing", "QPushButton", "Open Drawing", 850, 597, 124, 40},
    {"pb", "lumacut::MachineView", nullptr, 35, 29, 450, 630},
    {"dsRuler1", "lumacut::TdsRuler", nullptr, 36, 659, 450, 33},
    {"dsRuler2", "lumacut::TdsRuler", nullptr, 2, 28, 33, 630},
    {"invertBox", "QCheckBox", "Invert", 3, 30, 97, 17},
    {"FlipHorBox", "QCheckBox", "Flip horizontally", 3, 53, 118, 17},
    {"FlipVertBox", "QCheckBox", "Flip vertically", 3, 76, 118, 17},
    {"Panel3", "QWidget", nullptr, 0, 0, 313, 56},
    {"GroupBox3", "QGroupBox", "Speed Settings ", 0, 56, 313, 98},
    {"GroupBox4", "QGroupBox", "Laser Power Settings ", 0, 154, 313, 112},
    {"GroupBox5", "QGroupBox", "Position ", 0, 266, 313, 263},
    {"GroupBox1", "QGroupBox", "Program ", 0, 529, 313, 173},
    {"Label2", "QLabel", "Choose Comport", 1, 1, 311, 18},
    {"ComCombo", "lumacut::ComComboBox", nullptr, 3, 24, 145, 26},
    {"Button1", "QPushButton", "Open Comport", 154, 24, 156, 26},
    {"Label3", "QLabel", "Program Speed", 10, 25, -1, 18},
    {"Label4", "QLabel", "Travel Speed", 10, 65, -1, 18},
    {"FeedRate", "lumacut::JvSpinEdit", nullptr, 154, 22, 147, 26},
    {"TravelRate", "lumacut::JvSpinEdit", nullptr, 154, 62, 147, 26},
    {"Panel4", "QWidget", nullptr, 2, 20, 309, 42},
    {"Button10", "QPushButton", "LaserON", 1, 1, 153, 40},
    {"Button11", "QPushButton", "LaserOFF", 155, 1, 153, 40},
    {"Label5", "QLabel", "Laser Power (%)", 10, 80, -1, 18},
    {"lp", "lumacut::JvSpinEdit", nullptr, 154, 76, 147, 26},
    {"Label6", "QLabel", "X", 147, 20, -1, 18},
    {"Label7", "QLabel", "Y", 240, 20, -1, 18},
    {"Button2", "QPushButton", "R", 290, 20, 20, 20},
    {"Label1", "QLabel", "Machine Postion", 10, 44, -1, 18},
    {"MPosX", "QLabel", "xxx.xx", 135, 44, -1, 18},
    {"MPosY", "QLabel", "yyy.yy", 227, 44, -1, 18},
    {"Label8", "QLabel", "Position", 10, 77, -1, 18},
    {"posX", "QLabel", "xx.xx", 136, 77, -1, 18},
    {"PosY", "QLabel", "yyy.yy", 227, 77, -1, 18},
    {"Button4", "QPushButton", "Zero X", 10, 110, 95, 45},
    {"Button9", "QPushButton", "Zero Y", 111, 110, 95, 45},
    {"Button5", "QPushButton", "Zero XY", 212, 110, 95, 45},
    {"Button3", "QPushButton", "Goto XY", 10, 161, 95, 45},
    {"px", "lumacut::JvSpinEdit", nullptr, 111, 171, 95, 26},
    {"py", "lumacut::JvSpinEdit", nullptr, 212, 171, 95, 26},
    {"Button6", "QPushButton", "Home", 10, 212, 95, 45},
    {"Label9", "QLabel", "Step", 111, 210, -1, 18},
    {"StepValue", "lumacut::JvSpinEdit", nullptr, 111, 231, 95, 26},
    {"VrJoypad1", "lumacut::VrJoypad", nullptr, 212, 212, 45, 45},
    {"BitBtn1", "QPushButton", "Emergency Stop", 10, 80, 289, 45},
    {"Button7", "QPushButton", "Modify GCode", 10, 24, 289, 45},
    {"Label10", "QLabel", "Repeat", 12, 138, -1, 18},
    {"rp", "lumacut::JvSpinEdit", nullptr, 111, 135, 95, 26},
    {"BtnPause", "QPushButton", "Pause", 212, 131, 87, 34},
    {"FeedOverrideLabel", "QLabel", "Feed 100 %", 6, 22, 112, 18},
    {"BtnFeedMinus", "QPushButton", "-10", 4, 42, 38, 26},
    {"BtnFeedReset", "QPushButton", "100", 43, 42, 38, 26},
    {"BtnFeedPlus", "QPushButton", "+10", 82, 42, 38, 26},
    {"PowerOverrideLabel", "QLabel", "Power 100 %", 6, 74, 112, 18},
    {"BtnPowerMinus", "QPushButton", "-10", 4, 94, 38, 26},
    {"BtnPowerReset", "QPushButton", "100", 43, 94, 38, 26},
    {"BtnPowerPlus", "QPushButton", "+10", 82, 94, 38, 26},
    {"Label11", "QLabel", "GRBL Settings (use decimal dot for values)", 0, 0, 313, 18},
    {"SgGrblSettings", "QTableView", nullptr, 0, 18, 313, 607},
    {"Panel1", "QWidget", nullptr, 0, 625, 313, 47},
    {"BtnRefreshGrblSettings", "QPushButton", "Get from GRBL", 1, 1, 155, 45},
    {"BtnSendGrblSettings", "QPushButton", "Send to GRBL", 157, 1, 155, 45},
    {"Panel2", "QWidget", nullptr, 0, 672, 313, 47},
    {"BtnLoadGrblSetup", "QToolButton", "Load from File", 1, 1, 155, 45},
    {"BtnSaveGrblSetup", "QToolButton", "Save to File", 157, 1, 155, 45},
    {"GroupBox7", "QGroupBox", "Job ", 0, 0, 313, 186},
    {"GroupBox8", "QGroupBox", "Bitmap ", 0, 192, 313, 300},
    {"WorkAreaGroup", "QGroupBox", "Work area ", 0, 498, 313, 198},
    {"lastFile", "lumacut::LinesView", nullptr, 16, 656, 273, 40},
    {"Label12", "QLabel", "G-code form", 10, 25, -1, 18},
    {"GcodeFormBox", "QComboBox", nullptr, 10, 46, 293, 26},
    {"Label13", "QLabel", "Streaming", 10, 86, -1, 18},
    {"StreamingBox", "QComboBox", nullptr, 154, 82, 149, 26},
    {"ShowHeadBox", "QCheckBox", "Show the head during a job", 10, 120, 293, 20},
    {"JogModeBox", "QComboBox", nullptr, 10, 150, 293, 26},
    {"Label14", "QLabel", "Raster mode", 10, 25, -1, 18},
    {"RasterModeBox", "QComboBox", nullptr, 154, 22, 149, 26},
    {"Label15", "QLabel", "Threshold level", 10, 59, -1, 18},
    {"ThresholdValue", "lumacut::JvSpinEdit", nullptr, 154, 56, 149, 26},
    {"Label16", "QLabel", "Grey levels", 10, 93, -1, 18},
    {"GreyLevelsValue", "lumacut::JvSpinEdit", nullptr, 154, 90, 149, 26},
    {"Label17", "QLabel", "Minimum power (%)", 10, 127, -1, 18},
    {"MinPowerValue", "lumacut::JvSpinEdit", nullptr, 154, 124, 149, 26},
    {"Label18", "QLabel", "Pixel size (mm)", 10, 161, -1, 18},
    {"PixelSizeValue", "lumacut::JvSpinEdit", nullptr, 154, 158, 149, 26},
    {"Label19", "QLabel", "Speckle size (px)", 10, 195, -1, 18},
    {"SpeckleValue", "lumacut::JvSpinEdit", nullptr, 154, 192, 149, 26},
    {"Label20", "QLabel", "Smoothing", 10, 229, -1, 18},
    {"SmoothingValue", "lumacut::JvSpinEdit", nullptr, 154, 226, 149, 26},
    {"BidirectionalBox", "QCheckBox", "Bidirectional rows", 10, 268, 293, 20},
    {"WorkAreaSourceLabel", "QLabel", "Size", 10, 25, -1, 18},
    {"WorkAreaSourceBox", "QComboBox", nullptr, 10, 46, 293, 26},
    {"WorkAreaWidthLabel", "QLabel", "Width (mm)", 10, 86, -1, 18},
    {"WorkAreaWidthValue", "lumacut::JvSpinEdit", nullptr, 154, 82, 149, 26},
    {"WorkAreaHeightLabel", "QLabel", "Height (mm)", 10, 120, -1, 18},
    {"WorkAreaHeightValue", "lumacut::JvSpinEdit", nullptr, 154, 116, 149, 26},
    {"WorkAreaNote", "QLabel", nullptr, 10, 148, 293, 44},
    {"LayersGrid", "QTableView", nullptr, 0, 0, 313, 270},
    {"BtnLayerUp", "QPushButton", "Up", 0, 274, 75, 30},
    {"BtnLayerDown", "QPushButton", "Down", 80, 274, 75, 30},
    {"BtnMaterialTest", "QPushButton", "Material Test...", 158, 274, 155, 30},
    {"CutOrderBox", "QCheckBox", "Order the cuts (inner first, least travel)", 4, 312, 305, 22},
    {"GroupBox10", "QGroupBox", "Placement ", 0, 342, 313, 310},
    {"BtnOpenProject", "QPushButton", "Open Project", 0, 664, 155, 40},
    {"BtnSaveProject", "QPushButton", "Save Project", 158, 664, 155, 40},
    {"OffsetXLabel", "QLabel", "X offset (mm)", 10, 28, -1, 18},
    {"OffsetXValue", "lumacut::JvSpinEdit", nullptr, 154, 24, 149, 26},
    {"OffsetYLabel", "QLabel", "Y offset (mm)", 10, 60, -1, 18},
    {"OffsetYValue", "lumacut::JvSpinEdit", nullptr, 154, 56, 149, 26},
    {"ScaleXLabel", "QLabel", "Scale X (%)", 10, 92, -1, 18},
    {"ScaleXValue", "lumacut::JvSpinEdit", nullptr, 154, 88, 149, 26},
    {"ScaleYLabel", "QLabel", "Scale Y (%)", 10, 124, -1, 18},
    {"ScaleYValue", "lumacut::JvSpinEdit", nullptr, 154, 120, 149, 26},
    {"KeepAspectBox", "QCheckBox", "Keep aspect", 10, 152, 293, 20},
    {"RotationLabel", "QLabel", "Rotation (degrees)", 10, 182, -1, 18},
    {"RotationValue", "lumacut::JvSpinEdit", nullptr, 154, 178, 149, 26},
    {"BtnRotateLeft", "QPushButton", "Turn 90 left", 10, 210, 140, 26},
    {"BtnRotateRight", "QPushButton", "Turn 90 right", 154, 210, 149, 26},
    {"MirrorXBox", "QCheckBox", "Mirror X", 10, 244, 140, 20},
    {"MirrorYBox", "QCheckBox", "Mirror Y", 154, 244, 149, 20},
    {"OriginLabel", "QLabel", "Origin", 10, 278, -1, 18},
    {"OriginBox", "QComboBox", nullptr, 154, 274, 149, 26},
    {"Memo2", "lumacut::LinesView", nullptr, 0, 0, 313, 719},
    {"Memo1", "lumacut::LinesView", nullptr, 0, 0, 313, 719},
};

// Gives the visible text whichever property holds it. Push buttons, tool buttons and check boxes
// all answer through QAbstractButton, while a group box keeps its text as a title. Any other kind
// gives a null string, which compares equal to "", so rows for such widgets use nullptr instead of
// a caption.
QString CaptionOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
  return {};
}

// GoogleTest builds a new fixture for each test, so each one starts from a freshly constructed
// window and may change values without disturbing the others. Qt requires a QApplication to exist
// before the form member is built.
class Form1LayoutTest : public ::testing::Test {
 protected:
  TForm1 form;
};

TEST_F(Form1LayoutTest, EveryControlHasItsKindCaptionPlaceAndSize) {
  for (const Expected& e : kControls) {
    QWidget* widget = form.Control<QWidget>(e.name);
    // A missing control ends the test here, because the checks below dereference the pointer; the
    // rows after it are then not looked at.
    ASSERT_NE(widget, nullptr) << e.name;
    // The reported class must be the exact one, not just a base of it: a JvSpinEdit does not pass
    // for a QDoubleSpinBox. The names are C strings, so STREQ compares their text where EXPECT_EQ
    // would compare addresses.
    EXPECT_STREQ(widget->metaObject()->className(), e.class_name) << e.name;
    if (e.caption) {
      EXPECT_EQ(CaptionOf(widget), e.caption) << e.name;
    }
    EXPECT_EQ(widget->pos(), QPoint(e.x, e.y)) << e.name;
    // A fixed row must match in both directions. A row sized to its text, such as Label3 with
    // "Program Speed", has a width that depends on the font in use, so only its height of 18 is
    // exact and its width has a lower bound: the advance of the caption in the widget's own font.
    // A wider label passes, a clipped one fails.
    if (e.w >= 0) {
      EXPECT_EQ(widget->size(), QSize(e.w, e.h)) << e.name;
    } else {
      EXPECT_EQ(widget->height(), e.h) << e.name;
      EXPECT_GE(widget->width(), widget->fontMetrics().horizontalAdvance(CaptionOf(widget)))
          << e.name << " is sized to its text";
    }
  }
  const char* pages[] = {"Overview", "Machine Settings", "Program Setings",
                         "GCode",    "Machine Log",      "Layers"};
  // The count is asserted first so that the loop neither asks for a tab that is not there nor
  // passes over an extra one. It has to stay equal to the number of titles in pages, which are
  // listed in tab order.
  ASSERT_EQ(form.PageControl1->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);
  EXPECT_EQ(form.PageControl1->tabPosition(), QTabWidget::East);
  EXPECT_EQ(form.PageControl1->currentIndex(), 0);
}

TEST_F(Form1LayoutTest, SpinBoxesHaveTheirLimitsStepsDecimalsAndDefaults) {
  // A row reads lowest value, highest value, step, decimals, start value: lp runs from 0 to 100 in
  // steps of 0.1, shows one decimal and starts at 5. The start values hold only for a window
  // nobody has touched yet, so they must be read before anything sets a control.
  struct Spin {
    const char* name;
    double minimum, maximum, step;
    int decimals;
    double value;
  } spins[] = {
      {"FeedRate", 0, 1500, 1, 0, 500},
      {"TravelRate", 0, 1500, 1, 0, 800},
      {"lp", 0, 100, 0.1, 1, 5},
      {"StepValue", 0.1, 10, 0.1, 2, 1},
      {"rp", 1, 50, 1, 0, 1},
      {"ThresholdValue", 1, 254, 1, 0, 128},
      {"GreyLevelsValue", 2, 256, 1, 0, 256},
      {"MinPowerValue", 0, 100, 0.1, 1, 0},
      {"PixelSizeValue", 0.05, 1, 0.05, 2, 0.1},
      {"WorkAreaWidthValue", 10, 5000, 1, 1, 150},
      {"WorkAreaHeightValue", 10, 5000, 1, 1, 210},
      {"SpeckleValue", 0, 10000, 1, 0, 2},
      {"SmoothingValue", 0, 1.34, 0.05, 2, 1},
      {"OffsetXValue", -1000, 1000, 1, 2, 0},
      {"OffsetYValue", -1000, 1000, 1, 2, 0},
      {"ScaleXValue", 0.1, 10000, 1, 2, 100},
      {"ScaleYValue", 0.1, 10000, 1, 2, 100},
      {"RotationValue", -360, 360, 1, 1, 0},
  };
  for (const Spin& s : spins) {
    auto* spin = form.Control<JvSpinEdit>(s.name);
    ASSERT_NE(spin, nullptr) << s.name;
    // Limits and start value are compared bit for bit, so SmoothingValue's maximum must come back
    // as the very double that 1.34 is written as. The step is compared with EXPECT_DOUBLE_EQ,
    // which tolerates a difference of a few units in the last place.
    EXPECT_EQ(spin->MinValue(), s.minimum) << s.name;
    EXPECT_EQ(spin->MaxValue(), s.maximum) << s.name;
    EXPECT_DOUBLE_EQ(spin->Increment(), s.step) << s.name;
    EXPECT_EQ(spin->Decimals(), s.decimals) << s.name;
    EXPECT_EQ(spin->Value(), s.value) << s.name;
  }
  // The Goto boxes take any value, negative ones included.
  for (const char* name : {"px", "py"}) {
    auto* spin = form.Control<JvSpinEdit>(name);
    EXPECT_EQ(spin->Value(), 0);
    EXPECT_EQ(spin->Decimals(), 2);
    EXPECT_DOUBLE_EQ(spin->Increment(), 0.1);
    // This comes after the start value has been checked, because it overwrites it. A lower limit
    // of zero that clamps, or fewer than two decimals, would show up as a value other than
    // -1234.56.
    spin->SetValue(-1234.56);
    EXPECT_DOUBLE_EQ(spin->Value(), -1234.56) << name;
  }
}

TEST_F(Form1LayoutTest, StartStateFontsDialogsAndHints) {
  for (const char* name : {"invertBox", "FlipHorBox", "FlipVertBox"}) {
    EXPECT_FALSE(form.Control<QCheckBox>(name)->isChecked()) << name;
  }
  // The window's own font size; the controls below it are checked for sizes that differ from it,
  // so they must not simply inherit the form's font.
  EXPECT_EQ(form.font().pixelSize(), 15);
  EXPECT_EQ(form.Memo1->font().pixelSize(), 16);
  EXPECT_EQ(form.Memo2->font().pixelSize(), 16);
  EXPECT_EQ(form.Control<QWidget>("dsRuler1")->font().pixelSize(), 8);
  EXPECT_EQ(form.Control<QWidget>("SgGrblSettings")->font().pixelSize(), 12);
  // The ruler ends, 150 and 210, equal the start values of WorkAreaWidthValue and
  // WorkAreaHeightValue in the spin box test. With pb at 450 by 630 pixels that makes 3 pixels per
  // millimetre both ways (450 / 150 and 630 / 210), and the rulers have the same 450 and 630
  // lengths in the layout table. A new start area has to be carried through all of these.
  EXPECT_EQ(form.Control<TdsRuler>("dsRuler1")->RulerEnd(), 150);
  EXPECT_EQ(form.Control<TdsRuler>("dsRuler2")->RulerEnd(), 210);
  EXPECT_EQ(form.Control<TdsRuler>("dsRuler2")->RulerType(), rtVert);
  EXPECT_FALSE(form.Control<TdsRuler>("dsRuler1")->ShowPositionHint());
  EXPECT_FALSE(form.Control<QPushButton>("BitBtn1")->icon().isNull());
  EXPECT_EQ(form.Control<QPushButton>("BitBtn1")->iconSize(), QSize(24, 24));
  // NoFocus keeps a control out of the Tab order; the focus test relies on this for VrJoypad1.
  EXPECT_EQ(form.Control<QToolButton>("BtnLoadGrblSetup")->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form.Control<QWidget>("VrJoypad1")->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form.SettingsGrid().RowCount(), 2);
  // The hint travels in a dynamic property and the tool tip stays empty, so Qt does not pop it up
  // by itself. A property that was never set would read as an empty string and fail here.
  EXPECT_EQ(form.Control<QWidget>("BtnSendGrblSettings")->property("hint").toString(),
            "Send edited values to GRBL device");
  EXPECT_TRUE(form.Control<QWidget>("BtnSendGrblSettings")->toolTip().isEmpty());
  // A null title means that the title is not compared; the filter and the suffix are compared for
  // all rows.
  struct Dialog {
    QFileDialog* dialog;
    const char* title;
    const char* filter;
    const char* suffix;
  } dialogs[] = {
      {form.openhpgl, "Open HPGL File", "HPGL File (*.plt)", "plt"},
      {form.od, "Open Bitmap", "Bitmaps (*.bmp *.png *.jpg *.jpeg *.gif *.tif *.tiff *.webp)",
       "bmp"},
      {form.OpenFileDialog, nullptr, "GRBL Settings (*.grb)", "grb"},
      {form.SaveJobDialog, nullptr, "GRBL Settings (*.grb)", "grb"},
      {form.OpenGcodeDialog, "Open GCode", "GCode File (*.nc *.gcode *.gc *.ngc *.txt)", "nc"},
      {form.SaveGcodeDialog, "Save GCode", "GCode File (*.nc *.gcode *.gc *.ngc *.txt)", "nc"},
      {form.OpenDrawingDialog, "Open Drawing", "Drawings (*.svg *.svgz *.dxf)", "svg"},
      {form.OpenProjectDialog, "Open Project", "Lumacut projects (*.lumacut)", "lumacut"},
      {form.SaveProjectDialog, "Save Project", "Lumacut projects (*.lumacut)", "lumacut"}};
  for (const Dialog& d : dialogs) {
    if (d.title) {
      EXPECT_EQ(d.dialog->windowTitle(), d.title);
    }
    // The extensions in one filter form a single entry, so the expected list has exactly one
    // string. A second entry, such as one for all files, would fail.
    EXPECT_EQ(d.dialog->nameFilters(), QStringList{d.filter});
    EXPECT_EQ(d.dialog->defaultSuffix(), d.suffix);
  }
  EXPECT_EQ(form.SaveJobDialog->acceptMode(), QFileDialog::AcceptSave);
  // The order of the items matters as much as their wording, since a choice is identified by its
  // index: the layered jobs tests select a raster mode or an origin by casting the enum value to
  // an index. Inserting an entry in the middle would shift the ones after it.
  struct Combo {
    const char* name;
    QStringList items;
  } combos[] = {
      {"GcodeFormBox", {"Power on its own line (GRBL 0.9)", "Laser mode (GRBL 1.1, $32=1)"}},
      {"StreamingBox", {"Line by line", "Buffered"}},
      {"RasterModeBox", {"Exact", "Threshold", "Dither", "Grey levels", "Trace"}},
      {"JogModeBox",
       {"Jog: from the last target (as described)", "Jog: from the head (GRBL 1.1 $J=)"}},
      {"WorkAreaSourceBox", {"Width and height below", "As the controller says ($130, $131)"}},
      {"OriginBox", {"As drawn", "Lower-left corner", "Centre", "Where the head stands"}},
  };
  for (const Combo& c : combos) {
    auto* box = form.Control<QComboBox>(c.name);
    ASSERT_NE(box, nullptr) << c.name;
    // The entries are gathered into one list so that a missing, additional or swapped entry shows
    // in a single comparison, printed whole.
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
    EXPECT_EQ(items, c.items) << c.name;
    // The first entry is the start choice everywhere, which means "Exact" for the raster mode and
    // "As drawn" for the origin.
    EXPECT_EQ(box->currentIndex(), 0) << c.name;
  }
  EXPECT_TRUE(form.Control<QCheckBox>("KeepAspectBox")->isChecked());
  EXPECT_TRUE(form.Control<QCheckBox>("ShowHeadBox")->isChecked());
  EXPECT_FALSE(form.Control<QCheckBox>("BidirectionalBox")->isChecked());
  EXPECT_EQ(form.SaveGcodeDialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(form.windowIcon().isNull());
}

// The named control that a widget in the focus chain belongs to (a spin box's editor belongs to
// the spin box).
QString OwnerName(QWidget* widget) {
  // Climbs from the widget itself towards the window and stops at the first name found in
  // kControls, so the nearest listed ancestor wins. An unlisted widget inside a listed container
  // is therefore counted as that container. Reaching the top without a match gives an empty
  // string, which the caller skips.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    for (const Expected& e : kControls) {
      if (w->objectName() == e.name) return w->objectName();
    }
  }
  return {};
}

TEST_F(Form1LayoutTest, FocusMovesInTheDesignedOrder) {
  form.show();
  QStringList chain;
  QWidget* w = &form;
  // The focus chain is a ring through the window's widgets, so the walk normally ends when it
  // returns to the form. The bound stops a ring that never does. Widgets that take no focus use up
  // steps too, so a window with more than 400 widgets in the chain would need a higher bound.
  for (int guard = 0; guard < 400; ++guard) {
    w = w->nextInFocusChain();
    if (w == &form) break;
    // Tests the Tab bit rather than equality, because StrongFocus and WheelFocus include it.
    // ClickFocus and NoFocus lack it and are passed over.
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    const QString owner = OwnerName(w);
    // Neighbours with the same owner become one entry, as when a spin box is followed by its own
    // editor. An owner met again after another control is added a second time, and that repeat
    // later makes its group's comparison fail.
    if (!owner.isEmpty() && (chain.isEmpty() || chain.last() != owner)) chain.append(owner);
  }
  // Reduces the chain to the given names in the order they were met, repeats included. Controls of
  // other groups in between do not matter.
  auto order_of = [&chain](const QStringList& names) {
    QStringList seen;
    for (const QString& name : chain) {
      if (names.contains(name)) seen.append(name);
    }
    return seen;
  };
  // Each list is the wanted order among its own names only; how the groups follow one another is
  // not compared.
  const QStringList groups[] = {
      {"Button18", "Button19", "PageControl1", "Button8", "Button12", "Button13", "BtnOpenGcode",
       "BtnSaveGcode", "BtnFrame", "BtnOpenDrawing"},
      {"ComCombo", "Button1"},
      {"FeedRate", "TravelRate"},
      {"Button10", "Button11", "lp"},
      {"Button4", "Button9", "Button5", "Button3", "px", "py", "Button2", "Button6", "StepValue"},
      {"BitBtn1", "Button7", "rp", "BtnPause"},
      {"BtnFeedMinus", "BtnFeedReset", "BtnFeedPlus", "BtnPowerMinus", "BtnPowerReset",
       "BtnPowerPlus"},
      {"invertBox", "FlipHorBox", "FlipVertBox"},
  };
  for (const QStringList& group : groups) {
    // Names that are not in the chain are left out of both sides, so what is compared is the
    // relative order of those that are. For FeedRate and TravelRate, a chain that meets TravelRate
    // first gives "TravelRate, FeedRate" against "FeedRate, TravelRate" and fails.
    QStringList present;
    for (const QString& name : group) {
      if (chain.contains(name)) present.append(name);
    }
    EXPECT_EQ(order_of(group), present) << group.join(' ').toStdString();
  }
  // Because OwnerName climbs to listed parents, this also covers any child of the joypad that
  // would accept Tab.
  EXPECT_FALSE(chain.contains("VrJoypad1"));
}

}  // namespace
}  // namespace lumacut
