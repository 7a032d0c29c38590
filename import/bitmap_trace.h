#pragma once
// Traced outlines: the black pixels of a one-bit image become smooth closed outlines (potrace),
// a drawing burnt as lines. An area with holes gives its outline and one path for each hole.

#include <QImage>
#include <string>

#include "base/job_options.h"
#include "import/drawing.h"

namespace lumacut {

// Traces `mono` (a one-bit image as PrepareBitmap makes it for "Trace"; its palette says which
// pixels are black), with job.trace_speckle and job.trace_smoothing, at job.pixel_size_mm
// millimetres per pixel: the left edge of the bottom row at (0, 0), as the raster scan places
// the image. Curves become chords within kChordToleranceMm. False with `reason` (for "Cannot
// trace the bitmap ...: reason.") when the image cannot be traced (no memory) or its outlines
// pass the drawing limits of import/input_limits.h; `drawing` is then empty.
bool TraceBitmap(const QImage& mono, const JobOptions& job, Drawing& drawing, std::string& reason);

}  // namespace lumacut
