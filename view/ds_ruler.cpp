/*
 * Paints a ruler with numbered ticks, an optional position hair and bevels, and turns mouse
 * activity over it into a hint and signals. Changed settings lead to a repaint, where paintEvent
 * draws the background, has ComputeScale work out the scale, then draws ticks, hair and frame on
 * top. ComputeScale leaves its results in fields that the tick painters and the pixel conversions
 * read, so UnitToPix and PixToUnit answer for the scale last computed.
 */
#include "view/ds_ruler.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <limits>

#include "base/rounding.h"

namespace lumacut {

namespace {

// Tick geometry of one orientation and alignment: base line, long-tick end, short-tick length and
// label offset, all across the ruler.
struct TickLayout {
  // Long ticks run from P up to but not including R, short ones from P towards P - Q, so a
  // negative Q points them the other way. A horizontal raRightDown ruler 33 pixels high has P =
  // 31, R = 18 and Q = 12: long ticks cover rows 31 to 19, short ones 31 to 20.
  int P;
  int R;
  int Q;
  int S;
};

int Sign(int value) { return (value > 0) - (value < 0); }

// A one-pixel three-dimensional frame on the rectangle [left, right) x [top, bottom): the top and
// left sides in `topColor`, the bottom and right sides (corners included) in `bottomColor`.
void Frame3D(QPainter& canvas, QRect& rect, const QColor& topColor, const QColor& bottomColor) {
  // QRect's right() and bottom() are the last pixels inside, so a 265 by 33 rectangle at the
  // origin gives r = 264 and b = 32.
  const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  if (r < l || b < t) return;
  canvas.fillRect(QRect(l, t, r - l, 1), topColor);
  canvas.fillRect(QRect(l, t, 1, b - t), topColor);
  canvas.fillRect(QRect(r, t, 1, b - t + 1), bottomColor);
  canvas.fillRect(QRect(l, b, r - l + 1, 1), bottomColor);
  // Shrinks the caller's rectangle past this frame, so a second bevel nests inside the first.
  rect.adjust(1, 1, -1, -1);
}

// With bvNone the rectangle keeps its size, so an inner bevel then takes the outer edge.
void DrawBevel(QPainter& canvas, QRect& rect, TBevelCut kind, const QPalette& palette) {
  if (kind == bvNone) return;
  const QColor shadow = palette.color(QPalette::Dark);
  const QColor highlight = palette.color(QPalette::Light);
  if (kind == bvLowered) {
    Frame3D(canvas, rect, shadow, highlight);
  } else {
    Frame3D(canvas, rect, highlight, shadow);
  }
}

}  // namespace

// Steps the end back one pixel on each axis that changes, which suits horizontal, vertical and
// 45-degree lines. From (10, 31) to (10, 18) the last pixel drawn is (10, 19).
void DrawLineExcludingEnd(QPainter& canvas, QPoint from, QPoint to) {
  if (from == to) return;
  const QPoint last(to.x() - Sign(to.x() - from.x()), to.y() - Sign(to.y() - from.y()));
  canvas.drawLine(from, last);
}

TdsRuler::TdsRuler(QWidget* AOwner)
    : QWidget(AOwner), FPen(Qt::black, 1, Qt::SolidLine), FBrush(Qt::white, Qt::SolidPattern) {
  QFont small = font();
  small.setPointSize(6);
  setFont(small);
  // Without tracking, move events arrive only while a button is held, and the hint would not
  // follow a hovering pointer.
  setMouseTracking(true);
  resize(265, 33);
  // The ToolTip flag makes the label a window of its own, not clipped to the ruler, while the
  // parent still owns and deletes it.
  FHintWindow = new QLabel(this, Qt::ToolTip);
  FHintWindow->setObjectName("HintWindow");
  FHintWindow->setForegroundRole(QPalette::ToolTipText);
  FHintWindow->setBackgroundRole(QPalette::ToolTipBase);
  FHintWindow->setAutoFillBackground(true);
  FHintWindow->setMargin(2);
}

TdsRuler::~TdsRuler() = default;

void TdsRuler::SetBevelInner(TBevelCut value) { StoreAndRepaint(FBevelInner, value); }

void TdsRuler::SetBevelOuter(TBevelCut value) { StoreAndRepaint(FBevelOuter, value); }

void TdsRuler::SetPen(const QPen& value) { StoreAndRepaint(FPen, value); }

void TdsRuler::SetBrush(const QBrush& value) { StoreAndRepaint(FBrush, value); }

void TdsRuler::SetRulerAlignment(TdsRulerAlignment value) { StoreAndRepaint(FAlignment, value); }

// A start equal to the current end is ignored, so the range never becomes empty here. To go from
// 0..100 to 100..200, set the end first, or the new start is dropped.
void TdsRuler::SetRulerStart(int value) {
  if (value != FRulerEnd) StoreAndRepaint(FRulerStart, value);
}

void TdsRuler::SetRulerEnd(int value) {
  if (value != FRulerStart) StoreAndRepaint(FRulerEnd, value);
}

void TdsRuler::SetRulerStartMargin(int value) { StoreAndRepaint(FStartMargin, value); }

void TdsRuler::SetRulerEndMargin(int value) { StoreAndRepaint(FEndMargin, value); }

void TdsRuler::SetRulerType(TdsRulerType value) { StoreAndRepaint(FRulerType, value); }

void TdsRuler::SetDrawPositionHair(bool value) {
  if (value == FDrawPositionHair) return;
  FDrawPositionHair = value;
  update(HairRect(FHairPosition));
}

void TdsRuler::SetHairColor(const QColor& value) {
  if (value == FHairColor) return;
  FHairColor = value;
  if (FDrawPositionHair) update(HairRect(FHairPosition));
}

void TdsRuler::SetHairPosition(int value) {
  // While the hair is off the new position is not stored, so switching it on shows the earlier
  // one.
  if (!FDrawPositionHair || value == FHairPosition) return;
  // Only the pixels under the old and the new hair are painted again.
  update(HairRect(FHairPosition));
  FHairPosition = value;
  update(HairRect(FHairPosition));
}

void TdsRuler::SetOnDrawBackGround(TOnDrawBackground handler) {
  FOnDrawBackGround = std::move(handler);
  update();
}

// Here n is a distance from the start of the scale, not a ruler value. With a start margin of 10
// and 2 pixels per unit, n = 5 gives pixel 30.
int TdsRuler::UnitToPix(double n) const {
  return RoundToInt32((FStartMargin + n) * static_cast<double>(FPixPerUnit));
}

// Pixel n counts as n + 1 pixels: with a margin of 10 and 2 pixels per unit, pixel 29 gives 30 / 2
// - 10 = 5. The zero test prevents a division by zero when there is no scale.
double TdsRuler::PixToUnit(int n) const {
  if (FPixPerUnit == 0.0f) return 0.0;
  return (static_cast<double>(n) + 1.0) / static_cast<double>(FPixPerUnit) - FStartMargin;
}

int TdsRuler::PixToScreen(int pix) const {
  const QPoint screen = mapToGlobal(QPoint(pix, pix));
  return FRulerType == rtHoriz ? screen.x() : screen.y();
}

// Drops the zero before the decimal point: 0.25 becomes ".25" and -0.5 becomes "-.50" in a locale
// with those signs. The minus is taken off first so that the "0." test also matches negative
// values.
QString TdsRuler::FormatPositionHint(double value, const QLocale& locale) {
  QString text = QString::number(value, 'f', 2);
  const bool negative = text.startsWith('-');
  if (negative) text.remove(0, 1);
  if (text.startsWith("0.")) text.remove(0, 1);
  // A value that rounds to zero shows no sign.
  if (negative && text != ".00") text.prepend(locale.negativeSign());
  text.replace('.', locale.decimalPoint());
  return text;
}

void TdsRuler::NotifyMouseLeave() { emit OnMouseLeave(this); }

bool TdsRuler::VisualStyleActive() const {
  if (!qApp->styleSheet().isEmpty()) return true;
  const QString name = style()->name().toLower();
  return name == "windowsvista" || name == "macos";
}

void TdsRuler::ComputeScale() {
  FLength = FRulerEnd - FRulerStart;
  FTotalLength = FLength + FStartMargin + FEndMargin;
  FLongUnit = 0;
  FNumberOfUnits = 0;
  if (FTotalLength == 0) {
    // No scale to draw; PixToUnit and UnitToPix then give 0.
    FPixPerUnit = 0.0f;
    return;
  }
  const QFontMetrics metrics(font());
  const QString totalText = QString::number(FTotalLength);
  int gap;
  if (FRulerType == rtHoriz) {
    FPixPerUnit = static_cast<float>(static_cast<double>(width()) / FTotalLength);
    gap = 2 * metrics.horizontalAdvance(totalText);
  } else {
    FPixPerUnit = static_cast<float>(static_cast<double>(height()) / FTotalLength);
    gap = 2 * metrics.height();
  }
  // With no pixels per unit no long unit ever reaches the gap: the ruler then shows no ticks.
  if (!(FPixPerUnit > 0.0f)) return;
  // Tries 1, 2, 5, 10, 20, 50 and so on until long ticks stand at least two label sizes apart. At
  // 2.65 pixels per unit and a gap of 24, 5 units give 13 pixels and fail, while 10 give about
  // 26.5, so FLongUnit is 10. The long long decade lets the limit test run before anything
  // overflows an int.
  static constexpr int kSteps[] = {1, 2, 5};
  for (long long decade = 1; decade <= std::numeric_limits<int>::max(); decade *= 10) {
    for (int step : kSteps) {
      const long long candidate = step * decade;
      if (candidate > std::numeric_limits<int>::max()) return;
      if (RoundToInt32(static_cast<double>(candidate) * FPixPerUnit) >= gap) {
        FLongUnit = static_cast<int>(candidate);
        FNumberOfUnits = FLength / FLongUnit;
        return;
      }
    }
  }
}

// A handler replaces the default background entirely; otherwise the active style decides between a
// button face and a plain rectangle.
void TdsRuler::PaintBackground(QPainter& canvas) {
  if (FOnDrawBackGround) {
    FOnDrawBackGround(this, canvas);
    return;
  }
  if (VisualStyleActive()) {
    // The parent's background is already under this non-opaque widget; put a button face on it.
    QStyleOptionButton face;
    face.initFrom(this);
    face.rect = rect();
    face.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &face, &canvas, this);
    return;
  }
  canvas.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

void TdsRuler::PaintHorizontalTicks(QPainter& canvas) const {
  const TickLayout at = FAlignment == raRightDown
                            ? TickLayout{height() - 2, 18, 12, 5}
                            : TickLayout{2, height() - 20, -12, height() - 18};
  const QFontMetrics metrics(font());
  const QPen tickPen = canvas.pen();
  const QColor textColor = palette().color(QPalette::WindowText);
  for (int i = 0; i <= FNumberOfUnits; ++i) {
    const int offset = i * FLongUnit;
    const int B = UnitToPix(offset);
    // Ticks on the outermost two pixels at the near end or the last one at the far end are skipped
    // along with their labels.
    if (1 < B && B < width() - 1) {
      DrawLineExcludingEnd(canvas, QPoint(B, at.P), QPoint(B, at.R));
      const QString label = QString::number(FRulerStart + offset);
      canvas.setPen(textColor);
      canvas.drawText(B - metrics.horizontalAdvance(label) / 2, at.S + metrics.ascent(), label);
      canvas.setPen(tickPen);
    }
    // A long tick exactly on the end of the range gets no half tick after it.
    if (offset < FLength) {
      const int C = UnitToPix(offset + FLongUnit / 2.0);
      DrawLineExcludingEnd(canvas, QPoint(C, at.P), QPoint(C, at.P - at.Q));
    }
  }
}

void TdsRuler::PaintVerticalTicks(QPainter& canvas) const {
  const TickLayout at =
      FAlignment == raRightDown ? TickLayout{width() - 2, 18, 12, 4} : TickLayout{2, 18, -12, 20};
  const QFontMetrics metrics(font());
  const QPen tickPen = canvas.pen();
  const QColor textColor = palette().color(QPalette::WindowText);
  // The scale counts up from the bottom end, so the top shows the highest value; the ticks stand
  // at whole long units from RulerStart, whether or not the length is a multiple of the unit.
  for (int i = 0; i <= FNumberOfUnits; ++i) {
    const int offset = i * FLongUnit;
    // At 2 pixels per unit, length 100 and no margins, offset 10 lands on pixel 180 and offset 100
    // on pixel 0. The start margin therefore lies at the top, beside the highest value.
    const int B = UnitToPix(FLength - offset);
    if (1 < B && B < height() - 1) {
      DrawLineExcludingEnd(canvas, QPoint(at.P, B), QPoint(at.R, B));
      const QString label = QString::number(static_cast<long long>(FRulerStart) + offset);
      canvas.setPen(textColor);
      canvas.drawText(at.S, B - metrics.height() / 2 + metrics.ascent(), label);
      canvas.setPen(tickPen);
    }
    if (offset < FLength) {
      const int C = UnitToPix(FLength - offset - FLongUnit / 2.0);
      DrawLineExcludingEnd(canvas, QPoint(at.P, C), QPoint(at.P - at.Q, C));
    }
  }
}

void TdsRuler::PaintBevels(QPainter& canvas) const {
  QRect frame = rect();
  DrawBevel(canvas, frame, FBevelOuter, palette());
  DrawBevel(canvas, frame, FBevelInner, palette());
}

void TdsRuler::DrawHair(QPainter& canvas) const {
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing, false);
  // Inverts the hair colour and XORs it with what lies beneath, so the hair has its own colour on
  // white and a black hair stays visible over dark ticks. The save and restore keep this mode away
  // from the frame drawn later.
  canvas.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  canvas.setPen(QPen(FHairColor, 1));
  if (FRulerType == rtHoriz) {
    DrawLineExcludingEnd(canvas, QPoint(FHairPosition, 2), QPoint(FHairPosition, height() - 2));
  } else {
    DrawLineExcludingEnd(canvas, QPoint(2, FHairPosition), QPoint(width() - 2, FHairPosition));
  }
  canvas.restore();
}

