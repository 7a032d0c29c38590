// Fuzz target: the DXF reader (the check of the file, dxflib, and the paths made of what it
// gives), fed the bytes of a file up to the largest DXF file the program takes.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FILE_FUZZ_TARGET(lumacut::fuzz::CheckDxf, lumacut::kMaxDrawingFileBytes)
