#pragma once
// The Unix side of waiting for the end of a command-line tool: SIGINT and SIGTERM are blocked and
// then taken synchronously, so the main thread sleeps until one comes and cleans up in order.

namespace lumacut::sim {

// Blocks SIGINT and SIGTERM for the calling thread. Call it before starting any thread, so that
// every thread inherits the mask and none of them is interrupted by the signal.
void BlockStopSignals();
// Sleeps until SIGINT or SIGTERM arrives and returns its number.
int WaitForStopSignal();

}  // namespace lumacut::sim
