#pragma once
// A job as layers: each a group of a design's paths (one colour of a drawing, one pen of a plot)
// with its own way of burning: mode, speeds, power, passes and air assist. Layers burn in the
// order of the list; the lines of each come from the one drawing writer, so every layer burns
// the way a drawing does.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/job_environment.h"
#include "base/job_options.h"
#include "base/line_list.h"
#include "base/machine_surface.h"
#include "import/drawing.h"
#include "plan/hatch_fill.h"

namespace lumacut {

enum class LayerMode {
  kLine,  // every path burnt along its line
  kFill,  // closed shapes hatched, open paths burnt as lines
  kOff,   // nothing burnt, nothing sent
};

struct LayerSettings {
  LayerMode mode = LayerMode::kLine;
  JobSpeeds speeds;  // "Travel Speed", "Program Speed" and "Laser Power (%)" when the layer is new
  int passes = 1;
  // "M8" before the layer and "M9" after it: the coolant output, which switches an air pump on
  // many machines.
  bool air_assist = false;
  HatchOptions fill;
  bool order_cuts = true;  // inner paths first and the least travel, instead of file order

  friend bool operator==(const LayerSettings& a, const LayerSettings& b) {
    return a.mode == b.mode && a.speeds.travel_rate == b.speeds.travel_rate &&
           a.speeds.feed_rate == b.speeds.feed_rate &&
           a.speeds.laser_power_s == b.speeds.laser_power_s && a.passes == b.passes &&
           a.air_assist == b.air_assist && a.fill.interval_mm == b.fill.interval_mm &&
           a.fill.angle_deg == b.fill.angle_deg && a.fill.rule == b.fill.rule &&
           a.order_cuts == b.order_cuts;
  }
};

inline constexpr int kMinLayerPasses = 1, kMaxLayerPasses = 100;

struct Layer {
  std::string name;
  std::uint32_t colour = 0x000000;  // 0xRRGGBB, for the swatch
  LayerSettings settings;
  std::vector<DrawingPath> paths;
};

// A colour as "#RRGGBB", the name of a layer that has no other and how a project writes it.
std::string ColourName(std::uint32_t colour);

// The drawing's paths grouped by colour, in the order each colour first appears, each layer with
// `settings`. The name is the DXF layer's where the paths of a colour share one, else the colour
// as "#RRGGBB".
std::vector<Layer> LayersOf(const Drawing& drawing, const LayerSettings& settings);

// The first order of a job's layers: those that fill before those that cut along lines (engrave,
// then cut out), each kind in the order it had.
void EngraveBeforeCut(std::vector<Layer>& layers);

// What burning the layers takes, worked out by PlanLayers.
struct LayerPlan {
  // The paths one layer burns, in burning order: the layer's own where it burns them as drawn (a
  // Line layer in file order), else the fill rows and lines or the ordered paths made for it.
  struct Burnt {
    std::span<const DrawingPath> paths;
    std::vector<DrawingPath> made;  // what `paths` shows when they were made here

    Burnt() = default;
    // Moved, `made` keeps its storage and `paths` stays valid; a copy would show the original's.
    Burnt(Burnt&&) = default;
    Burnt& operator=(Burnt&&) = default;
    Burnt(const Burnt&) = delete;
    Burnt& operator=(const Burnt&) = delete;
  };
  // One entry per layer; an Off layer's is empty.
  std::vector<Burnt> burnt;
  // The travel with the laser off, measured only where some layer orders its cuts: only then is
  // anybody told.
  bool ordered = false;
  double travel_before_mm = 0.0;  // every layer's paths in file order
  double travel_after_mm = 0.0;   // as ordered
};
// The plan shows the layers' own paths where they burn as drawn: the layers must outlive it.
LayerPlan PlanLayers(const std::vector<Layer>& layers);

// The job's lines: each layer that burns, with its own speeds and power, its passes one after
// the other and its air assist around them; the preview draws each burning layer once.
void WriteLayeredJob(const std::vector<Layer>& layers, const LayerPlan& plan, GcodeForm form,
                     LineList& gcode, MachineSurface& surface);

}  // namespace lumacut
