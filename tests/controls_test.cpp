// The window's custom controls: the spin box that crops typed values, the arrow pad, the port
// list, the drawn pictures and the dark style.

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <algorithm>

#include "app/artwork.h"
#include "app/carbon_style.h"
#include "app/com_combo_box.h"
#include "app/jv_spin_edit.h"
#include "app/vr_joypad.h"

#include <gtest/gtest.h>

namespace lumacut {
namespace {

// Drives the controls with synthetic key, mouse and focus events or direct calls, then checks
// their text, values, signals and pixels. The spin box tests share a path: SetUpBox fixes the
// limits and the locale, Type leaves raw text in the box, and Return or a loss of focus turns it
// into a value within the limits. The port list tests replace the system ports and add extra paths
// to see what is kept. The style test works on the one shared application object and expects that
// no style sheet is set when it begins.
struct SpinSetup {
  double min, max, step;
  int decimals;
  double value;
};
// Boxes of the main window.
const SpinSetup kFeedRate{0, 1500, 1, 0, 500};
// Reads as 0 to 100 in steps of 0.1, with one decimal, starting at 5.
const SpinSetup kLaserPower{0, 100, 0.1, 1, 5};
const SpinSetup kStepValue{0.1, 10, 0.1, 2, 1};
const SpinSetup kRepeat{1, 50, 1, 0, 1};

void SetUpBox(JvSpinEdit& box, const SpinSetup& setup) {
  // Fixes the decimal point as a dot; with a comma locale, typed text such as "42.5" and the
  // expected texts would not fit.
  box.setLocale(QLocale::c());
  box.Setup(setup.min, setup.max, setup.step, setup.decimals, setup.value);
}

// Replaces the box's text by typing, as a user would.
void Type(JvSpinEdit& box, const QString& text) {
  // Without this the keys would be added to the text already there.
  box.clear();
  QTest::keyClicks(&box, text);
}

TEST(JvSpinEditTest, TypedValuesBeyondTheLimitsAreCroppedWhenTheEditEnds) {
  const struct {
    SpinSetup setup;
    const char* typed;
    double value;
    const char* shown;
  } cases[] = {
      {kFeedRate, "2000", 1500, "1500"},
      {kLaserPower, "150", 100, "100.0"},
      {kLaserPower, "-5", 0, "0.0"},
      {kLaserPower, "42.5", 42.5, "42.5"},
      {kStepValue, "0.05", 0.1, "0.10"},
      {kStepValue, "12.5", 10, "10.00"},
      {kRepeat, "0", 1, "1"},
      {kRepeat, "99", 50, "50"},
      {kLaserPower, "100.5", 100, "100.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new box for each row, so that no value or limits carry over.
    JvSpinEdit box;
    SetUpBox(box, c.setup);
    Type(box, c.typed);
    // A plain QDoubleSpinBox refuses keys that take the number past its maximum, such as the last
    // 0 of "2000" with a limit of 1500. Here the text must stay as typed until Return crops it.
    EXPECT_EQ(box.text().toStdString(), c.typed);  // the typing was not refused
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.Value(), c.value);
    EXPECT_EQ(box.text().toStdString(), c.shown);
  }
}

TEST(JvSpinEditTest, LeavingTheBoxAlsoCrops) {
  JvSpinEdit box;
  SetUpBox(box, kLaserPower);
  Type(box, "250");
  // Sent straight to the box, so the test needs neither a visible window nor real keyboard focus.
  QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&box, &focusOut);
  EXPECT_DOUBLE_EQ(box.Value(), 100);
  EXPECT_EQ(box.text(), "100.0");
}

TEST(JvSpinEditTest, NonNumbersAndSurplusDecimalsCannotBeTyped) {
  JvSpinEdit box;
  SetUpBox(box, kLaserPower);
  // Keys are judged one by one: the x is dropped, "12.3" builds up, and 4 and 5 are refused
  // because the box has one decimal.
  Type(box, "1x2.345");
  EXPECT_EQ(box.text(), "12.3");
  Type(box, "abc");
  EXPECT_EQ(box.text(), "");
  QTest::keyClick(&box, Qt::Key_Return);
  // No Return followed "12.3", so this also shows that the value was taken over before the edit
  // was ended.
  EXPECT_DOUBLE_EQ(box.Value(), 12.3);  // an empty edit keeps the last value
}

TEST(JvSpinEditTest, BoxWithoutLimitsTakesAnyValue) {
  JvSpinEdit px;
  px.setLocale(QLocale::c());
  px.SetNoLimits();
  px.SetDecimals(2);
  px.SetIncrement(0.1);
  for (const char* typed : {"-123.45", "98765.4", "-0.01"}) {
    Type(px, typed);
    QTest::keyClick(&px, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(px.Value(), QString(typed).toDouble()) << typed;
  }
  // One step of 0.1 down from -0.05 gives -0.15; two decimals are needed to hold the half step.
  px.SetValue(-0.05);
  px.stepBy(-1);
  EXPECT_DOUBLE_EQ(px.Value(), -0.15);
}

TEST(JvSpinEditTest, StepsStayWithinTheLimitsAndReportTheChange) {
  JvSpinEdit lp;
  SetUpBox(lp, kLaserPower);
  EXPECT_EQ(lp.text(), "5.0");
  // Created after the setup, so the count covers just the step below.
  QSignalSpy changes(&lp, &QDoubleSpinBox::valueChanged);
  lp.stepBy(1);
  EXPECT_DOUBLE_EQ(lp.Value(), 5.1);
  EXPECT_EQ(changes.count(), 1);
  lp.SetValue(99.95);
  EXPECT_DOUBLE_EQ(lp.Value(), 100);  // rounded to one decimal
  // The value is already at the maximum, so three more steps must leave it there.
  lp.stepBy(3);
  EXPECT_DOUBLE_EQ(lp.Value(), 100);

  JvSpinEdit rp;
  SetUpBox(rp, kRepeat);
  rp.stepBy(-1);
  EXPECT_DOUBLE_EQ(rp.Value(), 1);
  rp.SetValue(7.6);
  EXPECT_DOUBLE_EQ(rp.Value(), 8);  // integer boxes hold whole numbers
}

TEST(VrJoypadTest, ClicksOnTheArrowsReportThemAndTheCentreReportsNothing) {
  QWidget window;
  QWidget other(&window);
  // Lets this widget hold the focus, so that a pad taking it on a click would be noticed.
  other.setFocusPolicy(Qt::StrongFocus);
  VrJoypad pad(&window);
  pad.setGeometry(212, 212, 45, 45);
  window.show();
  other.setFocus();
  QSignalSpy clicks(&pad, &VrJoypad::ArrowClick);
  const struct {
    QPoint at;
    // The number the signal carries: 0 top, 1 bottom, 2 left, 3 right. A value of -1 marks a point
    // that must send no signal.
    int arrow;
  } cases[] = {
      {{22, 4}, 0}, {{22, 40}, 1}, {{4, 22}, 2}, {{40, 22}, 3}, {{22, 22}, -1}, {{24, 20}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrow);
    clicks.clear();
    QTest::mouseClick(&pad, Qt::LeftButton, Qt::NoModifier, c.at);
    if (c.arrow < 0) {
      EXPECT_EQ(clicks.count(), 0);
    } else {
      ASSERT_EQ(clicks.count(), 1);
      EXPECT_EQ(clicks.at(0).at(0).toInt(), c.arrow);
    }
  }
  EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(pad.hasFocus());
}

TEST(VrJoypadTest, ReleasingOffThePressedArrowCancelsTheClick) {
  VrJoypad pad;
  QSignalSpy clicks(&pad, &VrJoypad::ArrowClick);
  QTest::mousePress(&pad, Qt::LeftButton, Qt::NoModifier, QPoint(22, 4));
  // Pressed on the top arrow and released on the right one: neither may be reported.
  QTest::mouseRelease(&pad, Qt::LeftButton, Qt::NoModifier, QPoint(40, 22));
  EXPECT_EQ(clicks.count(), 0);
}

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

TEST(ComComboBoxTest, ListsTheSystemPortsSortedWithTheFirstSelected) {
  ComComboBox box;
  // Asks the machine for its own ports, so the test also holds where there are none.
  QStringList expected = ComComboBox::SystemPortNames();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Items(box), expected);
  EXPECT_EQ(box.Text(), expected.isEmpty() ? QString() : expected.first());
  EXPECT_FALSE(box.isEditable());

  box.SetPortNames({"ttyUSB0", "COM3", "COM10", "ttyS0"});
  // Plain character order, not numeric: "COM10" precedes "COM3" because 1 sorts before 3, and
  // capitals precede small letters.
  EXPECT_EQ(Items(box), QStringList({"COM10", "COM3", "ttyS0", "ttyUSB0"}));
  EXPECT_EQ(box.Text(), "COM10");
}

TEST(ComComboBoxTest, AnEmptyListHasNoText) {
  ComComboBox box;
  box.SetPortNames({});
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.Text(), "");
}

