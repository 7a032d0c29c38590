// Fuzz target: the bitmap path: BMP decoding through QImage, the image options and the raster scan.
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_main.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckBitmap)
