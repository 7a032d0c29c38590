#include "settings/setting_row.h"

#include <QList>
#include <cstdio>

namespace lumacut {

namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The length of the "$<digits>=" that `cell` begins with, 0 when it does not.
qsizetype SettingNameLength(const QString& cell) {
  if (!cell.startsWith(QLatin1Char('$'))) return 0;
  qsizetype i = 1;
  while (i < cell.size() && IsDigit(cell[i])) ++i;
  return i > 1 && i < cell.size() && cell[i] == QLatin1Char('=') ? i + 1 : 0;
}

bool IsPlainNumber(const QString& text) {
  qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digit = true;
    } else if (text[i] == QLatin1Char('.') && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// At most kShownCellCharacters of the cell: printable ASCII as it stands, anything else as \xHH
// (or \u{H...} past Latin-1), so the log shows what the row holds and nothing in it acts on the
// log.
std::string Shown(const QString& cell) {
  std::string out;
  for (const uint c : cell.left(kShownCellCharacters).toUcs4()) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, c < 0x100 ? "\\x%02X" : "\\u{%X}", c);
    out += escape;
  }
  if (cell.size() > kShownCellCharacters) out += "...";
  return out;
}

}  // namespace

std::optional<std::string> SettingWriteLine(const QString& name_cell, const QString& value_cell) {
  const qsizetype name = SettingNameLength(name_cell);
  if (name == 0 || !IsPlainNumber(value_cell)) return std::nullopt;
  return (name_cell.left(name) + value_cell).toStdString();
}

std::string SettingNotSentLine(const QString& name_cell, const QString& value_cell) {
  return "WARNING: setting not sent: \"" + Shown(name_cell) + "\",\"" + Shown(value_cell) + "\"";
}

}  // namespace lumacut
