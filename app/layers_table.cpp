/*
 * Keeps an editable copy of a drawing job's layers and lets a view show, change and reorder it.
 * Show fills the copy, setData and MoveRow change it and emit Edited, and nothing reaches the job
 * until ApplyTo is called with its layers. LayerModeDelegate gives the mode column a drop-down
 * list and passes the choice as text through the same setData.
 */
#include "app/layers_table.h"

#include <QColor>
#include <QComboBox>
#include <algorithm>
#include <cmath>

#include "base/job_environment.h"

namespace lumacut {

namespace {

// The limits of the window's own "Program Speed" and "Laser Power (%)" boxes.
constexpr int kMaxLayerSpeed = 1500;
constexpr double kMaxLayerPowerPercent = 100.0;

}  // namespace

// The index of a name is its LayerMode value, relied on in both directions: data turns the mode
// into a name, and setData finds the name and casts its index back.
QStringList LayersTable::ModeNames() { return {tr("Line"), tr("Fill"), tr("Off")}; }

void LayersTable::Show(const std::vector<Layer>& layers) {
  beginResetModel();
  rows_.clear();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    rows_.push_back(
        {i, QString::fromStdString(layers[i].name), layers[i].colour, layers[i].settings});
  }
  endResetModel();
}

// Each row remembers its layer's place as last shown, so `layers` must still be in that order.
// With A, B, C shown and the first two swapped, the rows hold 1, 0, 2 and the result is B, A, C;
// Show must run before a second call, which would otherwise swap them back.
void LayersTable::ApplyTo(std::vector<Layer>& layers) const {
  // Rows shown for another job (one opened meanwhile) are left out.
  if (rows_.size() != layers.size()) return;
  std::vector<Layer> ordered;
  ordered.reserve(layers.size());
  for (const Row& row : rows_) {
    if (row.layer >= layers.size()) return;
    ordered.push_back(layers[row.layer]);
    // Only the settings come from the row; the rest of the layer is copied from the job.
    ordered.back().settings = row.settings;
  }
  layers = std::move(ordered);
}

bool LayersTable::MoveRow(int row, int by) {
  const int to = row + by;
  if (row < 0 || to < 0 || row >= rowCount() || to >= rowCount() || by == 0) return false;
  std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(to)]);
  // Only the contents of the two rows are exchanged, so a view's selection stays at the old
  // position.
  emit dataChanged(index(std::min(row, to), 0), index(std::max(row, to), kColumns - 1));
  emit Edited();
  return true;
}

int LayersTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LayersTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant LayersTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const LayerSettings& s = row.settings;
  if (role == Qt::DecorationRole && index.column() == kName) {
    return QColor(static_cast<QRgb>(row.colour | 0xFF000000u));
  }
  if (role == Qt::CheckStateRole && index.column() == kAir) {
    return s.air_assist ? Qt::Checked : Qt::Unchecked;
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case kName:
      return row.name;
    case kMode:
      return ModeNames().value(static_cast<int>(s.mode));
    case kSpeed:
      return s.speeds.feed_rate;
    case kPower:
      // The S value counts tenths of a percent: 55 shows as 5.5.
      return s.speeds.laser_power_s / 10.0;
    case kPasses:
      return s.passes;
    // The check state alone shows this column; a text would stand beside the box.
    case kAir:
      return {};
    case kInterval:
      return s.fill.interval_mm;
    case kAngle:
      return s.fill.angle_deg;
  }
  return {};
}

QVariant LayersTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const kHeaders[kColumns] = {"Layer",  "Mode", "Speed",         "Power (%)",
                                                 "Passes", "Air",  "Interval (mm)", "Angle"};
  return section >= 0 && section < kColumns ? tr(kHeaders[section]) : QVariant();
}

Qt::ItemFlags LayersTable::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kAir) return flags | Qt::ItemIsUserCheckable;
  if (index.column() != kName) flags |= Qt::ItemIsEditable;
  return flags;
}

bool LayersTable::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount()) return false;
  LayerSettings& s = rows_[static_cast<std::size_t>(index.row())].settings;
  const LayerSettings before = s;
  bool number = false;
  const double x = value.toDouble(&number);
  if (index.column() == kAir) {
    if (role != Qt::CheckStateRole) return false;
    s.air_assist = value.toInt() == Qt::Checked;
  } else if (role != Qt::EditRole) {
    return false;
  } else if (index.column() == kMode) {
    const int mode = ModeNames().indexOf(value.toString());
    if (mode < 0) return false;
    s.mode = static_cast<LayerMode>(mode);
  } else if (!number || !std::isfinite(x)) {
    // NaN has to be turned away here, since std::clamp would let it through.
    return false;
  } else {
    switch (index.column()) {
      case kSpeed:
        // Clamped before rounding, so a huge number cannot overflow: 2000 becomes 1500.
        s.speeds.feed_rate = RoundToInt32(std::clamp(x, 0.0, double{kMaxLayerSpeed}));
        break;
      case kPower:
        s.speeds.laser_power_s = LaserPowerValue(std::clamp(x, 0.0, kMaxLayerPowerPercent));
        break;
      case kPasses:
        s.passes = RoundToInt32(std::clamp(x, double{kMinLayerPasses}, double{kMaxLayerPasses}));
        break;
      case kInterval:
        s.fill.interval_mm = std::clamp(x, kMinHatchIntervalMm, kMaxHatchIntervalMm);
        break;
      case kAngle:
        s.fill.angle_deg = std::clamp(x, -360.0, 360.0);
        break;
      // The name column ends here when given a number.
      default:
        return false;
    }
  }
  // A value clamped back to the one already there, such as 1600 typed over 1500, counts as
  // accepted but signals nothing.
  if (s == before) return true;
  emit dataChanged(index, index);
  emit Edited();
  return true;
}

QWidget* LayerModeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
  auto* box = new QComboBox(parent);
  box->addItems(LayersTable::ModeNames());
  return box;
}

void LayerModeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The cast holds because createEditor makes nothing but a QComboBox.
  static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
}

void LayerModeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

}  // namespace lumacut
