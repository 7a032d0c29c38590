#pragma once
// Writing to an open serial port's descriptor without its toolkit buffer in between.

#include <QtGlobal>
#include <cstddef>
#include <string_view>

namespace lumacut {

// Whether WriteWithoutWaiting can serve the open descriptor `handle`: it must be one that never
// blocks a write (the serial port opens its descriptor so).
bool CanWriteWithoutWaiting(qintptr handle);

// Writes what the device takes at once of `bytes` to the open descriptor `handle`, without
// waiting, and returns how many it took (0 on any refusal or error, or where there is no such
// write): the caller hands the rest to the port as usual, which reports the errors.
std::size_t WriteWithoutWaiting(qintptr handle, std::string_view bytes);

}  // namespace lumacut
