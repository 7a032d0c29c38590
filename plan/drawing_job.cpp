#include "plan/drawing_job.h"

#include "plan/cut_order.h"

namespace lumacut {

DrawingJob NewDrawingJob(const Drawing& drawing, const LayerSettings& settings) {
  DrawingJob job;
  job.layers = LayersOf(drawing, settings);
  EngraveBeforeCut(job.layers);
  return job;
}

void WriteDrawingJob(const DrawingJob& job, GcodeForm form, DrawingPoint head, LineList& gcode,
                     MachineSurface& surface, std::vector<std::string>& log) {
  // A job where it was drawn is planned as it stands; a placed one on a copy.
  std::vector<Layer> moved;
  if (!job.placement.IsIdentity()) {
    moved = job.layers;
    // The whole job moves as one: its paths are placed together, then handed back to their
    // layers.
    std::vector<DrawingPath> all;
    for (const Layer& layer : moved) all.insert(all.end(), layer.paths.begin(), layer.paths.end());
    Place(all, job.placement, head);
    std::size_t next = 0;
    for (Layer& layer : moved) {
      for (DrawingPath& path : layer.paths) path = std::move(all[next++]);
    }
  }
  const std::vector<Layer>& placed = job.placement.IsIdentity() ? job.layers : moved;
  const LayerPlan plan = PlanLayers(placed);
  WriteLayeredJob(placed, plan, form, gcode, surface);
  if (plan.ordered) {
    CutOrder travel;
    travel.travel_before_mm = plan.travel_before_mm;
    travel.travel_after_mm = plan.travel_after_mm;
    log.push_back(TravelLogLine(travel));
  }
}

}  // namespace lumacut
