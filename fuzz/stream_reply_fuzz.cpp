// Fuzz target: a controller's replies, arbitrary lines in arbitrary pieces, to the job streamer.
#include "fuzz/fuzz_main.h"
#include "fuzz/stream_checks.h"

LUMACUT_FUZZ_TARGET(lumacut::fuzz::CheckStreamReplies)
