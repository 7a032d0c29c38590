// Fuzz target: the plot file reader and the HPGL converter, fed the bytes of a plot file.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckHpgl)
