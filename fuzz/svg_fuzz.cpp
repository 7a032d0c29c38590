// Fuzz target: the SVG reader (through Qt's SVG engine) and a drawing's lines, fed the bytes of an
// SVG or SVGZ file up to the largest drawing file the program takes.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FILE_FUZZ_TARGET(lumacut::fuzz::CheckSvg, lumacut::kMaxDrawingFileBytes)
