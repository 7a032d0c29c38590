/*
 * Words the refusal that OpenRegularFile passes on as its reason.
 */
#include "import/input_file.h"

namespace lumacut {

std::string NotRegularReason(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory:
      return "a directory, not a regular file";
    case FileKind::kPipe:
      return "a pipe (FIFO), not a regular file";
    case FileKind::kDevice:
      return "a device, not a regular file";
    case FileKind::kSocket:
      return "a socket, not a regular file";
    // Listed without a default label, so a compiler that checks enum switches can flag a new kind.
    case FileKind::kRegular:
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

}  // namespace lumacut
