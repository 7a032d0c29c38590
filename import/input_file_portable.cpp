// OpenRegularFile and ExistingFileKind where there is no POSIX: the type as Qt sees it (before
// and after the open).
#include <QFileInfo>

#include "import/input_file.h"

namespace lumacut {

std::optional<FileKind> ExistingFileKind(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) return std::nullopt;
  if (info.isDir()) return FileKind::kDirectory;
  return info.isFile() ? FileKind::kRegular : FileKind::kOther;
}

FileOpen OpenRegularFile(QFile& file, const QString& path, std::string& reason) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) {
    reason = "no such file";
    return FileOpen::kMissing;
  }
  if (!info.isFile()) {
    reason = NotRegularReason(info.isDir() ? FileKind::kDirectory : FileKind::kOther);
    return FileOpen::kNotRegular;
  }
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly)) {
    reason = file.errorString().toStdString();
    return FileOpen::kFailed;
  }
  if (file.isSequential()) {
    file.close();
    reason = NotRegularReason(FileKind::kOther);
    return FileOpen::kNotRegular;
  }
  return FileOpen::kOpened;
}

}  // namespace lumacut
