// The connect toggle end to end: the real serial port opened on the emulator's pseudo-terminal,
// the three-second start-up wait, the settings read that starts the poll, and disconnecting at
// any moment.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "emulator_rig_unix.h"

namespace lumacut {
namespace {

using test::EmulatorRig;
using test::LogHolds;
using Clock = std::chrono::steady_clock;
using Captions = std::vector<std::string>;

TEST(ConnectionToggle, PortThatCannotBeOpenedChangesNothing) {
  EmulatorRig rig;
  for (const QString& name : {QString(), QStringLiteral("/dev/lumacut-no-such-port")}) {
    EXPECT_EQ(rig.toggle.ToggleClick(name), Outcome::kDone);
    EXPECT_EQ(rig.toggle.Caption(), ConnectionToggle::OpenCaption());
    EXPECT_FALSE(rig.com.LinkOpen);
    EXPECT_FALSE(rig.com.MachineLinked);
  }
  EXPECT_TRUE(rig.view.captions.empty());
  EXPECT_EQ(rig.view.clears, 0);
  EXPECT_TRUE(rig.log.Empty());
}

TEST(ConnectionToggle, ConnectWaitsForTheControllerThenReadsItsSettings) {
  // A board that prints its banner when the port opens; a loaded job keeps its preview.
  sim::PtyServerOptions options = test::QuickController();
  options.emulator.start_banner = true;
  for (const JobKindValue job_kind : {kJobNone, kJobHpgl}) {
    EmulatorRig rig(options);
    rig.view.job_kind = job_kind;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(rig.toggle.ToggleClick(rig.DevicePath()), Outcome::kDone);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(rig.view.captions, Captions{"Close Comport"});
    EXPECT_EQ(rig.view.clears, job_kind == 0 ? 1 : 0);
    EXPECT_TRUE(rig.com.LinkOpen);
    EXPECT_TRUE(rig.com.MachineLinked);
    EXPECT_EQ(rig.table.Cell(0, 1).toStdString(), "$0=10");
    EXPECT_TRUE(rig.poller.TimerStatus.isActive());
    EXPECT_EQ(rig.Lines(), std::vector<std::string>{"$$"});

    EXPECT_EQ(rig.toggle.ToggleClick(rig.DevicePath()), Outcome::kDone);
    EXPECT_EQ(rig.view.captions, (Captions{"Close Comport", "Open Comport"}));
    EXPECT_FALSE(rig.com.LinkOpen);
    EXPECT_FALSE(rig.com.MachineLinked);
  }
}

TEST(ConnectionToggle, DisconnectDuringTheStartUpWait) {
  EmulatorRig rig;
  bool closed_at_once = false;
  QTimer::singleShot(500, [&] {
    rig.toggle.ToggleClick(rig.DevicePath());
    closed_at_once = !rig.com.LinkOpen && !rig.com.MachineLinked &&
                     rig.toggle.Caption() == ConnectionToggle::OpenCaption();
  });
  // When the wait ends, the settings read finds the port closed.
  EXPECT_EQ(rig.toggle.ToggleClick(rig.DevicePath()), Outcome::kConnectFirst);
  EXPECT_TRUE(closed_at_once);
  EXPECT_EQ(rig.view.captions, (Captions{"Close Comport", "Open Comport"}));
  EXPECT_TRUE(rig.Lines().empty());
  EXPECT_FALSE(rig.poller.TimerStatus.isActive());
}

TEST(ConnectionToggle, DisconnectDuringTheSettingsRead) {
  EmulatorRig rig;
  rig.server.SetSilent(true);
  // As soon as the controller has been asked for its listing.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const std::vector<std::string> lines = rig.Lines();
    if (std::find(lines.begin(), lines.end(), "$$") == lines.end()) return;
    watch.stop();
    rig.toggle.ToggleClick(rig.DevicePath());
  });
  watch.start(5);
  EXPECT_EQ(rig.toggle.ToggleClick(rig.DevicePath()), Outcome::kDone);
  EXPECT_FALSE(watch.isActive());
  EXPECT_FALSE(rig.com.LinkOpen);
  EXPECT_EQ(rig.toggle.Caption(), ConnectionToggle::OpenCaption());
  EXPECT_TRUE(LogHolds(rig.log, "WARNING: settings listing incomplete"));
  EXPECT_EQ(rig.table.RowCount(), 1);
}

TEST(ConnectionToggle, LostDeviceLeavesTheToggleReadyToConnect) {
  EmulatorRig rig;
  rig.toggle.ToggleClick(rig.DevicePath());
  ASSERT_TRUE(rig.com.LinkOpen);
  rig.server.Vanish();
  ASSERT_TRUE(test::TurnUntil([&] { return !rig.com.LinkOpen; }));
  EXPECT_FALSE(rig.com.MachineLinked);
  EXPECT_EQ(rig.view.captions, (Captions{"Close Comport", "Open Comport"}));
}

}  // namespace
}  // namespace lumacut
