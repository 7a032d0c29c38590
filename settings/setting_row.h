#pragma once
// Which rows of the settings table "Send to GRBL" may write. The table can come from a file, and
// whatever it sends goes to a laser: only a setting "$<digits>=" with a plain number is written,
// so that no row can send a G-code line, a real-time byte ("!", "~", "?", Ctrl-X) or a character
// the line cannot carry.

#include <QString>
#include <optional>
#include <string>

namespace lumacut {

// The line (without its carriage return) that writes the row: the "$<digits>=" that column 0
// begins with, then the value of column 1 when it is a plain number (ASCII digits with at most one
// "." and an optional leading "-"). Nothing for any other row.
std::optional<std::string> SettingWriteLine(const QString& name_cell, const QString& value_cell);

// The machine-log line for a row that is not written: the row in the file's form, each cell cut
// after kShownCellCharacters, every control or non-ASCII character shown as an escape.
std::string SettingNotSentLine(const QString& name_cell, const QString& value_cell);
inline constexpr qsizetype kShownCellCharacters = 100;

}  // namespace lumacut
