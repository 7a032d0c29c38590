#pragma once
// What a button's operation asks the window to show afterwards. The core never opens a message
// box itself; the window shows OutcomeMessage when it is not empty.

#include <QString>

#include "link/grbl_com.h"

namespace lumacut {

enum class Outcome {
  kDone,           // nothing to show
  kConnectFirst,   // the port is closed: "Connect to Laser Machine first..."
  kSettingsEmpty,  // "Send to GRBL" found no settings to send: "GRBL settings are empty."
};

inline QString OutcomeMessage(Outcome outcome) {
  switch (outcome) {
    case Outcome::kConnectFirst:
      return QStringLiteral("Connect to Laser Machine first...");
    case Outcome::kSettingsEmpty:
      return QStringLiteral("GRBL settings are empty.");
    case Outcome::kDone:
      break;
  }
  return {};
}

// Runs `operation` while the port is open; otherwise the window is to say "connect first".
template <typename Operation>
Outcome WhenLinkOpen(const GrblCom& com, Operation&& operation) {
  if (!com.LinkOpen) return Outcome::kConnectFirst;
  operation();
  return Outcome::kDone;
}

}  // namespace lumacut
