// Fuzz target: the status report decoder, both dialects, one reply line per input line.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckStatus)