QRect TdsRuler::HairRect(int position) const {
  return FRulerType == rtHoriz ? QRect(position, 0, 1, height()) : QRect(0, position, width(), 1);
}

void TdsRuler::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  canvas.setPen(FPen);
  canvas.setBrush(FBrush);
  canvas.setFont(font());
  PaintBackground(canvas);
  ComputeScale();
  canvas.setBrush(Qt::NoBrush);
  // Sets the pen afresh because a background handler may have changed the canvas.
  canvas.setPen(QPen(FPen.color(), FPen.widthF(), FPen.style()));
  if (FLongUnit > 0) {
    if (FRulerType == rtHoriz) {
      PaintHorizontalTicks(canvas);
    } else {
      PaintVerticalTicks(canvas);
    }
  }
  if (FDrawPositionHair) DrawHair(canvas);
  // The frame and bevels come last so that they cover whatever the ticks or a handler painted at
  // the edge.
  if (!VisualStyleActive()) {
    canvas.setPen(FPen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRect(0, 0, width() - 1, height() - 1));
    PaintBevels(canvas);
  }
}

void TdsRuler::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit OnMouseMove(event->modifiers(), at.x(), at.y());
  if (!FShowPositionHint) return;
  const double value = PixToUnit(FRulerType == rtHoriz ? at.x() : at.y());
  FHintWindow->setMaximumWidth(300);
  FHintWindow->setText(FormatPositionHint(value));
  FHintWindow->adjustSize();
  // Keeps the hint 15 pixels to the right of the pointer.
  FHintWindow->move(event->globalPosition().toPoint() + QPoint(15, 0));
  FHintWindow->show();
}

void TdsRuler::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FPressed = true;
  QWidget::mousePressEvent(event);
}

void TdsRuler::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press and a left release inside the ruler. Releasing another button in
  // between clears FPressed and cancels it.
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  FPressed = false;
  QWidget::mouseReleaseEvent(event);
  if (click) emit OnClick();
}

void TdsRuler::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  FHintWindow->hide();
  NotifyMouseLeave();
}

void TdsRuler::changeEvent(QEvent* event) {
  // Label size sets the tick gap, so a new font can change the long unit; the repaint recomputes
  // it.
  if (event->type() == QEvent::FontChange) update();
  QWidget::changeEvent(event);
}

}  // namespace lumacut
