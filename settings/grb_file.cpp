#include "settings/grb_file.h"

#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "import/input_file.h"
#include "import/input_limits.h"

namespace lumacut {

namespace {

bool IsBlankOrControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; }

// Splits text into lines at CR LF, a lone CR or a lone LF; a line end at the very end adds no
// empty line.
QStringList SplitFileLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.append(text.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

QString DecodeFileText(const QByteArray& bytes) {
  if (auto encoding = QStringConverter::encodingForData(bytes)) {
    QStringDecoder decoder(*encoding);
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
  }
  QStringDecoder decoder(QStringConverter::System);
  return decoder.decode(bytes);
}

}  // namespace

QStringList SplitCommaText(const QString& line) {
  QStringList items;
  const qsizetype size = line.size();
  qsizetype p = 0;
  auto at = [&](qsizetype i) { return i < size ? line[i] : QChar(0); };
  // A NUL ends the text, as it would a C string.
  while (IsBlankOrControl(at(p))) ++p;
  while (at(p) != QChar(0)) {
    QString item;
    if (at(p) == QLatin1Char('"')) {
      ++p;
      while (p < size) {
        if (line[p] == QLatin1Char('"')) {
          if (at(p + 1) == QLatin1Char('"')) {
            item.append(QLatin1Char('"'));
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.append(line[p++]);
      }
    } else {
      const qsizetype start = p;
      while (at(p).unicode() > ' ' && at(p) != QLatin1Char(',')) ++p;
      item = line.mid(start, p - start);
    }
    items.append(item);
    while (IsBlankOrControl(at(p))) ++p;
    if (at(p) == QLatin1Char(',')) {
      if (at(p + 1) == QChar(0)) items.append(QString());
      do {
        ++p;
      } while (IsBlankOrControl(at(p)));
    }
  }
  return items;
}

QByteArray GrbFileBytes(const SettingsTable& table) {
  // A quote inside a cell is doubled, as the comma text reads it back.
  auto quoted = [](QString cell) {
    return QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
  };
  QString text;
  for (int row = 0; row < table.RowCount(); ++row) {
    text += quoted(table.Cell(0, row)) + QLatin1Char(',') + quoted(table.Cell(1, row)) +
            QStringLiteral("\r\n");
  }
  QStringEncoder encoder(QStringConverter::System);
  return encoder.encode(text);
}

bool WriteSettingsFile(const SettingsTable& table, QSaveFile& file, QString& error) {
  const QString path = file.fileName();
  // Unbuffered, so that each write reaches the disk and reports its own failure.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    error = QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString());
    return false;
  }
  // Every write is checked before the commit: a full disk must not move a short file over a
  // good one. A write cut short is tried again for the rest, which then says why it failed.
  const QByteArray bytes = GrbFileBytes(table);
  qint64 written = 0;
  while (written < bytes.size()) {
    const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
    if (step <= 0) break;
    written += step;
  }
  if (written != bytes.size()) {
    const QString why = file.error() != QFileDevice::NoError
                            ? file.errorString()
                            : QStringLiteral("Only %1 of %2 bytes could be written.")
                                  .arg(written)
                                  .arg(bytes.size());
    error = QStringLiteral("Cannot write file \"%1\". %2").arg(path, why);
    file.cancelWriting();
    file.commit();  // removes the unfinished copy; the file of that name stays as it was
    return false;
  }
  if (!file.commit()) {
    error = QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool SaveSettingsFile(const SettingsTable& table, const QString& path, QString& error) {
  // Written beside the target and moved over it at the end, so a failed save never leaves the
  // operator with half a file where a good one stood. That would put a file in the place of a
  // FIFO or a device: such a target is refused.
  if (const std::optional<FileKind> kind = ExistingFileKind(path);
      kind && *kind != FileKind::kRegular) {
    error = QStringLiteral("Cannot create file \"%1\". The target is %2.")
                .arg(path, QString::fromStdString(NotRegularReason(*kind)));
    return false;
  }
  QSaveFile file(path);
  return WriteSettingsFile(table, file, error);
}

bool LoadSettingsBytes(SettingsTable& table, const QByteArray& bytes, QString* error) {
  const QStringList lines = SplitFileLines(DecodeFileText(bytes));
  // Refused before the table is touched, so the operator keeps what was there.
  if (lines.size() > kMaxSettingsRows) {
    if (error) {
      *error = QStringLiteral("The file holds %1 lines; a settings table takes at most %2.")
                   .arg(lines.size())
                   .arg(kMaxSettingsRows);
    }
    return false;
  }
  table.SetRowCount(2);
  table.SetRowCount(static_cast<int>(lines.size()));
  for (int row = 0; row < lines.size(); ++row) {
    const QStringList items = SplitCommaText(lines[row]);
    for (int column = 0; column < SettingsTable::kColumns; ++column) {
      table.SetCell(column, row, column < items.size() ? items[column] : QStringLiteral("0"));
    }
  }
  return true;
}

bool LoadSettingsFile(SettingsTable& table, const QString& path, QString& error) {
  QByteArray bytes;
  std::string reason;
  if (ReadFileBounded(path, kMaxSettingsFileBytes, bytes, reason) != BoundedRead::kRead) {
    error = QStringLiteral("Cannot read the settings file \"%1\": %2.")
                .arg(path, QString::fromStdString(reason));
    return false;
  }
  QString problem;
  if (!LoadSettingsBytes(table, bytes, &problem)) {
    error = QStringLiteral("Cannot read the settings file \"%1\": %2").arg(path, problem);
    return false;
  }
  return true;
}

}  // namespace lumacut
