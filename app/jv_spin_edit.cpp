#include "app/jv_spin_edit.h"

#include <QLineEdit>
#include <QLocale>

namespace lumacut {

JvSpinEdit::JvSpinEdit(QWidget* parent) : QDoubleSpinBox(parent) {
  // The cropped value must show as soon as the edit ends, even when the value itself did not
  // change (typing 150 into a box already at its maximum of 100).
  connect(this, &QAbstractSpinBox::editingFinished, this, [this] { setValue(value()); });
}

void JvSpinEdit::Setup(double minValue, double maxValue, double increment, int decimals,
                       double value) {
  setDecimals(decimals);
  setRange(minValue, maxValue);
  setSingleStep(increment);
  setValue(value);
}

void JvSpinEdit::SetNoLimits() { setRange(-kNoLimit, kNoLimit); }

namespace {

// Splits a number text into its parts; false when the text cannot become a number.
bool ParseNumberShape(const QString& text, QChar decimalPoint, bool& hasDigit, int& decimals) {
  hasDigit = false;
  decimals = 0;
  bool afterPoint = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (i == 0 && (c == '-' || c == '+')) continue;
    if (c.isDigit()) {
      hasDigit = true;
      if (afterPoint) ++decimals;
    } else if (c == decimalPoint && !afterPoint) {
      afterPoint = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

QValidator::State JvSpinEdit::validate(QString& input, int&) const {
  const QString text = input.trimmed();
  bool hasDigit = false;
  int typedDecimals = 0;
  const QChar point = locale().decimalPoint().front();
  if (!ParseNumberShape(text, point, hasDigit, typedDecimals)) return QValidator::Invalid;
  if (typedDecimals > decimals()) return QValidator::Invalid;
  if (decimals() == 0 && text.contains(point)) return QValidator::Invalid;
  return hasDigit ? QValidator::Acceptable : QValidator::Intermediate;
}

double JvSpinEdit::valueFromText(const QString& text) const {
  bool ok = false;
  QString number = text.trimmed();
  if (number.startsWith('+')) number.remove(0, 1);
  const double parsed = locale().toDouble(number, &ok);
  // setValue crops the result to the limits.
  return ok ? parsed : value();
}

}  // namespace lumacut
