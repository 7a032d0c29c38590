#include "import/input_limits.h"

#include "import/input_file.h"

namespace lumacut {

BoundedRead ReadFileBounded(const QString& path, std::int64_t max_bytes, QByteArray& bytes,
                            std::string& reason) {
  bytes.clear();
  QFile file;
  switch (OpenRegularFile(file, path, reason)) {
    case FileOpen::kOpened:
      break;
    case FileOpen::kMissing:
      return BoundedRead::kMissing;
    case FileOpen::kNotRegular:
    case FileOpen::kFailed:
      return BoundedRead::kFailed;
  }
  const std::string too_large =
      "larger than " + std::to_string(max_bytes) + " bytes, the most this program takes";
  // The size is checked first, so a huge file is not read at all; one that grows meanwhile is
  // still read only up to one byte past the limit.
  if (file.size() > max_bytes) {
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
