// The ruler drawn on pixels: the two rulers of the main window, the tick lengths of both
// alignments, the counted-down labels of a vertical ruler, the write rules, the degenerate scales,
// the inverting hair and the position tool-tip.

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "app/program_font.h"
#include "view/ds_ruler.h"

#include <gtest/gtest.h>

namespace lumacut {
namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// A ruler set up like the main window's dsRuler1 (horizontal) or dsRuler2 (vertical).
std::unique_ptr<TdsRuler> MainWindowRuler(TdsRulerType type) {
  auto ruler = std::make_unique<TdsRuler>();
  ruler->SetRulerType(type);
  ruler->resize(type == rtHoriz ? QSize(450, 33) : QSize(33, 630));
  ruler->SetRulerStart(0);
  ruler->SetRulerEnd(type == rtHoriz ? 150 : 210);
  ruler->SetRulerStartMargin(0);
  ruler->SetRulerEndMargin(0);
  ruler->SetRulerAlignment(raRightDown);
  ruler->SetBevelInner(bvLowered);
  ruler->SetBevelOuter(bvNone);
  ruler->SetShowPositionHint(false);
  ruler->SetDrawPositionHair(false);
  ruler->SetHairColor(Qt::red);
  ruler->setFont(ProgramFont(8));
  return ruler;
}

QImage Render(TdsRuler& ruler) {
  QImage image(ruler.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::gray);
  ruler.render(&image);
  return image;
}

// The positions along a row (horizontal) or a column (vertical) at which the pixels are black,
// leaving out the frame pixels at both ends.
std::vector<int> BlackAlong(const QImage& image, bool alongRow, int line) {
  std::vector<int> found;
  const int length = alongRow ? image.width() : image.height();
  for (int i = 1; i < length - 1; ++i) {
    const QRgb pixel = alongRow ? image.pixel(i, line) : image.pixel(line, i);
    if (pixel == kBlack) found.push_back(i);
  }
  return found;
}

std::vector<int> Every(int first, int last, int step) {
  std::vector<int> values;
  for (int v = first; v <= last; v += step) values.push_back(v);
  return values;
}

// The bounding box of the non-white pixels in `area`; null when there are none.
QRect InkRect(const QImage& image, QRect area) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != kWhite) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// Those pixels cut out; a null image when there are none.
QImage InkIn(const QImage& image, QRect area) {
  const QRect ink = InkRect(image, area);
  return ink.isNull() ? QImage() : image.copy(ink);
}

// How `text` looks in `font` on white, cut to its ink, for comparing with a drawn label.
QImage TextInk(const QString& text, const QFont& font) {
  QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(10, 10 + QFontMetrics(font).ascent(), text);
  painter.end();
  return InkIn(image, image.rect());
}

TEST(DsRulerTest, ProgramFontGivesTheMainRulersALongUnitOfTen) {
  const QFontMetrics metrics(ProgramFont(8));
  const int widthGap = 2 * metrics.horizontalAdvance("150");
  const int heightGap = 2 * metrics.height();
  EXPECT_GT(widthGap, 15);
  EXPECT_LE(widthGap, 30);
  EXPECT_GT(heightGap, 15);
  EXPECT_LE(heightGap, 30);
}

TEST(DsRulerTest, MainHorizontalRulerTicksAndLabels) {
  auto ruler = MainWindowRuler(rtHoriz);
  const QImage image = Render(*ruler);
  EXPECT_EQ(ruler->PixPerUnit(), 3.0f);
  EXPECT_EQ(ruler->LongUnit(), 10);
  EXPECT_EQ(ruler->NumberOfUnits(), 15);

  // Row 25 crosses every tick, row 19 only the long ones (they are one pixel longer).
  EXPECT_EQ(BlackAlong(image, true, 25), Every(15, 435, 15));
  EXPECT_EQ(BlackAlong(image, true, 19), Every(30, 420, 30));
  EXPECT_TRUE(BlackAlong(image, true, 18).empty());

  const QFont font = ProgramFont(8);
  const QFontMetrics metrics(font);
  const QRect labelBand(1, 5, 448, metrics.height());
  for (int label = 10; label <= 140; label += 10) {
    const int B = 3 * label;
    SCOPED_TRACE(label);
    const QRect near(B - 14, labelBand.top(), 29, labelBand.height());
    const QRect ink = InkRect(image, near);
    ASSERT_FALSE(ink.isNull());
    EXPECT_NEAR((ink.left() + ink.right()) / 2.0, B, 1.5);
    EXPECT_EQ(InkIn(image, near), TextInk(QString::number(label), font));
  }
  // The labels 0 and 150 would sit on the edges and are left out.
  EXPECT_TRUE(InkRect(image, QRect(1, 5, 8, metrics.height())).isNull());
  EXPECT_TRUE(InkRect(image, QRect(441, 5, 8, metrics.height())).isNull());
}

