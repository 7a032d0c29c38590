// A port that exists but cannot be opened: the connect toggle changes nothing, shows no box, and
// the machine log says why and what helps. A port that is not there stays silent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "link/grbl_com.h"
#include "link/qt_serial_device.h"
#include "sim/pseudo_terminal_unix.h"
#include "test_support.h"

namespace lumacut {
namespace {

std::string OnlyLine(const LineList& log) { return log.Count() == 1 ? std::string(log.At(0)) : ""; }

TEST(PortOpenFailure, APortInUseOrNotASerialDeviceSaysWhyAndAMissingOneIsSilent) {
  sim::PseudoTerminal pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  const QString device = QString::fromStdString(pty.DevicePath());

  LineList holder_log;
  GrblCom holder(holder_log);
  ASSERT_TRUE(holder.PortOpen(device));  // another program holds the port now

  LineList log;
  GrblCom com(log);
  EXPECT_FALSE(com.PortOpen(device));
  EXPECT_EQ(OnlyLine(log).rfind("WARNING: cannot open " + device.toStdString() + ": ", 0), 0u)
      << OnlyLine(log);
  EXPECT_NE(OnlyLine(log).find("(close the program that uses the port)"), std::string::npos)
      << OnlyLine(log);
  EXPECT_FALSE(com.LinkOpen);

  log.Clear();
  test::TempDir dir;
  const std::string not_a_port = dir.Write("plain-file", "");
  EXPECT_FALSE(com.PortOpen(QString::fromStdString(not_a_port)));
  EXPECT_EQ(OnlyLine(log).rfind("WARNING: cannot open " + not_a_port + ": ", 0), 0u)
      << OnlyLine(log);

  log.Clear();
  EXPECT_FALSE(com.PortOpen(QStringLiteral("/dev/lumacut-no-such-port")));
  EXPECT_FALSE(com.PortOpen(QString()));
  EXPECT_TRUE(log.Empty());
}

}  // namespace
}  // namespace lumacut
