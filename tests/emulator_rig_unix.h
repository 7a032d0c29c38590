#pragma once
// The program's machine side put together as the window puts it together, talking through a
// real serial port to the emulator on the other end of a pseudo-terminal.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "control/connection.h"
#include "control/job_stream.h"
#include "control/manual_control.h"
#include "control/status_poll.h"
#include "link/grbl_com.h"
#include "link/grbl_exchange.h"
#include "settings/settings_exchange.h"
#include "settings/settings_table.h"
#include "sim/pty_emulator_server_unix.h"
#include "tests/doubles/displays.h"
#include "tests/doubles/log_match.h"
#include "tests/doubles/window_side.h"

namespace lumacut::test {

// Motion is instant and the banner of the start-up is left out unless a test asks otherwise.
inline sim::PtyServerOptions QuickController() {
  sim::PtyServerOptions options;
  options.emulator.instant_motion = true;
  options.emulator.start_banner = false;
  return options;
}

class EmulatorRig {
 public:
  explicit EmulatorRig(sim::PtyServerOptions options = QuickController())
      : server(std::move(options)) {
    std::string error;
    started = server.Start(&error);
    EXPECT_TRUE(started) << error;
    com.PumpMessages = true;
  }
  ~EmulatorRig() { server.Stop(); }

  QString DevicePath() const { return QString::fromStdString(server.DevicePath()); }

  // Opens the port as the connect toggle does, without its start-up wait and settings read.
  void Link() {
    ASSERT_TRUE(com.PortOpen(DevicePath()));
    com.PortConfigure();
    com.LinkOpen = com.MachineLinked = true;
  }

  // A status request answered: every byte written before it has reached the controller. Replies
  // still on their way before the report are passed over.
  void Fence() {
    std::string reply;
    com.LinkSend("?");
    do {
      com.LinkReceive(1000, reply);
    } while (reply.rfind('<', 0) != 0 && reply != kTimeoutReply && com.LinkOpen);
    EXPECT_EQ(reply.substr(0, 1), "<") << reply;
  }

  // The real-time bytes the controller got, status requests left out.
  std::string RealtimeWithoutRequests() const {
    std::string bytes = server.ReceivedRealtime();
    std::erase(bytes, '?');
    return bytes;
  }

  std::vector<std::string> Lines() const { return server.ReceivedLines(); }

  bool started = false;
  sim::PtyEmulatorServer server;
  LineList log;
  GrblCom com{log};
  RecordingDisplay display;
  StatusPoller poller{com, log, display};
  RecordingProgress progress;
  GrblExchange exchange{com, log, poller, {}};
  JobStreamer streamer{com, poller, log, progress};
  SettingsTable table;
  SettingsExchange settings{com, exchange, poller, table, log, progress};
  Controls controls;
  ManualControl manual{com, exchange, streamer, poller, log, controls};
  RecordingView view;
  ConnectionToggle toggle{com, settings, view};
};

// Runs `action` from the event loop as soon as the machine log gets `line`: inside the wait
// that follows the logging (the streamer logs a line just before it sends it).
inline void WhenLogged(LineList& log, std::string line, std::function<void()> action) {
  log.SetObserver([&log, line = std::move(line), action = std::move(action)] {
    if (log.Last() != line) return;
    QTimer::singleShot(0, action);
  });
}

// Turns the event loop until `condition` holds or `deadline` has passed; true when it held.
inline bool TurnUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
  check.start(2);
  if (!condition()) loop.exec();
  return condition();
}

inline std::size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace lumacut::test
