/*
 * Takes settings lines apart and keeps their text in a two-column Qt grid that a view can edit.
 * SettingValueOf cuts out the value as text for a cell, while ReadListedSetting reads number and
 * value strictly as numbers. In the grid, row 0 is the header and at least one row remains, which
 * the limits on the fixed rows rely on. Program code writes through SetCell, which ignores the
 * fixed area; the view writes through setData, which refuses fixed cells and otherwise ends in
 * SetCell, where the change is announced.
 */
#include "settings/settings_table.h"

#include <QFont>
#include <charconv>
#include <cmath>
#include <string>

namespace lumacut {

QString SettingValueOf(const QString& line) {
  // Positions counted from 1, as the rule is stated: the characters a + 1 to e.
  const qsizetype a = line.indexOf(QLatin1Char('=')) + 1;
  // Searched from the start of the line, so a blank before the "=" gives an empty value. In "$0=10
  // (x)" a is 3 and the blank has index 5, which counted from 1 is the place of the last character
  // before it: mid(3, 2) gives "10".
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  const qsizetype e = blank < 0 ? line.size() : blank;
  if (e <= a) return QString();
  return line.mid(a, e - a);
}

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number at `at` of a listing line, after blanks: digits with an optional sign, as the
// controller writes them. Moves `at` past it.
std::optional<long> TakeWhole(std::string_view line, std::size_t& at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  const bool negative = at < line.size() && line[at] == '-';
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) ++at;
  long value = 0;
  const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
  // from_chars accepts a minus of its own, so "--5" would pass as 5 without the second test. The
  // error is tested first because line[at] is sure to exist only once something has been parsed.
  if (error != std::errc() || line[at] == '-') return std::nullopt;
  at = static_cast<std::size_t>(end - line.data());
  return negative ? -value : value;
}

// The value at `at`, after blanks: a decimal or hexadecimal number with an optional sign, or an
// infinity or NaN. Moves `at` past it.
std::optional<double> TakeValue(std::string_view line, std::size_t& at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  const bool negative = at < line.size() && line[at] == '-';
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) ++at;
  if (at < line.size() && line[at] == '-') return std::nullopt;
  const char* begin = line.data() + at;
  const char* const end = line.data() + line.size();
  double value = 0;
  std::from_chars_result read{};
  const bool hex = end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
  // from_chars knows no "0x", so it is skipped by hand: "0x1A" gives 26. With no hex digit behind
  // it, the decimal read below takes the "0" and stops at the x.
  if (hex) read = std::from_chars(begin + 2, end, value, std::chars_format::hex);
  if (!hex || read.ec != std::errc()) read = std::from_chars(begin, end, value);
  if (read.ec != std::errc()) return std::nullopt;
  at = static_cast<std::size_t>(read.ptr - line.data());
  return negative ? -value : value;
}

}  // namespace

std::optional<ListedSetting> ReadListedSetting(std::string_view line) {
  if (line.empty() || line.front() != '$') return std::nullopt;
  std::size_t at = 1;
  const std::optional<long> number = TakeWhole(line, at);
  if (!number || at >= line.size() || line[at] != '=') return std::nullopt;
  ++at;
  const std::optional<double> value = TakeValue(line, at);
  // isfinite refuses the infinity or NaN that TakeValue lets through.
  if (!value || *number < 0 || *number > 255 || !std::isfinite(*value)) return std::nullopt;
  return ListedSetting{static_cast<int>(*number), *value,
                       line.find('(', at) != std::string_view::npos};
}

SettingsTable::SettingsTable(QObject* parent) : QAbstractTableModel(parent), rows_(2) {}

void SettingsTable::SetRowCount(int rows) {
  rows = std::max(rows, 1);
  if (rows == RowCount()) return;
  beginResetModel();
  rows_.resize(static_cast<std::size_t>(rows));
  // Growing again does not bring the fixed row back: 2 rows cut to 1 leave none fixed until
  // SetFixed is called.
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
  // The upper bound cannot fall below 0, as std::clamp requires, because SetRowCount keeps one
  // row.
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
  // The "=" is part of the name, or "$13" would also match "$130=". The first matching row wins.
  const QString name = QStringLiteral("$%1=").arg(number);
  for (int row = table.FixedRows(); row < table.RowCount(); ++row)
    if (table.Cell(0, row).startsWith(name)) return table.Cell(1, row).trimmed();
  return {};
}

}  // namespace lumacut
