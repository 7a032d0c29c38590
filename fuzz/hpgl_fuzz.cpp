// Fuzz target: the plot file reader and the HPGL converter, fed the bytes of a plot file up to the
// largest plot file the program takes.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FILE_FUZZ_TARGET(lumacut::fuzz::CheckHpgl, lumacut::kMaxPlotFileBytes)
