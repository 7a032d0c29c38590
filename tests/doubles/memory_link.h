#pragma once
// A link whose port is an in-memory device, open and linked: for tests of what the link makes of
// the bytes a test feeds it.

#include <memory>

#include "base/line_list.h"
#include "link/grbl_com.h"
#include "tests/doubles/memory_serial_device.h"

namespace lumacut::test {

struct MemoryLink {
  MemoryLink() {
    opened = com.PortOpen("ttyACM0");
    com.LinkOpen = true;
  }
  LineList log;  // the machine log
  std::unique_ptr<MemorySerialDevice> owned = std::make_unique<MemorySerialDevice>();  // to com
  MemorySerialDevice& device = *owned;
  GrblCom com{log, std::move(owned)};
  bool opened = false;
};

}  // namespace lumacut::test