TEST(ComComboBoxTest, ExtraPathsJoinTheListAndTheLastAddedIsSelected) {
  ComComboBox box;
  box.SetPortNames({"ttyS0", "ttyS1"});
  box.AddExtraPort("/dev/pts/7");
  EXPECT_EQ(box.Text(), "/dev/pts/7");
  box.AddExtraPort("/dev/pts/3");
  EXPECT_EQ(box.Text(), "/dev/pts/3");
  // The slash sorts before letters, so the extra paths come first whatever order they were added
  // in.
  EXPECT_EQ(Items(box), QStringList({"/dev/pts/3", "/dev/pts/7", "ttyS0", "ttyS1"}));
  box.AddExtraPort("/dev/pts/7");  // once only
  EXPECT_EQ(box.count(), 4);
  EXPECT_EQ(box.Text(), "/dev/pts/7");
  box.SetPortNames({"ttyS2"});  // the ports change; the extra paths stay
  EXPECT_EQ(Items(box), QStringList({"/dev/pts/3", "/dev/pts/7", "ttyS2"}));
}

// The alpha test matters: a fully transparent black pixel has a grey value of 0 and would
// otherwise count as dark.
bool IsDark(QRgb pixel) { return qAlpha(pixel) == 255 && qGray(pixel) < 80; }

