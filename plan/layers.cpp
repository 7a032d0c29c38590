/*
 * Groups a drawing's paths into layers by colour, works out what each layer burns and writes that
 * as G-code and preview. Layers are sorted first, then planned, then written: the plan matches the
 * layers by index, so they must not be reordered or changed in between. Planning fills or orders
 * the paths and carries the head's position from layer to layer, while writing only converts and
 * repeats what the plan holds.
 */
#include "plan/layers.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "import/drawing_gcode.h"
#include "import/plot_line_texts.h"
#include "plan/cut_order.h"

namespace lumacut {

std::string ColourName(std::uint32_t colour) {
  // Exactly '#', six digits and the terminator; the mask below keeps a value with higher bits from
  // needing more, so 0x1FF0000 gives "#FF0000".
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(colour & 0xFFFFFF));
  return text;
}

std::vector<Layer> LayersOf(const Drawing& drawing, const LayerSettings& settings) {
  std::vector<Layer> layers;
  std::map<std::uint32_t, std::size_t> by_colour;
  std::vector<bool> one_name;
  for (const DrawingPath& path : drawing.paths) {
    // The index offered is the one a new layer would get; a colour already known keeps its own.
    const auto [at, added] = by_colour.try_emplace(path.colour, layers.size());
    if (added) {
      layers.push_back({path.layer, path.colour, settings, {}});
      // Filled, the layer fills by the rule its drawing gave its shapes.
      layers.back().settings.fill.rule = path.fill_rule;
      one_name.push_back(true);
    } else if (layers[at->second].name != path.layer) {
      one_name[at->second] = false;
    }
    layers[at->second].paths.push_back(path);
  }
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // Done last, because the loop above compares against the first path's name.
    if (!one_name[i] || layers[i].name.empty()) layers[i].name = ColourName(layers[i].colour);
  }
  return layers;
}

void EngraveBeforeCut(std::vector<Layer>& layers) {
  // Stable, so line A, fill B, line C becomes B, A, C.
  std::stable_partition(layers.begin(), layers.end(),
                        [](const Layer& layer) { return layer.settings.mode == LayerMode::kFill; });
}

LayerPlan PlanLayers(const std::vector<Layer>& layers) {
  LayerPlan plan;
  plan.burnt.reserve(layers.size());
  // Decided over all layers beforehand, so travel in layers ahead of the first ordered one is
  // counted too.
  plan.ordered = std::any_of(layers.begin(), layers.end(), [](const Layer& layer) {
    return layer.settings.mode != LayerMode::kOff && layer.settings.order_cuts;
  });
  DrawingPoint head{};
  DrawingPoint head_in_file_order{};
  auto exit_of = [](std::span<const DrawingPath> paths, DrawingPoint otherwise) {
    return paths.empty() || paths.back().points.empty() ? otherwise : ExitOf(paths.back());
  };
  for (const Layer& layer : layers) {
    // Added even for a layer that is off, to keep the indices in step.
    LayerPlan::Burnt& burnt = plan.burnt.emplace_back();
    if (layer.settings.mode == LayerMode::kOff) continue;
    const bool as_drawn = layer.settings.mode == LayerMode::kLine && !layer.settings.order_cuts;
    if (as_drawn) {
      burnt.paths = layer.paths;
    } else {
      std::vector<DrawingPath>& paths = burnt.made;
      if (layer.settings.mode == LayerMode::kFill) {
        paths = HatchShapes(layer.paths, layer.settings.fill);
        for (const DrawingPath& path : layer.paths) {
          // HatchShapes leaves these out, so they follow the rows as plain lines.
          if (!path.closed || path.points.size() < 3) paths.push_back(path);
        }
      } else {
        paths = layer.paths;
      }
      burnt.paths = paths;
    }
    if (!plan.ordered) continue;
    const double in_file_order = TravelMm(burnt.paths, head_in_file_order);
    plan.travel_before_mm += in_file_order;
    // Compared before the file-order head moves on; afterwards it would no longer tell where this
    // layer began.
    const bool same_start = head_in_file_order == head;
    head_in_file_order = exit_of(burnt.paths, head_in_file_order);
    if (layer.settings.order_cuts) {
      // Ordering rules out as_drawn, so made holds the paths here, a fill's rows included.
      CutOrder order = OrderCuts(std::move(burnt.made), head);
      burnt.made = std::move(order.paths);
      burnt.paths = burnt.made;
    }
    // A layer in file order from where the file order left the head travels as measured.
    plan.travel_after_mm +=
        !layer.settings.order_cuts && same_start ? in_file_order : TravelMm(burnt.paths, head);
    head = exit_of(burnt.paths, head);
  }
  return plan;
}

void WriteLayeredJob(const std::vector<Layer>& layers, const LayerPlan& plan, GcodeForm form,
                     LineList& gcode, MachineSurface& surface) {
  // Each point becomes micrometres once, for every pass and the preview, in storage that every
  // layer reuses.
  ConvertedPaths burnt;
  for (std::size_t i = 0; i < layers.size() && i < plan.burnt.size(); ++i) {
    const LayerSettings& settings = layers[i].settings;
    if (settings.mode == LayerMode::kOff || plan.burnt[i].paths.empty()) continue;
    burnt.Convert(plan.burnt[i].paths);
    // GRBL runs the planner empty before it switches the coolant, so the head stands there: with
    // the power on its own line the beam is set to zero first (laser mode is off between layers).
    const std::string_view zero = PlotLineTexts(settings.speeds, form).ZeroPowerLine();
    auto switch_air = [&](std::string_view line) {
      if (!zero.empty()) gcode.Append(zero);
      gcode.Append(line);
    };
    if (settings.air_assist) switch_air("M8");
    // A count below the minimum is raised to it, not skipped.
    const int passes = std::clamp(settings.passes, kMinLayerPasses, kMaxLayerPasses);
    for (int pass = 0; pass < passes; ++pass) {
      WriteConvertedLines(burnt, settings.speeds, form, gcode);
    }
    // Air stays on between passes and stops after the last.
    if (settings.air_assist) switch_air("M9");
    DrawConvertedPreview(burnt, surface);
  }
}

}  // namespace lumacut
