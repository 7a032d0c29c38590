// Closing the program while the link waits: the application's exit ends every event loop, the
// waits among them, and the link must not go back to waiting (or spin) once it has.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "tests/doubles/memory_link.h"

namespace lumacut {
namespace {

TEST(LinkShutdown, ApplicationExitEndsEveryWaitAndTheOnesAfterIt) {
  test::MemoryLink link;
  ASSERT_TRUE(link.opened);
  GrblCom& com = link.com;
  com.MachineLinked = com.PumpMessages = true;

  QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
  const auto start = std::chrono::steady_clock::now();
  std::string reply = "old";
  com.LinkSend("$$\r");
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(com.WaitsAbandoned());
  com.WaitMs(3000);
  com.DrainResponses(100);
  link.device.Feed("ok\r\n");
  com.LinkReceive(0, reply);
  EXPECT_EQ(reply, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace lumacut