TEST(DsRulerTest, MainVerticalRulerTicksAndCountedDownLabels) {
  auto ruler = MainWindowRuler(rtVert);
  const QImage image = Render(*ruler);
  EXPECT_EQ(ruler->PixPerUnit(), 3.0f);
  EXPECT_EQ(ruler->LongUnit(), 10);
  EXPECT_EQ(ruler->NumberOfUnits(), 21);

  EXPECT_EQ(BlackAlong(image, false, 25), Every(15, 615, 15));
  EXPECT_EQ(BlackAlong(image, false, 19), Every(30, 600, 30));

  const QFont font = ProgramFont(8);
  const QFontMetrics metrics(font);
  for (int i = 1; i <= 20; ++i) {
    const int B = 30 * i;
    const int label = 210 - 10 * i;
    SCOPED_TRACE(label);
    const QRect near(1, B - metrics.height(), 18, 2 * metrics.height());
    const QRect ink = InkRect(image, near);
    ASSERT_FALSE(ink.isNull());
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, B, 1.5);
    EXPECT_LE(ink.left(), 6);
    EXPECT_EQ(InkIn(image, near), TextInk(QString::number(label), font));
  }
  EXPECT_TRUE(InkRect(image, QRect(1, 1, 18, 8)).isNull());
  EXPECT_TRUE(InkRect(image, QRect(1, 621, 18, 8)).isNull());
}

TEST(DsRulerTest, VerticalLabelsCountDownInLongUnitsFromTheEnd) {
  // The top label is RulerStart + NumberOfUnits x LongUnit minus one long unit, whatever the
  // long unit is.
  const struct {
    int start, end, longUnit, topLabel, bottomLabel;
  } cases[] = {
      {0, 420, 20, 400, 20},     // 1.5 pixels per unit
      {100, 310, 10, 300, 110},  // a scale that does not start at 0
  };
  const QFont font = ProgramFont(8);
  const QFontMetrics metrics(font);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    auto ruler = MainWindowRuler(rtVert);
    ruler->SetRulerEnd(c.end);
    ruler->SetRulerStart(c.start);
    const QImage image = Render(*ruler);
    EXPECT_EQ(ruler->LongUnit(), c.longUnit);
    EXPECT_EQ(InkIn(image, QRect(1, 30 - metrics.height(), 18, 2 * metrics.height())),
              TextInk(QString::number(c.topLabel), font));
    EXPECT_EQ(InkIn(image, QRect(1, 600 - metrics.height(), 18, 2 * metrics.height())),
              TextInk(QString::number(c.bottomLabel), font));
  }
}

TEST(DsRulerTest, VerticalTicksStandAtWholeLongUnitsForAnyLength) {
  // 205 units on 615 pixels: 3 pixels a unit, the top is 205. The value 200 stands 5 units below
  // the top, the value 10 at 195 units: labels count up from the bottom end.
  auto ruler = MainWindowRuler(rtVert);
  ruler->resize(33, 615);
  ruler->SetRulerEnd(205);
  const QImage image = Render(*ruler);
  ASSERT_EQ(ruler->LongUnit(), 10);
  EXPECT_EQ(BlackAlong(image, false, 19), Every(15, 585, 30));
  EXPECT_EQ(BlackAlong(image, false, 25), Every(15, 600, 15));
  const QFont font = ProgramFont(8);
  const QFontMetrics metrics(font);
  for (const auto& [at, label] : {std::pair{15, 200}, std::pair{585, 10}}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(InkIn(image, QRect(1, at - metrics.height(), 18, 2 * metrics.height())),
              TextInk(QString::number(label), font));
  }
}

