#pragma once
// Opening an input file the operator chose. Only a regular file is taken: a FIFO would hold the
// open (and then the whole window) until something writes to it, a directory or a device is no
// job or table at all. The type is checked before the open and again on the opened file, and the
// open itself never waits, so a path swapped for a FIFO in between is refused just the same.

#include <QFile>
#include <QString>
#include <optional>
#include <string>

namespace lumacut {

enum class FileKind { kRegular, kDirectory, kPipe, kDevice, kSocket, kOther };
enum class FileOpen { kOpened, kMissing, kNotRegular, kFailed };

// What the message says about a file that is not a regular one.
std::string NotRegularReason(FileKind kind);

// Opens `path` into `file` for reading. For anything but kOpened, `file` stays closed and
// `reason` says why ("no such file", "a directory, not a regular file", ...).
FileOpen OpenRegularFile(QFile& file, const QString& path, std::string& reason);

// What `path` names, through symbolic links; nothing when nothing is there (or it cannot be
// seen). A save asks before it puts a new file in the place of the old one: only a regular
// file may be replaced so, never a FIFO or a device.
std::optional<FileKind> ExistingFileKind(const QString& path);

}  // namespace lumacut
