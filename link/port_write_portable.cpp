// Where there is no POSIX descriptor, every byte goes through the port's own buffer.
#include "link/port_write.h"

namespace lumacut {

bool CanWriteWithoutWaiting(qintptr) { return false; }

std::size_t WriteWithoutWaiting(qintptr, std::string_view) { return 0; }

}  // namespace lumacut
