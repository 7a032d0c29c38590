#pragma once
// The "Layers" list of a drawing job as a table: one row a layer, with its colour swatch and
// name, mode, speed, power, passes, air assist, fill interval and angle. Rows may move up and
// down; every change is told by Edited, and ApplyTo puts the rows' order and settings on the
// job's layers.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

#include "plan/layers.h"

namespace lumacut {

class LayersTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    kName,
    kMode,
    kSpeed,
    kPower,
    kPasses,
    kAir,
    kInterval,
    kAngle,
    kColumns,
  };

  // The rows of the job's layers, in their order; none for a job without layers.
  void Show(const std::vector<Layer>& layers);
  // The layers in the rows' order with the rows' settings.
  void ApplyTo(std::vector<Layer>& layers) const;
  // Moves a row one place up (-1) or down (+1); false when it cannot go further.
  bool MoveRow(int row, int by);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The modes as the list shows them, in the order of LayerMode.
  static QStringList ModeNames();

 signals:
  void Edited();

 private:
  struct Row {
    std::size_t layer;  // which of the job's layers, as last shown
    QString name;
    std::uint32_t colour;
    LayerSettings settings;
  };
  std::vector<Row> rows_;
};

// Picks a layer's mode from a drop-down list.
class LayerModeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

}  // namespace lumacut
