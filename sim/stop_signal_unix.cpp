/*
 * Both functions build the same signal set, so what sigwait takes is exactly what was blocked
 * before, as sigwait requires; a wait that fails is repeated.
 */
#include "sim/stop_signal_unix.h"

#include <pthread.h>
#include <signal.h>

namespace lumacut::sim {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  const sigset_t set = StopSignals();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  return signal_number;
}

}  // namespace lumacut::sim
