// Fuzz target: the G-code file's lines and the preview, fed the bytes of a G-code file.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckGcode)
