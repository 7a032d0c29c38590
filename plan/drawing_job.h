#pragma once
// A drawing as a job: what was read, how its layers burn and where it lies on the bed. The window
// and the converter both make a drawing's lines here: the placement applied to every path, each
// layer filled and ordered, then written with its own speeds.

#include <string>
#include <vector>

#include "base/line_list.h"
#include "base/machine_surface.h"
#include "import/drawing.h"
#include "plan/layers.h"
#include "plan/placement.h"

namespace lumacut {

struct DrawingJob {
  // The layers with their paths as drawn (not yet placed), in burning order.
  std::vector<Layer> layers;
  Placement placement;
};

// A new job of a drawing: its layers by colour, each with `settings` (the window's speeds and
// power), fills before lines.
DrawingJob NewDrawingJob(const Drawing& drawing, const LayerSettings& settings);

// The lines and the preview of the job; `head` is where the head stands (for JobOrigin::kHead).
// What the log should say goes to `log`: the travel before and after ordering, when any layer
// orders its cuts.
void WriteDrawingJob(const DrawingJob& job, GcodeForm form, DrawingPoint head, LineList& gcode,
                     MachineSurface& surface, std::vector<std::string>& log);

}  // namespace lumacut
