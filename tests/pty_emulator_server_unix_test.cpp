// The emulator served on a pseudo-terminal, met the way the program meets a machine: a real
// QSerialPort opened by device path, and the lumacut-grbl-sim tool started as a process.
#include "sim/pty_emulator_server_unix.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"

namespace lumacut::sim {
namespace {

using std::chrono::milliseconds;

// Reads from the port until `until` has come in or the deadline has passed; returns all read.
std::string ReadUntil(QSerialPort& port, const std::string& until, milliseconds deadline) {
  QElapsedTimer timer;
  timer.start();
  std::string received = port.readAll().toStdString();
  while (received.find(until) == std::string::npos) {
    const qint64 left = deadline.count() - timer.elapsed();
    if (left <= 0 || !port.waitForReadyRead(static_cast<int>(left))) break;
    received += port.readAll().toStdString();
  }
  return received;
}

class PortOnEmulator : public ::testing::Test {
 protected:
  void Open(PtyServerOptions options = {}) {
    server_ = std::make_unique<PtyEmulatorServer>(std::move(options));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    port_.setPortName(QString::fromStdString(server_->DevicePath()));
    ASSERT_TRUE(port_.open(QIODevice::ReadWrite)) << port_.errorString().toStdString();
    port_.setBaudRate(115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
  }
  std::string Ask(const QByteArray& bytes, const std::string& until) {
    port_.write(bytes);
    port_.waitForBytesWritten(1000);
    return ReadUntil(port_, until, milliseconds(3000));
  }

  std::unique_ptr<PtyEmulatorServer> server_;
  QSerialPort port_;
};

TEST_F(PortOnEmulator, BannerStatusAndSettingsOverARealPort) {
  Open();
  // The banner of the start-up waits in the line until the port is opened and read.
  EXPECT_EQ(ReadUntil(port_, "help]\r\n", milliseconds(3000)), "\r\nGrbl 1.1h ['$' for help]\r\n");
  EXPECT_EQ(Ask("?", ">\r\n"), "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
  const std::string listing = Ask("$$\r", "ok\r\n");
  EXPECT_EQ(listing.substr(0, 7), "$0=10\r\n");
  EXPECT_NE(listing.find("$132=200.000\r\nok\r\n"), std::string::npos);
  EXPECT_EQ(server_->ReceivedLines(), std::vector<std::string>{"$$"});
  EXPECT_EQ(server_->ReceivedRealtime(), "?");

  // A motion line, a report while it runs, and its end.
  EXPECT_EQ(Ask("G1 X1 F300\r", "ok\r\n"), "ok\r\n");
  EXPECT_EQ(Ask("?", ">\r\n").substr(0, 5), "<Run|");
  EXPECT_TRUE(server_->WaitFor(
      [](const GrblEmulator& e) { return e.State() == MachineState::kIdle; }, milliseconds(3000)));
  EXPECT_EQ(server_->WithEmulator([](GrblEmulator& e) { return e.MachinePosition(); }),
            (AxisValues{1, 0, 0}));
}

TEST_F(PortOnEmulator, FaultSwitchesReachThePort) {
  Open();
  ReadUntil(port_, "help]\r\n", milliseconds(3000));
  server_->InjectOutput("<Idle,MPos:garbage\r\n");
  EXPECT_EQ(ReadUntil(port_, "\r\n", milliseconds(3000)), "<Idle,MPos:garbage\r\n");
  server_->SetSilent(true);
  port_.write("?$$\r");
  port_.waitForBytesWritten(1000);
  EXPECT_TRUE(server_->WaitFor([](const GrblEmulator& e) { return e.ReceivedLines().size() == 1; },
                               milliseconds(3000)));
  EXPECT_FALSE(port_.waitForReadyRead(200));
  server_->SetSilent(false);
  EXPECT_EQ(Ask("\r", "ok\r\n"), "ok\r\n");
}

TEST_F(PortOnEmulator, VanishingDeviceIsAnErrorOnThePort) {
  Open();
  ReadUntil(port_, "help]\r\n", milliseconds(3000));
  std::vector<QSerialPort::SerialPortError> errors;
  QObject::connect(&port_, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
    if (e != QSerialPort::NoError) errors.push_back(e);
  });
  server_->Vanish();
  EXPECT_FALSE(server_->Serving());
  // Linux ends a pseudo-terminal whose master is gone with end-of-file on the other side, which
  // QSerialPort reports as ReadError (a pulled USB adapter tends to give ResourceError); the port
  // stays open and reports again on every further wait.
  EXPECT_FALSE(port_.waitForReadyRead(3000));
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors.front() == QSerialPort::ReadError ||
              errors.front() == QSerialPort::ResourceError)
      << errors.front();
  EXPECT_FALSE(port_.waitForReadyRead(3000));
  EXPECT_GE(errors.size(), 2u);
  server_->Stop();
}

TEST_F(PortOnEmulator, PacedLineTakesTheTimeOfItsBytes) {
  PtyServerOptions options;
  options.bytes_per_second = 11520;
  options.emulator.start_banner = false;
  Open(options);
  QElapsedTimer timer;
  timer.start();
  const std::string listing = Ask("$$\r", "ok\r\n");
  const qint64 elapsed_ms = timer.elapsed();
  ASSERT_NE(listing.find("ok\r\n"), std::string::npos);
  // Three bytes out and the whole listing back, each at 1/11520 s.
  const double least_ms = (3.0 + listing.size()) * 1000.0 / 11520.0;
  EXPECT_GE(elapsed_ms, static_cast<qint64>(least_ms * 0.9)) << listing.size() << " bytes";
}

TEST_F(PortOnEmulator, PacedRepliesComeNoEarlierThanTheWireAllows) {
  // The benchmarks' peer: it spins to each byte's time rather than sleep past it.
  PtyServerOptions options;
  options.bytes_per_second = 11520;
  options.deadline_spin = std::chrono::microseconds(100);
  options.emulator.start_banner = false;
  options.emulator.instant_motion = true;
  Open(options);
  struct Case {
    QByteArray sent;
    std::string until;
    std::size_t least_bytes;  // on the wire, each way in turn, before `until` can be complete
  } cases[] = {
      {"G0 X1\r", "ok\r\n", 6 + 4},
      {"G0 X12.300 Y045.500\r", "ok\r\n", 20 + 4},
      // The second "ok" leaves once the second line's end is in, 12 bytes after the start.
      {"G0 X1\rG0 X2\r", "ok\r\nok\r\n", 12 + 4},
      {"?", ">\r\n", 1 + 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.toStdString());
    for (int round = 0; round < 5; ++round) {
      QElapsedTimer timer;
      timer.start();
      const std::string reply = Ask(c.sent, c.until);
      const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
      ASSERT_NE(reply.find(c.until), std::string::npos) << reply;
      EXPECT_GE(seconds * 11520, static_cast<double>(c.least_bytes)) << reply;
    }
  }
}

TEST_F(PortOnEmulator, LinkNamesTheDeviceWhileServing) {
  test::TempDir dir;
  PtyServerOptions options;
  options.link_path = dir.File("ttyGRBL");
  Open(options);
  const QFileInfo link(QString::fromStdString(options.link_path));
  EXPECT_TRUE(link.isSymLink());
  EXPECT_EQ(link.symLinkTarget().toStdString(), server_->DevicePath());
  server_->Stop();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(options.link_path)));
}

