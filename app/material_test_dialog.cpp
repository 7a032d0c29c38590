/*
 * Asks for the ranges of speed and power, the numbers of rows and columns, and the size and kind
 * of the squares of a material test. The constructor fills the boxes from a default
 * MaterialTestOptions and links the two pairs of limits. OK and Cancel only close the dialog with
 * their result; Options reads the boxes into a new value, so a caller asks for it once the dialog
 * is accepted.
 */
#include "app/material_test_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/jv_spin_edit.h"

namespace lumacut {

namespace {

constexpr double kMaxSpeed = 1500;  // as "Program Speed"

}  // namespace

MaterialTestDialog::MaterialTestDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MaterialTestDialog"));
  setWindowTitle(QStringLiteral("Material Test"));
  auto* layout = new QVBoxLayout(this);
  form_ = new QFormLayout;
  layout->addLayout(form_);
  const MaterialTestOptions defaults;
  const double steps = kMaxMaterialTestSteps;
  speed_min_ = AddBox("TestSpeedMinValue", QStringLiteral("Lowest speed (bottom row)"), 1,
                      kMaxSpeed, 10, 0, defaults.min_feed_rate);
  speed_max_ = AddBox("TestSpeedMaxValue", QStringLiteral("Highest speed (top row)"), 1, kMaxSpeed,
                      10, 0, defaults.max_feed_rate);
  speed_steps_ = AddBox("TestSpeedStepsValue", QStringLiteral("Rows of speeds"), 1, steps, 1, 0,
                        defaults.speed_steps);
  power_min_ = AddBox("TestPowerMinValue", QStringLiteral("Lowest power % (left column)"), 0, 100,
                      1, 1, defaults.min_power_percent);
  power_max_ = AddBox("TestPowerMaxValue", QStringLiteral("Highest power % (right column)"), 0, 100,
                      1, 1, defaults.max_power_percent);
  power_steps_ = AddBox("TestPowerStepsValue", QStringLiteral("Columns of powers"), 1, steps, 1, 0,
                        defaults.power_steps);
  square_ = AddBox("TestSizeValue", QStringLiteral("Square size (mm)"), kMinMaterialTestSquareMm,
                   kMaxMaterialTestSquareMm, 1, 1, defaults.square_mm);
  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("TestModeBox"));
  mode_->addItems({QStringLiteral("Line"), QStringLiteral("Fill")});
  // Index 0 is Line and 1 is Fill, as Options reads them; a default of any other mode would show
  // as Fill.
  mode_->setCurrentIndex(defaults.square_mode == LayerMode::kLine ? 0 : 1);
  form_->addRow(QStringLiteral("Squares"), mode_);
  // Linked only after both boxes of a pair have their values, so the defaults go in without one
  // box moving the other.
  KeepInOrder(speed_min_, speed_max_);
  KeepInOrder(power_min_, power_max_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("TestButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

JvSpinEdit* MaterialTestDialog::AddBox(const char* name, const QString& label, double low,
                                       double high, double step, int decimals, double value) {
  auto* box = new JvSpinEdit(this);
  box->setObjectName(QString::fromLatin1(name));
  box->Setup(low, high, step, decimals, value);
  form_->addRow(label, box);
  return box;
}

// When one limit passes the other, the other is pulled along: raising the lowest speed to 600 with
// the highest at 500 sets both to 600. Both boxes of a pair need the same range and decimals, or
// the copied value could be cropped and the order lost.
void MaterialTestDialog::KeepInOrder(JvSpinEdit* low, JvSpinEdit* high) {
  auto follow = [](JvSpinEdit* moved, JvSpinEdit* other, bool moved_is_low) {
    if (moved_is_low ? moved->Value() <= other->Value() : moved->Value() >= other->Value()) return;
    // Keeps the pulled box from emitting valueChanged, so its own handler does not run in turn.
    const QSignalBlocker quiet(other);
    other->SetValue(moved->Value());
  };
  connect(low, &QDoubleSpinBox::valueChanged, this, [=] { follow(low, high, true); });
  connect(high, &QDoubleSpinBox::valueChanged, this, [=] { follow(high, low, false); });
}

MaterialTestOptions MaterialTestDialog::Options() const {
  MaterialTestOptions options;
  // The box has 0 decimals, so its value is whole and the cast cuts nothing off.
  options.min_feed_rate = static_cast<int>(speed_min_->Value());
  options.max_feed_rate = static_cast<int>(speed_max_->Value());
  options.speed_steps = static_cast<int>(speed_steps_->Value());
  options.min_power_percent = power_min_->Value();
  options.max_power_percent = power_max_->Value();
  options.power_steps = static_cast<int>(power_steps_->Value());
  options.square_mm = square_->Value();
  options.square_mode = mode_->currentIndex() == 0 ? LayerMode::kLine : LayerMode::kFill;
  return options;
}

}  // namespace lumacut
