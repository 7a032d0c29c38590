#pragma once
// The connect toggle: opens and configures the port, gives the controller three seconds to
// start (the window stays responsive), then reads its settings, whose end starts the status
// poll; or closes the port. The caption of the button tells which way the next click goes.

#include <QObject>
#include <QString>
#include <functional>

#include "base/job_kind.h"
#include "link/grbl_com.h"
#include "link/outcome.h"
#include "settings/settings_exchange.h"

namespace lumacut {

// What the toggle needs of the window.
class ConnectionView {
 public:
  virtual ~ConnectionView() = default;
  virtual void ShowToggleCaption(const QString& caption) = 0;  // caption of Button1
  virtual void ClearMachineView() = 0;
  virtual JobKindValue JobKind() const = 0;
};

class ConnectionToggle : public QObject {
 public:
  static constexpr double kStartUpWaitMs = 3000;

  static QString OpenCaption() { return QStringLiteral("Open Comport"); }
  static QString CloseCaption() { return QStringLiteral("Close Comport"); }

  ConnectionToggle(GrblCom& com, SettingsExchange& settings, ConnectionView& view,
                   QObject* parent = nullptr);

  const QString& Caption() const { return caption_; }

  // Button1: connect to `port_name` (the text of ComCombo) or disconnect. A port that cannot be
  // opened changes nothing and shows nothing. The outcome is that of the settings read, which
  // refuses when the port was closed again during the start-up wait.
  Outcome ToggleClick(const QString& port_name);
  // Runs before a disconnect closes the port: a machine left moving or burning by a closed port
  // goes on doing so until someone switches it off.
  void SetBeforeDisconnect(std::function<void()> before) { before_disconnect_ = std::move(before); }

 private:
  void SetCaption(const QString& caption);

  GrblCom& com_;
  SettingsExchange& settings_;
  ConnectionView& view_;
  std::function<void()> before_disconnect_;
  QString caption_ = OpenCaption();
};

}  // namespace lumacut
