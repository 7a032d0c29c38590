#pragma once
// The Unix side of the link benchmarks: a pseudo-terminal pair whose far end the link opens as
// its serial port, configured and marked connected.

#include <benchmark/benchmark.h>

#include <QString>
#include <string>

#include "link/grbl_com.h"
#include "sim/pseudo_terminal_unix.h"

namespace lumacut::bench {

// Opens `pty` and the link on it; false (the benchmark skipped with the reason) when either fails.
inline bool OpenLinkOnPseudoTerminal(benchmark::State& state, sim::PseudoTerminal& pty,
                                     GrblCom& com) {
  std::string error;
  if (!pty.Open(&error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  if (!com.PortOpen(QString::fromStdString(pty.DevicePath()))) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return false;
  }
  com.PortConfigure();
  com.LinkOpen = com.MachineLinked = com.PumpMessages = true;
  return true;
}

}  // namespace lumacut::bench
