#pragma once
// "Material Test": the power and speed grid a user burns to find the settings for a new material.
// The dialog asks for its rows of speeds, its columns of powers, the side of a square and whether
// the squares are filled or burnt round their outline; the window makes the grid its job.

#include <QDialog>

#include "plan/material_test.h"

class QComboBox;
class QFormLayout;

namespace lumacut {

class JvSpinEdit;

class MaterialTestDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MaterialTestDialog(QWidget* parent = nullptr);

  // The grid as the boxes give it; the travel and the labels' speeds are left to the caller.
  MaterialTestOptions Options() const;

 private:
  // A number box with its label on the next row of the form, named for the tests.
  JvSpinEdit* AddBox(const char* name, const QString& label, double low, double high, double step,
                     int decimals, double value);
  // When either box passes the other, the other follows: the lowest value never lies above the
  // highest.
  void KeepInOrder(JvSpinEdit* low, JvSpinEdit* high);

  QFormLayout* form_ = nullptr;
  JvSpinEdit* speed_min_ = nullptr;
  JvSpinEdit* speed_max_ = nullptr;
  JvSpinEdit* speed_steps_ = nullptr;
  JvSpinEdit* power_min_ = nullptr;
  JvSpinEdit* power_max_ = nullptr;
  JvSpinEdit* power_steps_ = nullptr;
  JvSpinEdit* square_ = nullptr;
  QComboBox* mode_ = nullptr;
};

}  // namespace lumacut
