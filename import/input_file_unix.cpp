// The POSIX side of OpenRegularFile (stat before the open, a non-blocking open, fstat after it)
// and of ExistingFileKind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "import/input_file.h"

namespace lumacut {

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

}  // namespace

std::optional<FileKind> ExistingFileKind(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (name.isEmpty() || ::stat(name.constData(), &info) != 0) return std::nullopt;
  return KindOf(info.st_mode);
}

FileOpen OpenRegularFile(QFile& file, const QString& path, std::string& reason) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (name.isEmpty() || ::stat(name.constData(), &info) != 0) {
    const int error = name.isEmpty() ? ENOENT : errno;
    if (error == ENOENT || error == ENOTDIR) {
      reason = "no such file";
      return FileOpen::kMissing;
    }
    reason = std::strerror(error);
    return FileOpen::kFailed;
  }
  if (KindOf(info.st_mode) != FileKind::kRegular) {
    reason = NotRegularReason(KindOf(info.st_mode));
    return FileOpen::kNotRegular;
  }
  // O_NONBLOCK: should the path have become a FIFO since the stat, the open still returns at once.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return FileOpen::kFailed;
  }
  auto refuse = [&](FileOpen result, std::string why) {
    ::close(fd);
    reason = std::move(why);
    return result;
  };
  if (::fstat(fd, &info) != 0) return refuse(FileOpen::kFailed, std::strerror(errno));
  if (KindOf(info.st_mode) != FileKind::kRegular)
    return refuse(FileOpen::kNotRegular, NotRegularReason(KindOf(info.st_mode)));
  // A regular file ignores the flag; it is cleared all the same, so reads are the usual ones.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return refuse(FileOpen::kFailed, std::strerror(errno));
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return refuse(FileOpen::kFailed, file.errorString().toStdString());
  return FileOpen::kOpened;
}

}  // namespace lumacut
