// Fuzz target: the bitmap path: BMP decoding through QImage, the image options and the raster scan,
// fed an option byte and a file up to the largest bitmap file the program takes.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FILE_FUZZ_TARGET(lumacut::fuzz::CheckBitmap, 1 + lumacut::kMaxBitmapFileBytes)