TEST(ArtworkTest, WindowIconIsAYellowTriangleWithADarkCentre) {
  const QImage icon = WindowIconImage();
  EXPECT_EQ(icon.size(), QSize(16, 16));
  EXPECT_EQ(icon.depth(), 32);
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_TRUE(IsDark(icon.pixel(8, 10)));
  const QColor yellow = icon.pixelColor(8, 5);
  EXPECT_GT(yellow.red(), 200);
  EXPECT_GT(yellow.green(), 180);
  EXPECT_LT(yellow.blue(), 60);
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(15, 0)), 0);
  EXPECT_FALSE(WindowIcon().pixmap(16, 16).isNull());
}

TEST(ArtworkTest, EmergencyStopIsAWhiteCrossOnARedDisc) {
  const QImage picture = EmergencyStopImage();
  EXPECT_EQ(picture.size(), QSize(24, 24));
  EXPECT_EQ(picture.pixelColor(12, 12), QColor(Qt::white));
  // Points straight above, left and right of the centre; they are red, so the arms of the cross do
  // not reach them.
  for (QPoint red : {QPoint(12, 4), QPoint(4, 12), QPoint(19, 12)}) {
    const QColor c = picture.pixelColor(red);
    EXPECT_GT(c.red(), 180) << red.x() << "," << red.y();
    EXPECT_LT(c.green(), 40);
    EXPECT_EQ(c.alpha(), 255);
  }
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(23, 23)), 0);
  EXPECT_EQ(EmergencyStopPicture().size(), QSize(24, 24));
}

TEST(CarbonStyleTest, BrokenSheetIsRefusedAndTheStoredOneGivesADarkWindow) {
  QApplication& application = *qApp;
  const QString styleBefore = application.style()->name();
  EXPECT_FALSE(ApplyDarkStyleSheet(application, ""));
  // The brace is never closed. A refused sheet must leave both the style and the application's
  // sheet as they were.
  EXPECT_FALSE(ApplyDarkStyleSheet(application, "QWidget { color: red; "));
  EXPECT_EQ(application.style()->name(), styleBefore);
  EXPECT_TRUE(application.styleSheet().isEmpty());

  ASSERT_TRUE(ApplyCarbonStyle(application));
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
  EXPECT_FALSE(application.styleSheet().isEmpty());
  // Created after the style is applied, to show that new widgets pick up the dark palette.
  QWidget window;
  EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 80);
  EXPECT_GT(window.palette().color(QPalette::WindowText).lightness(), 170);
}

}  // namespace
}  // namespace lumacut
