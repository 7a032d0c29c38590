/*
 * Holds the settings grid as rows of two text cells and serves them through Qt's table-model
 * interface. An edit from a view enters by setData, which asks flags whether the cell may change
 * and then goes through SetCell, so both routes send dataChanged. Changes of size or of the fixed
 * cells reset the model instead, and they keep fixed_rows_ below the row count.
 */
#include "settings/settings_table.h"

#include <QFont>

namespace lumacut {

QString SettingValueOf(const QString& line) {
  // Positions counted from 1, as the rule is stated: the characters a + 1 to e.
  const qsizetype a = line.indexOf(QLatin1Char('=')) + 1;
  // The search starts at the front of the line, so a blank before the "=" gives an empty value: in
  // "$0 = 10" e is 2 and a is 4.
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  const qsizetype e = blank < 0 ? line.size() : blank;
  if (e <= a) return QString();
  return line.mid(a, e - a);
}

SettingsTable::SettingsTable(QObject* parent) : QAbstractTableModel(parent), rows_(2) {}

void SettingsTable::SetRowCount(int rows) {
  rows = std::max(rows, 1);
  if (rows == RowCount()) return;
  beginResetModel();
  rows_.resize(static_cast<std::size_t>(rows));
  // Cutting 5 rows with 3 fixed down to 2 leaves 1 fixed row, so the last row stays editable.
  if (fixed_rows_ >= rows) fixed_rows_ = rows - 1;
  endResetModel();
}

QString SettingsTable::Cell(int column, int row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return QString();
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void SettingsTable::SetCell(int column, int row, const QString& text) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell);
}

void SettingsTable::SetFixed(int columns, int rows) {
  beginResetModel();
  fixed_columns_ = std::clamp(columns, 0, kColumns - 1);
  fixed_rows_ = std::clamp(rows, 0, RowCount() - 1);
  endResetModel();
}

int SettingsTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int SettingsTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SettingsTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return Cell(index.column(), index.row());
  if (role == Qt::FontRole && index.row() == 0) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  return {};
}

bool SettingsTable::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) {
    return false;
  }
  SetCell(index.column(), index.row(), value.toString());
  return true;
}

Qt::ItemFlags SettingsTable::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.row() >= fixed_rows_ && index.column() >= fixed_columns_) flags |= Qt::ItemIsEditable;
  return flags;
}

QString SettingValue(const SettingsTable& table, int number) {
  // The "=" belongs to the search text; without it, number 1 would also match "$10=" and "$100=".
  const QString name = QStringLiteral("$%1=").arg(number);
  // The search starts below the fixed rows, and the first match wins.
  for (int row = table.FixedRows(); row < table.RowCount(); ++row)
    if (table.Cell(0, row).startsWith(name)) return table.Cell(1, row).trimmed();
  return {};
}

}  // namespace lumacut
