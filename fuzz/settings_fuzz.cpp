// Fuzz target: the .grb settings file loader and its comma text, fed the bytes of a file up to the
// largest settings file the program takes.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FILE_FUZZ_TARGET(lumacut::fuzz::CheckSettings, lumacut::kMaxSettingsFileBytes)
