#pragma once
// The real-time commands of the GRBL line protocol: single bytes that the controller takes off
// the line wherever they stand, acts on at once and answers with no "ok". Each is kept as the
// one-byte text the link writes. The bytes from 0x80 up are GRBL 1.1's; 0.9 would read them into
// its next line.

#include <cstdint>
#include <string_view>

namespace lumacut {

inline constexpr std::string_view kStatusQuery = "?";
inline constexpr std::string_view kCycleStart = "~";
inline constexpr std::string_view kFeedHold = "!";
inline constexpr std::string_view kSoftReset = "\x18";  // Ctrl-X
inline constexpr std::string_view kJogCancel = "\x85";
inline constexpr std::string_view kFeedOverrideReset = "\x90";  // back to 100 %
inline constexpr std::string_view kFeedOverridePlus10 = "\x91";
inline constexpr std::string_view kFeedOverrideMinus10 = "\x92";
inline constexpr std::string_view kSpindleOverrideReset = "\x99";  // back to 100 %
inline constexpr std::string_view kSpindleOverridePlus10 = "\x9a";
inline constexpr std::string_view kSpindleOverrideMinus10 = "\x9b";
inline constexpr std::string_view kSpindleStop = "\x9e";  // acts only in a hold

// The longest a controller takes to come back after a soft reset: about half a second after a
// reset during a move, while it holds its alarm. It reads nothing meanwhile.
inline constexpr std::int64_t kRestartLimitMs = 2000;

// A byte the controller takes off the line as a real-time command wherever it stands: "?", "!",
// "~", Ctrl-X, and every byte from 0x80 up (GRBL 1.1's overrides). The streamer never sends them
// in a line, so the preview reads a line without them too.
inline bool IsRealtimeByte(char c) {
  return c == kStatusQuery[0] || c == kFeedHold[0] || c == kCycleStart[0] || c == kSoftReset[0] ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace lumacut
