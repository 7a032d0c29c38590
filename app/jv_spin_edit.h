#pragma once
// JvSpinEdit: a numeric box with up and down buttons whose value is a double. A typed value
// beyond the limits is accepted while typing and cropped to the nearer limit when the edit ends
// (Enter, focus leaving, or a step); integer boxes are boxes with 0 decimals.

#include <QDoubleSpinBox>

namespace lumacut {

class JvSpinEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit JvSpinEdit(QWidget* parent = nullptr);

  // The limits of a box that takes any value (negative ones included).
  static constexpr double kNoLimit = 1e15;

  // Sets everything a box of the window needs in one call.
  void Setup(double minValue, double maxValue, double increment, int decimals, double value);
  // Lets the box take any value.
  void SetNoLimits();

  double Value() const { return value(); }
  void SetValue(double v) { setValue(v); }
  double MinValue() const { return minimum(); }
  double MaxValue() const { return maximum(); }
  void SetLimits(double minValue, double maxValue) { setRange(minValue, maxValue); }
  double Increment() const { return singleStep(); }
  void SetIncrement(double step) { setSingleStep(step); }
  int Decimals() const { return decimals(); }
  void SetDecimals(int count) { setDecimals(count); }

  // Accepts every number of at most decimals() decimals, in range or not.
  QValidator::State validate(QString& input, int& pos) const override;
  double valueFromText(const QString& text) const override;

  // The change signal is QDoubleSpinBox::valueChanged(double).
};

}  // namespace lumacut
