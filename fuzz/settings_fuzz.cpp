// Fuzz target: the .grb settings file loader and its comma text, fed the bytes of a file.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckSettings)
