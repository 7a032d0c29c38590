// "Emergency Stop" pressed during each kind of wait, on one connection: the interrupted
// operation ends within its bound, the stop is logged, and the next exchange reads the whole
// settings table again.
#include "fault_matrix_unix.h"

#include "app/vr_joypad.h"

namespace lumacut {
namespace {

using test::FaultMatrix;
using test::milliseconds;

class StopDuringWait : public FaultMatrix {
 protected:
  void PressStop() { Click("BitBtn1"); }
  // The controller answers again and the table comes back whole.
  void ExpectUsable() {
    Click("BtnRefreshGrblSettings");
    EXPECT_EQ(test::TableRows(form->SettingsGrid()), table);
    EXPECT_FALSE(form->Streamer().StreamActive);
  }
};

TEST_F(StopDuringWait, EveryWaitEndsAndTheMachineAnswersAgain) {
  Connect();
  std::size_t base = ReceivedCount();
  Case(
      "stop: stream", [&] { Click("Button19"); }, [&] { return ReceivedCount() >= base + 10; },
      [&] { PressStop(); }, milliseconds(1500), {"Stop JOB"});
  EXPECT_LT(ReceivedCount(), base + page.size());  // the rest of the job was dropped
  ExpectPageAndTableKept();
  ExpectUsable();

  Case(
      "stop: jog", [&] { emit form->Control<VrJoypad>("VrJoypad1")->ArrowClick(1); },
      [&] { return Received("F800"); }, [&] { PressStop(); }, milliseconds(3000), {"Stop JOB"});
  ExpectPageAndTableKept();
  ExpectUsable();

  const std::string resets_before = server->ReceivedRealtime();
  Case(
      "stop: resynchronisation", [&] { Click("BtnSendGrblSettings"); },
      [&] { return server->ReceivedRealtime().size() > resets_before.size(); },
      [&] { PressStop(); }, milliseconds(4000), {"Stop JOB"});
  EXPECT_EQ(form->Memo2Lines().ToVector(), page);
  ExpectUsable();

  base = ReceivedCount();
  Case(
      "stop: settings send", [&] { Click("BtnSendGrblSettings"); },
      [&] { return ReceivedCount() >= base + 6; }, [&] { PressStop(); }, milliseconds(4000),
      {"Stop JOB"});
  EXPECT_EQ(form->Memo2Lines().ToVector(), page);
  ExpectUsable();

  server->SetOutputPieces(1, std::chrono::milliseconds(1));
  base = ReceivedCount();
  Case(
      "stop: settings read", [&] { Click("BtnRefreshGrblSettings"); },
      [&] { return ReceivedCount() > base && form->SettingsGrid().RowCount() >= 5; },
      [&] { PressStop(); }, milliseconds(3000), {"Stop JOB"});
  server->SetOutputPieces(0, {});
  EXPECT_EQ(form->Memo2Lines().ToVector(), page);
  ExpectUsable();

  server->SetChatter("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n", std::chrono::milliseconds(5));
  const auto start = test::Clock::now();
  Case(
      "stop: drain", [&] { Click("Button19"); }, [&] { return Past(start, 300); },
      [&] { PressStop(); }, milliseconds(6000), {"Stop JOB"});
  server->SetChatter("", {});
  ExpectPageAndTableKept();
  ExpectUsable();

  // The start-up wait of a new connection: the stop runs inside it, the connect goes on.
  Click("Button1");
  const auto connect_start = test::Clock::now();
  Case(
      "stop: connect wait", [&] { Click("Button1"); }, [&] { return Past(connect_start, 500); },
      [&] { PressStop(); }, milliseconds(4000), {"Stop JOB"});
  EXPECT_EQ(form->Button1->text(), "Close Comport");
  ExpectPageAndTableKept();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

}  // namespace
}  // namespace lumacut
