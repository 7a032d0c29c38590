// Fuzz target: the GRBL emulator's input, both dialects, with time passing between the pieces.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckEmulator)