TEST(DsRulerTest, LongAndShortTicksDifferByOnePixelForBothAlignments) {
  // Pixels covered across the ruler by a long tick and by a short one: the line drawing leaves
  // out the end pixel of each tick.
  const struct {
    TdsRulerType type;
    TdsRulerAlignment alignment;
    int longFirst, longLast, shortFirst, shortLast;
  } cases[] = {
      {rtHoriz, raRightDown, 19, 31, 20, 31},
      {rtHoriz, raLeftUp, 2, 12, 2, 13},
      {rtVert, raRightDown, 19, 31, 20, 31},
      {rtVert, raLeftUp, 2, 17, 2, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.alignment);
    auto ruler = MainWindowRuler(c.type);
    ruler->SetRulerAlignment(c.alignment);
    const QImage image = Render(*ruler);
    const bool horizontal = c.type == rtHoriz;
    // The long tick at 600 / 420 has a short label; the short tick at 435 has none.
    const int longAt = horizontal ? 420 : 600;
    const int shortAt = 435;
    auto across = [&](int at) {
      std::vector<int> found;
      for (int i = 1; i <= 31; ++i) {
        const QRgb pixel = horizontal ? image.pixel(at, i) : image.pixel(i, at);
        if (pixel == kBlack) found.push_back(i);
      }
      return found;
    };
    EXPECT_EQ(across(longAt), Every(c.longFirst, c.longLast, 1));
    EXPECT_EQ(across(shortAt), Every(c.shortFirst, c.shortLast, 1));
  }
}

TEST(DsRulerTest, StartAndEndWritesThatWouldEmptyTheScaleAreIgnored) {
  TdsRuler ruler;
  EXPECT_EQ(ruler.RulerStart(), 0);
  EXPECT_EQ(ruler.RulerEnd(), 100);
  ruler.SetRulerStart(100);
  EXPECT_EQ(ruler.RulerStart(), 0);
  ruler.SetRulerEnd(0);
  EXPECT_EQ(ruler.RulerEnd(), 100);
  ruler.SetRulerStart(40);
  EXPECT_EQ(ruler.RulerStart(), 40);
  ruler.SetRulerEnd(40);
  EXPECT_EQ(ruler.RulerEnd(), 100);
  ruler.SetRulerEnd(20);
  EXPECT_EQ(ruler.RulerEnd(), 20);
}

