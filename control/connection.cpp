/*
 * Runs one button that connects or disconnects, with its caption as the state: ToggleClick
 * compares the caption to choose the way. GrblCom's LinkClosed signal sets it back when the link
 * drops by itself.
 */
#include "control/connection.h"

namespace lumacut {

ConnectionToggle::ConnectionToggle(GrblCom& com, SettingsExchange& settings, ConnectionView& view,
                                   QObject* parent)
    : QObject(parent), com_(com), settings_(settings), view_(view) {
  // A device that vanished closed the link by itself: the next click connects again.
  connect(&com_, &GrblCom::LinkClosed, this, [this] {
    if (!com_.LinkOpen) SetCaption(OpenCaption());
  });
}

void ConnectionToggle::SetCaption(const QString& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  view_.ShowToggleCaption(caption_);
}

Outcome ConnectionToggle::ToggleClick(const QString& port_name) {
  if (caption_ == CloseCaption()) {
    if (before_disconnect_) before_disconnect_();
    com_.PortClose();
    com_.LinkOpen = false;
    com_.MachineLinked = false;
    SetCaption(OpenCaption());
    return Outcome::kDone;
  }
  if (!com_.PortOpen(port_name)) return Outcome::kDone;
  com_.PortConfigure();
  com_.LinkOpen = true;
  com_.MachineLinked = true;
  // Set before the wait below, which keeps handling events: a second click during those three
  // seconds then disconnects instead of opening the port again.
  SetCaption(CloseCaption());
  if (view_.JobKind() == kJobNone) view_.ClearMachineView();
  com_.ProcessPendingMessages();
  com_.WaitMs(kStartUpWaitMs);
  return settings_.GetFromGrblClick();
}

}  // namespace lumacut
