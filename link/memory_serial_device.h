#pragma once
// The in-memory device is a test double and lives with the emulator now; this keeps the old path.
#include "sim/memory_serial_device.h"
