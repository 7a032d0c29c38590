// The device pulled out during each kind of wait, with the window driven through its buttons:
// the wait ends at once (or, for the start-up wait, when its three seconds are over), the log
// says the connection was lost, the page and the table stay, and a fresh controller connects.
#include "fault_matrix_unix.h"

#include "app/vr_joypad.h"

namespace lumacut {
namespace {

using test::FaultMatrix;
using test::milliseconds;

constexpr std::string_view kLost = "ERROR: Connection lost: ";

class VanishDuringWait : public FaultMatrix {
 protected:
  void Vanish() { server->Vanish(); }
  // The next case's controller, connected: the program is usable after the fault.
  void ConnectAFreshController() {
    EXPECT_EQ(form->Button1->text(), "Open Comport");
    NewEmulator();
    Connect();
  }
};

TEST_F(VanishDuringWait, StartUpSettingsAndResynchronisation) {
  // The three-second start-up wait goes on to its end; the settings read then finds the port
  // closed and says so, as after a disconnect in that wait.
  auto start = test::Clock::now();
  Case(
      "vanish: connect wait", [&] { Click("Button1"); },
      [&] { return test::FaultMatrix::Past(start, 500); }, [&] { Vanish(); }, milliseconds(3500),
      {std::string(kLost)});
  EXPECT_EQ(boxes, QStringList{"Connect to Laser Machine first..."});
  EXPECT_EQ(form->Button1->text(), "Open Comport");
  EXPECT_EQ(form->Memo2Lines().ToVector(), page);
  boxes.clear();
  ConnectAFreshController();

  // The listing is cut off; the rows that came stay, under their header.
  server->SetOutputPieces(1, std::chrono::milliseconds(1));
  const std::size_t asked_before = ReceivedCount();
  Case(
      "vanish: settings read", [&] { Click("BtnRefreshGrblSettings"); },
      [&] { return ReceivedCount() > asked_before && form->SettingsGrid().RowCount() >= 5; },
      [&] { Vanish(); }, milliseconds(1500),
      {std::string(kLost), "WARNING: settings listing incomplete"});
  const std::vector<std::string> rows = test::TableRows(form->SettingsGrid());
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows.front(), "Parameter|Value");
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), table.begin())) << rows.back();
  EXPECT_EQ(form->Memo2Lines().ToVector(), page);
  EXPECT_TRUE(boxes.isEmpty());
  ConnectAFreshController();

  // "Send to GRBL" first resynchronises: pulled during the soft reset's start-up message.
  Case(
      "vanish: resynchronisation", [&] { Click("BtnSendGrblSettings"); },
      [&] { return server->ReceivedRealtime().find('\x18') != std::string::npos; },
      [&] { Vanish(); }, milliseconds(1500),
      {std::string(kLost), "ERROR: Communication fault - no response."});
  ExpectPageAndTableKept();
  // The read that ends a send finds the port closed.
  EXPECT_EQ(boxes, QStringList{"Connect to Laser Machine first..."});
  boxes.clear();
  ConnectAFreshController();

  // Pulled while the settings are being written.
  Case(
      "vanish: settings send", [&] { Click("BtnSendGrblSettings"); },
      [&] { return ReceivedCount() >= 8; }, [&] { Vanish(); }, milliseconds(2500),
      {std::string(kLost), "Machine ready."});
  ExpectPageAndTableKept();
  EXPECT_EQ(boxes, QStringList{"Connect to Laser Machine first..."});
  boxes.clear();
  ConnectAFreshController();
}

TEST_F(VanishDuringWait, StreamJogAndDrain) {
  Connect();
  const std::size_t sent_before = ReceivedCount();
  Case(
      "vanish: stream", [&] { Click("Button19"); },
      [&] { return ReceivedCount() >= sent_before + 10; }, [&] { Vanish(); }, milliseconds(1000),
      {std::string(kLost), "Processing cancelled"});
  ExpectPageAndTableKept();
  EXPECT_FALSE(form->Streamer().StreamActive);
  EXPECT_TRUE(form->Streamer().CommandQueue.Empty());
  EXPECT_TRUE(boxes.isEmpty());
  ConnectAFreshController();

  // The controller goes quiet, then the cable goes while the jog waits for its laser line.
  server->SetSilent(true);
  Case(
      "vanish: jog", [&] { emit form->Control<VrJoypad>("VrJoypad1")->ArrowClick(3); },
      [&] { return Received("S0 M3"); }, [&] { Vanish(); }, milliseconds(1000),
      {std::string(kLost)});
  ExpectPageAndTableKept();
  EXPECT_FALSE(form->Streamer().StreamActive);
  EXPECT_TRUE(boxes.isEmpty());
  ConnectAFreshController();

  // A controller that keeps talking keeps the drain before a stream going.
  server->SetChatter("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n", std::chrono::milliseconds(5));
  auto start = test::Clock::now();
  Case(
      "vanish: drain", [&] { Click("Button19"); }, [&] { return FaultMatrix::Past(start, 300); },
      [&] { Vanish(); }, milliseconds(1000), {std::string(kLost), "Processing cancelled"});
  ExpectPageAndTableKept();
  EXPECT_TRUE(boxes.isEmpty());
  ConnectAFreshController();
}

}  // namespace
}  // namespace lumacut
