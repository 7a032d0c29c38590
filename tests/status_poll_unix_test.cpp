// The status poll end to end: the emulator moves, the poll follows it over the pseudo-terminal
// until the controller is idle again, in each report form.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/line_list.h"
#include "control/status_poll.h"
#include "link/controller_state.h"
#include "link/grbl_com.h"
#include "sim/pty_emulator_server_unix.h"

namespace lumacut {
namespace {

// Runs a status poller against an emulated controller, once for each report form, and checks where
// the poll ends. The server has to start before the port opens, because its device path is the
// port's name. The greeting and the replies to two commands are read by hand before polling
// starts, so they cannot mix with the status reports. While the wait loop runs, reports move the
// poller's positions, and this display keeps the last captions it was given for the checks at the
// end.
struct Captions final : StatusDisplay {
  void ShowMachineCaptions(const QString& x, const QString& y) override {
    machine = (x + " " + y).toStdString();
  }
  void ShowWorkCaptions(const QString& x, const QString& y) override {
    work = (x + " " + y).toStdString();
  }
  std::string machine, work;
};

// One row of the suite. The name becomes the end of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Form {
  const char* name;
  sim::Dialect dialect;
  bool report_wpos;
};

class EmulatedPoll : public ::testing::TestWithParam<Form> {};

TEST_P(EmulatedPoll, FollowsAMoveUntilIdleWithMachineAndWorkPositions) {
  sim::PtyServerOptions options;
  options.emulator.dialect = GetParam().dialect;
  options.emulator.report_wpos = GetParam().report_wpos;
  options.emulator.speed_factor = 10;
  sim::PtyEmulatorServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  LineList log;
  GrblCom com(log);
  ASSERT_TRUE(com.PortOpen(QString::fromStdString(server.DevicePath())));
  com.PortConfigure();
  com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
  Captions captions;
  StatusPoller poller(com, log, captions);
  // The move ends at -1 on no axis, so the final checks pass only if reports wrote these values.
  poller.MachinePos = poller.WorkPos = {-1, -1, -1};

  com.DrainResponses(100);  // the greeting
  std::string reply;
  // The machine's origin becomes work (-2, -1), so work = machine - (2, 1); a move to work
  // (10, 5) takes the machine to (12, 6).
  com.LinkSend("G92 X-2 Y-1\r");
  com.LinkReceive(0, reply);
  ASSERT_EQ(reply, "ok");
  com.LinkSend("G1 X10 Y5 F600\r");
  // The ok means the move was accepted, not finished, so polling starts while the machine still
  // moves.
  com.LinkReceive(0, reply);
  ASSERT_EQ(reply, "ok");
  poller.StartPolling();
  // From machine (0, 0) to (12, 6) is 13.4 mm, about 1.3 s at F600 even in real time. The deadline
  // only keeps a poll that never ends from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (poller.TimerStatus.isActive() && std::chrono::steady_clock::now() < deadline)
    com.WaitMs(10);

  EXPECT_FALSE(poller.TimerStatus.isActive()) << "the poll ends with the idle report";
  EXPECT_EQ(com.ControllerState, GrblState::kIdle);
  EXPECT_EQ(poller.MachinePos, (AxisPosition{12, 6, 0}));
  EXPECT_EQ(poller.WorkPos, (AxisPosition{10, 5, 0}));
  EXPECT_EQ(captions.machine,
            PositionCaption(12).toStdString() + " " + PositionCaption(6).toStdString());
  EXPECT_EQ(captions.work,
            PositionCaption(10).toStdString() + " " + PositionCaption(5).toStdString());
  EXPECT_GE(server.ReceivedRealtime().size(), 3u) << "reports came while it moved";
  EXPECT_TRUE(log.Empty()) << log.JoinedText();
}

INSTANTIATE_TEST_SUITE_P(ReportForms, EmulatedPoll,
                         ::testing::Values(Form{"Grbl09", sim::Dialect::kGrbl09, false},
                                           Form{"Grbl11MPos", sim::Dialect::kGrbl11, false},
                                           Form{"Grbl11WPos", sim::Dialect::kGrbl11, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumacut
