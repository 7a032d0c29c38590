#pragma once
// The .grb settings file: one line per row of the settings grid, each cell between double
// quotes, joined by a comma, every line ending in CR LF, in the system's 8-bit code page.

#include <QSaveFile>
#include <QString>
#include <QStringList>

#include "settings/settings_table.h"

namespace lumacut {

// Splits one line as comma text: items separated by commas; an item that begins with a double
// quote runs to the closing quote and may hold commas and blanks ("" inside stands for one
// quote); outside quotes a blank or control character also ends an item; a comma at the very
// end adds an empty item.
QStringList SplitCommaText(const QString& line);

// The bytes of the file for the table's rows, row 0 first; a double quote inside a cell is
// written doubled.
QByteArray GrbFileBytes(const SettingsTable& table);
// Replaces the file in one step: false with the reason, and the file as it was, when any write
// fails.
bool SaveSettingsFile(const SettingsTable& table, const QString& path, QString& error);
// The same through a save file that is named but not open yet.
bool WriteSettingsFile(const SettingsTable& table, QSaveFile& file, QString& error);

// Fills the table from a file: the table is cut to 2 rows first, then gets one row per line of
// the file with the first two comma-text items ("0" for a missing one). A byte-order mark selects
// UTF-8 or UTF-16, otherwise the system's code page applies. False with the reason when the file
// cannot be read, is not a regular file, is larger than kMaxSettingsFileBytes or has more than
// kMaxSettingsRows lines (import/input_limits.h); the table stays as it was then.
bool LoadSettingsFile(SettingsTable& table, const QString& path, QString& error);
// The same for bytes already read; only the row limit applies.
bool LoadSettingsBytes(SettingsTable& table, const QByteArray& bytes, QString* error = nullptr);

}  // namespace lumacut
