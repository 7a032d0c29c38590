#pragma once
// The .grb settings file: one line per row of the settings grid, each cell between double
// quotes, joined by a comma, every line ending in CR LF, in the system's 8-bit code page.

#include <QString>
#include <QStringList>

#include "settings/settings_table.h"

namespace lumacut {

// Splits one line as comma text: items separated by commas; an item that begins with a double
// quote runs to the closing quote and may hold commas and blanks ("" inside stands for one
// quote); outside quotes a blank or control character also ends an item; a comma at the very
// end adds an empty item.
QStringList SplitCommaText(const QString& line);

// The bytes of the file for the table's rows, row 0 first. Cells are written as they stand.
QByteArray GrbFileBytes(const SettingsTable& table);
bool SaveSettingsFile(const SettingsTable& table, const QString& path, QString& error);

// Fills the table from a file: the table is cut to 2 rows first, then gets one row per line of
// the file with the first two comma-text items ("0" for a missing one). A byte-order mark selects
// UTF-8 or UTF-16, otherwise the system's code page applies. False with the reason when the file
// cannot be read, is larger than kMaxSettingsFileBytes or has more than kMaxSettingsRows lines
// (import/input_limits.h); the table has been cut to 2 rows then.
bool LoadSettingsFile(SettingsTable& table, const QString& path, QString& error);
// The same for bytes already read; only the row limit applies.
bool LoadSettingsBytes(SettingsTable& table, const QByteArray& bytes, QString* error = nullptr);

}  // namespace lumacut
