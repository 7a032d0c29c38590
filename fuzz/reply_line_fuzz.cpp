// Fuzz target: the reply line reader over a serial device that delivers arbitrary bytes.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckReplyLines)
