#pragma once
// A bitmap's raster as the one layer of its job. The scan writes its rows where the image lies,
// at the layer's speeds and power; here its moves are placed on the bed as a drawing's paths are,
// and the layer's passes and air assist put around them, so a raster job is placed and burnt as
// every other layer is.

#include "base/job_options.h"
#include "base/line_list.h"
#include "import/drawing.h"
#include "plan/layers.h"
#include "plan/placement.h"

namespace lumacut {

// The layer a raster job starts with: the window's speeds and power, once, no air.
Layer NewRasterLayer(const JobSpeeds& speeds);

// Moves, scales, turns and mirrors every "G0"/"G1" move of the raster's lines as Place does a
// drawing's paths, the box of the moves standing for the job's; the other lines stay.
void PlaceRasterLines(LineList& lines, const Placement& placement, DrawingPoint head = {});

// The raster's lines as its layer burns them: nothing when it is off, its passes one after the
// other, "M8" before them and "M9" after them with air assist.
void BurnRasterLayer(LineList& lines, const LayerSettings& settings, GcodeForm form);

}  // namespace lumacut
