#pragma once
// TdsRuler: a linear scale beside the machine view. It draws labelled long ticks one long unit
// apart with a short tick half-way between them, picks the long unit itself so that the labels do
// not crowd, and can show the value under the pointer in a tool-tip and an inverting marker line
// (the hair).

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QPen>
#include <QWidget>
#include <functional>

class QLabel;
class QPainter;

namespace lumacut {

enum TdsRulerType { rtHoriz = 0, rtVert = 1 };
// The side on which the ticks stand: left or top, right or bottom.
enum TdsRulerAlignment { raLeftUp = 0, raRightDown = 1 };
// Kinds of the one-pixel bevels drawn when no visual style is active.
enum TBevelCut { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };

class TdsRuler;
// Paints the background in place of the ruler's own; ACanvas is already set up with the ruler's
// pen, brush and font.
using TOnDrawBackground = std::function<void(TdsRuler* Sender, QPainter& ACanvas)>;

class TdsRuler : public QWidget {
  Q_OBJECT
 public:
  explicit TdsRuler(QWidget* AOwner = nullptr);
  ~TdsRuler() override;

  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut value);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut value);
  const QPen& Pen() const { return FPen; }
  void SetPen(const QPen& value);
  const QBrush& Brush() const { return FBrush; }
  void SetBrush(const QBrush& value);
  TdsRulerAlignment RulerAlignment() const { return FAlignment; }
  void SetRulerAlignment(TdsRulerAlignment value);
  int RulerStart() const { return FRulerStart; }
  // Ignored when the value equals the current RulerEnd (the scale would have no length).
  void SetRulerStart(int value);
  int RulerEnd() const { return FRulerEnd; }
  // Ignored when the value equals the current RulerStart.
  void SetRulerEnd(int value);
  int RulerStartMargin() const { return FStartMargin; }
  void SetRulerStartMargin(int value);
  int RulerEndMargin() const { return FEndMargin; }
  void SetRulerEndMargin(int value);
  TdsRulerType RulerType() const { return FRulerType; }
  void SetRulerType(TdsRulerType value);
  bool ShowPositionHint() const { return FShowPositionHint; }
  void SetShowPositionHint(bool value) { FShowPositionHint = value; }
  bool DrawPositionHair() const { return FDrawPositionHair; }
  void SetDrawPositionHair(bool value);
  QColor HairColor() const { return FHairColor; }
  // Repaints only while the hair is shown.
  void SetHairColor(const QColor& value);
  int HairPosition() const { return FHairPosition; }
  // Moves the hair; nothing happens (the value is not even stored) while the hair is off.
  void SetHairPosition(int value);
  void SetOnDrawBackGround(TOnDrawBackground handler);

  // Computed at every paint; 0 until the first paint.
  int LongUnit() const { return FLongUnit; }
  float PixPerUnit() const { return FPixPerUnit; }
  int Length() const { return FLength; }
  int TotalLength() const { return FTotalLength; }
  int NumberOfUnits() const { return FNumberOfUnits; }

  // Pixel offset from the left or top edge of scale value n counted from the start.
  int UnitToPix(double n) const;
  // Scale value (counted from the start) of pixel n; 0 before the first paint.
  double PixToUnit(int n) const;
  // Screen X (horizontal ruler) or Y (vertical ruler) of the client pixel pix.
  int PixToScreen(int pix) const;

  // Draws the hair at the current position with the inverting pen, so drawing it twice restores
  // the pixels. The ruler's own painting uses it; it is public for painting onto other surfaces.
  void DrawHair(QPainter& canvas) const;

  // The tool-tip text of a scale value: two decimals, no digit before the separator below 1.
  static QString FormatPositionHint(double value, const QLocale& locale = QLocale());

  // The tool-tip window of the position hint; it lives as long as the ruler.
  QLabel* HintWindow() const { return FHintWindow; }

  // Raises OnMouseLeave with this ruler as sender.
  virtual void NotifyMouseLeave();

 signals:
  void OnClick();
  void OnMouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseLeave(lumacut::TdsRuler* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  template <typename T>
  void StoreAndRepaint(T& field, const T& value) {
    if (field == value) return;
    field = value;
    update();
  }
  // True when the ruler should look like the rest of a styled window (a style sheet such as
  // "Carbon" or a themed native style) instead of its classic white face with bevels.
  bool VisualStyleActive() const;
  void ComputeScale();
  void PaintBackground(QPainter& canvas);
  void PaintHorizontalTicks(QPainter& canvas) const;
  void PaintVerticalTicks(QPainter& canvas) const;
  void PaintBevels(QPainter& canvas) const;
  // The pixels the hair covers, for repainting only them when it moves.
  QRect HairRect(int position) const;

  QPen FPen;
  QBrush FBrush;
  TBevelCut FBevelInner = bvLowered;
  TBevelCut FBevelOuter = bvNone;
  int FRulerStart = 0;
  int FRulerEnd = 100;
  int FStartMargin = 0;
  int FEndMargin = 0;
  TdsRulerAlignment FAlignment = raRightDown;
  TdsRulerType FRulerType = rtHoriz;
  int FLength = 0;
  int FTotalLength = 0;
  int FLongUnit = 0;
  float FPixPerUnit = 0.0f;
  int FNumberOfUnits = 0;
  bool FShowPositionHint = false;
  bool FDrawPositionHair = false;
  int FHairPosition = -100;
  QColor FHairColor = Qt::red;
  TOnDrawBackground FOnDrawBackGround;
  QLabel* FHintWindow = nullptr;
  bool FPressed = false;
};

// Draws the line from `from` towards `to` leaving out the end pixel, the way the classic line
// drawing of the desktop does; QPainter draws both end pixels of an aliased line.
void DrawLineExcludingEnd(QPainter& canvas, QPoint from, QPoint to);

}  // namespace lumacut
