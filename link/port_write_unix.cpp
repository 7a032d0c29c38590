/*
 * Writes straight to a POSIX descriptor, once its flags show that a write cannot block.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "link/port_write.h"

namespace lumacut {

bool CanWriteWithoutWaiting(qintptr handle) {
  if (handle < 0) return false;
  const int flags = ::fcntl(static_cast<int>(handle), F_GETFL);
  // A failed fcntl gives -1, which has every bit set, so the sign is tested first.
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

std::size_t WriteWithoutWaiting(qintptr handle, std::string_view bytes) {
  if (handle < 0 || bytes.empty()) return 0;
  for (;;) {
    const ssize_t written = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return 0;
  }
}

}  // namespace lumacut