TEST(GrblSimToolTest, ServesUntilTerminated) {
  test::TempDir dir;
  const QString link = QString::fromStdString(dir.File("ttyGRBL"));
  QProcess tool;
  tool.start(LUMACUT_GRBL_SIM_EXE, {"--dialect", "0.9", "--speed", "10", "--link", link});
  ASSERT_TRUE(tool.waitForStarted(5000));
  QByteArray first_line;
  while (!first_line.contains('\n') && tool.waitForReadyRead(5000)) {
    first_line += tool.readAllStandardOutput();
  }
  const QString device = QString::fromUtf8(first_line).trimmed();
  ASSERT_TRUE(device.startsWith("/dev/")) << first_line.toStdString();
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), device);

  QSerialPort port;
  port.setPortName(link);
  ASSERT_TRUE(port.open(QIODevice::ReadWrite));
  EXPECT_NE(ReadUntil(port, "help]\r\n", milliseconds(3000)).find("Grbl 0.9j"), std::string::npos);
  port.write("$$\r");
  const std::string listing = ReadUntil(port, "ok\r\n", milliseconds(3000));
  EXPECT_EQ(listing.substr(0, 26), "$0=10 (step pulse, usec)\r\n");
  port.close();

  tool.terminate();
  ASSERT_TRUE(tool.waitForFinished(5000));
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(link));
}

TEST(GrblSimToolTest, BadOptionsGiveUsageAndExitCode2) {
  for (const QStringList& arguments : {QStringList{"--dialect", "2.0"}, QStringList{"--speed", "0"},
                                       QStringList{"--speed"}, QStringList{"--what"}}) {
    QProcess tool;
    tool.start(LUMACUT_GRBL_SIM_EXE, arguments);
    ASSERT_TRUE(tool.waitForFinished(5000));
    EXPECT_EQ(tool.exitCode(), 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(tool.readAllStandardError().contains("usage: lumacut-grbl-sim"));
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
}  // namespace lumacut::sim
