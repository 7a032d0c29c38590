#pragma once
// The controller's "$" settings as the operator edits them: a two-column grid of text cells whose
// first row is the header. The window's grid shows this model; the settings exchange and the
// .grb file read and write it.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace lumacut {

// The value part of a settings line: after the first "=", up to the first blank.
// "$0=10" gives "10", "$0=10 (step pulse, usec)" gives "10", a line with neither "=" nor a
// blank gives the whole line.
QString SettingValueOf(const QString& line);

// A setting as a "$$" listing's line gives it: "$110=500.000", or "$110=500.000 (x max rate,
// mm/min)" where GRBL 0.9 describes it. Blanks may stand before the number and before the value,
// the value may have a sign, a fraction and an exponent, and it ends where its number ends; the
// point is "." whatever the locale.
struct ListedSetting {
  int number = 0;
  double value = 0;
  bool described = false;  // a "(" follows the value
};
// Nothing for a line that is no setting of number 0 to 255 with a finite value.
std::optional<ListedSetting> ReadListedSetting(std::string_view line);

class SettingsTable;
// The value the table shows for "$<number>"; the empty text when no row holds it.
QString SettingValue(const SettingsTable& table, int number);

class SettingsTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 2;

  explicit SettingsTable(QObject* parent = nullptr);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Keeps the cells of the rows that stay; new rows are empty. At least one row stays, and a
  // grid cut to fewer rows than its fixed rows keeps only what fits (as a string grid does).
  void SetRowCount(int rows);
  QString Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);
  int FixedRows() const { return fixed_rows_; }
  int FixedColumns() const { return fixed_columns_; }
  void SetFixed(int columns, int rows);

  // The grid as the view sees it: fixed cells are not editable, the header row is bold.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<std::array<QString, kColumns>> rows_;
  int fixed_rows_ = 1;
  int fixed_columns_ = 0;
};

}  // namespace lumacut
