#include "import/input_limits.h"

#include <QFile>
#include <QFileInfo>

namespace lumacut {

BoundedRead ReadFileBounded(const QString& path, std::int64_t max_bytes, QByteArray& bytes,
                            std::string& reason) {
  bytes.clear();
  if (!QFileInfo::exists(path)) {
    reason = "no such file";
    return BoundedRead::kMissing;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    reason = file.errorString().toStdString();
    return BoundedRead::kFailed;
  }
  const std::string too_large =
      "larger than " + std::to_string(max_bytes) + " bytes, the most this program takes";
  // A regular file's size is checked first, so a huge one is not read at all; a device or a pipe
  // has no size and is read up to one byte past the limit.
  if (!file.isSequential() && file.size() > max_bytes) {
    reason = too_large;
    return BoundedRead::kTooLarge;
  }
  bytes = file.read(max_bytes + 1);
  if (file.error() != QFileDevice::NoError) {
    bytes.clear();
    reason = file.errorString().toStdString();
    return BoundedRead::kFailed;
  }
  if (bytes.size() > max_bytes) {
    bytes.clear();
    reason = too_large;
    return BoundedRead::kTooLarge;
  }
  return BoundedRead::kRead;
}

}  // namespace lumacut