TEST(DsRulerTest, DegenerateScalesDrawTheBackgroundAndNoTicks) {
  const struct {
    const char* name;
    int start, end, endMargin;
  } cases[] = {
      {"zero total length", 0, 150, -150},
      {"end before start", 200, 50, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ruler = MainWindowRuler(rtHoriz);
    ruler->SetRulerStart(c.start);
    ruler->SetRulerEnd(c.end);
    ASSERT_EQ(ruler->RulerEnd() - ruler->RulerStart(), c.end - c.start);
    ruler->SetRulerEndMargin(c.endMargin);
    const QImage image = Render(*ruler);
    EXPECT_EQ(ruler->LongUnit(), 0);
    for (int y = 2; y < 31; ++y) {
      for (int x = 2; x < 448; ++x) ASSERT_EQ(image.pixel(x, y), kWhite) << x << "," << y;
    }
  }
  auto empty = MainWindowRuler(rtHoriz);
  empty->SetRulerEndMargin(-150);
  Render(*empty);
  EXPECT_EQ(empty->PixPerUnit(), 0.0f);
  EXPECT_EQ(empty->PixToUnit(10), 0.0);
  EXPECT_EQ(empty->UnitToPix(10), 0);
}

TEST(DsRulerTest, PixelsAndUnitsConvert) {
  auto ruler = MainWindowRuler(rtHoriz);
  EXPECT_EQ(ruler->PixToUnit(29), 0.0);  // no scale before the first paint
  EXPECT_EQ(ruler->UnitToPix(10), 0);
  Render(*ruler);
  EXPECT_DOUBLE_EQ(ruler->PixToUnit(0), 1.0 / 3.0);
  EXPECT_EQ(ruler->PixToUnit(29), 10.0);
  EXPECT_EQ(ruler->UnitToPix(5), 15);
  EXPECT_EQ(ruler->UnitToPix(150), 450);
  EXPECT_EQ(ruler->UnitToPix(0.5), 2);  // 1.5 rounds to the even 2
  EXPECT_EQ(ruler->UnitToPix(2.5 / 3.0), 2);
  ruler->SetRulerStartMargin(10);
  ruler->SetRulerEnd(140);
  Render(*ruler);
  EXPECT_EQ(ruler->UnitToPix(0), 30);
  EXPECT_EQ(ruler->PixToUnit(29), 0.0);
}

TEST(DsRulerTest, HairInvertsThePixelsAndDrawingItTwiceRestoresThem) {
  auto ruler = MainWindowRuler(rtHoriz);
  ruler->SetHairPosition(100);  // ignored while the hair is off
  EXPECT_EQ(ruler->HairPosition(), -100);
  const QImage plain = Render(*ruler);

  ruler->SetDrawPositionHair(true);
  ruler->SetHairPosition(30);  // on a long tick
  EXPECT_EQ(ruler->HairPosition(), 30);
  QImage withHair = Render(*ruler);
  for (int y = 0; y < 33; ++y) {
    SCOPED_TRACE(y);
    const QRgb under = plain.pixel(30, y);
    // not (red xor screen): red keeps the screen's red and inverts green and blue.
    const QRgb inverted = qRgb(qRed(under), 255 - qGreen(under), 255 - qBlue(under));
    const QRgb expected = y >= 2 && y <= 30 ? inverted : under;
    EXPECT_EQ(withHair.pixel(30, y), expected);
  }
  EXPECT_EQ(withHair.pixel(30, 10), qRgb(255, 0, 0));    // red over white
  EXPECT_EQ(withHair.pixel(30, 25), qRgb(0, 255, 255));  // cyan over the black tick

  QPainter painter(&withHair);
  ruler->DrawHair(painter);
  painter.end();
  EXPECT_EQ(withHair, plain);
}

TEST(DsRulerTest, PositionHintFormat) {
  const struct {
    double value;
    QLocale locale;
    const char* text;
  } cases[] = {
      {0.5, QLocale::c(), ".50"},    {0.5, QLocale(QLocale::German, QLocale::Germany), ",50"},
      {10.0, QLocale::c(), "10.00"}, {-0.25, QLocale::c(), "-.25"},
      {0.001, QLocale::c(), ".00"},  {123.456, QLocale::c(), "123.46"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TdsRuler::FormatPositionHint(c.value, c.locale).toStdString(), c.text) << c.value;
  }
}

TEST(DsRulerTest, MouseMoveShowsTheValueRightOfThePointerAndLeavingHidesIt) {
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  TdsRuler ruler;
  ruler.resize(200, 33);  // 0 to 100: 2 pixels per unit
  ruler.SetShowPositionHint(true);
  Render(ruler);
  QSignalSpy moves(&ruler, &TdsRuler::OnMouseMove);
  QSignalSpy leaves(&ruler, &TdsRuler::OnMouseLeave);

  const QPoint global(500, 300);
  QMouseEvent move(QEvent::MouseMove, QPointF(0, 5), QPointF(global), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&ruler, &move);
  EXPECT_EQ(moves.count(), 1);
  EXPECT_EQ(ruler.HintWindow()->text(), ".50");
  EXPECT_TRUE(ruler.HintWindow()->isVisible());
  EXPECT_EQ(ruler.HintWindow()->pos(), global + QPoint(15, 0));

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&ruler, &leave);
  EXPECT_FALSE(ruler.HintWindow()->isVisible());
  ASSERT_EQ(leaves.count(), 1);
  EXPECT_EQ(leaves.at(0).at(0).value<TdsRuler*>(), &ruler);
  QLocale::setDefault(saved);
}

TEST(DsRulerTest, OwnerCanPaintTheBackground) {
  auto ruler = MainWindowRuler(rtHoriz);
  TdsRuler* sender = nullptr;
  ruler->SetOnDrawBackGround([&](TdsRuler* s, QPainter& canvas) {
    sender = s;
    canvas.fillRect(s->rect(), Qt::yellow);
  });
  const QImage image = Render(*ruler);
  EXPECT_EQ(sender, ruler.get());
  EXPECT_EQ(image.pixel(100, 25), qRgb(255, 255, 0));
  EXPECT_EQ(image.pixel(30, 25), kBlack);
}

TEST(DsRulerTest, UnderAStyleTheRulerShowsAButtonFaceAndNoBevel) {
  auto ruler = MainWindowRuler(rtHoriz);
  qApp->setStyleSheet("QLabel { }");
  const QImage image = Render(*ruler);
  qApp->setStyleSheet(QString());
  EXPECT_NE(image.pixel(100, 25), kWhite);
  EXPECT_EQ(image.pixel(30, 25), kBlack);  // ticks as ever
}

}  // namespace
}  // namespace lumacut
