#pragma once
// An importer on a canvas like the window's, for the tests of the conversions that run beside
// the window: with layers, workers draw the preview while the window answers; without, the
// conversion runs in one go on the calling thread. Both must give the same job.

#include <gtest/gtest.h>

#include <memory>

#include "import/job_importer.h"
#include "view/machine_canvas.h"

namespace lumacut::test {

struct CanvasImporter {
  explicit CanvasImporter(bool on_layers) {
    importer.SetJobOptionsReader([this] { return options; });
    if (!on_layers) return;
    importer.SetRowCallback([] {});
    importer.SetPreviewLayers({[] { return std::make_unique<MachineCanvas::Layer>(); },
                               [this](MachineSurface& layer) {
                                 canvas.Lay(static_cast<const MachineCanvas::Layer&>(layer));
                               }});
  }
  LineList gcode, stored, log;
  MachineCanvas canvas;
  NullProgress progress;
  JobSpeeds speeds;
  JobOptions options;
  JobImporter importer{gcode, stored, log, canvas, progress, [this] { return speeds; }};
};

inline void ExpectAlike(const CanvasImporter& layered, const CanvasImporter& one_go,
                        const char* what) {
  EXPECT_EQ(layered.gcode.ToVector(), one_go.gcode.ToVector()) << what;
  EXPECT_EQ(layered.stored.ToVector(), one_go.stored.ToVector()) << what;
  EXPECT_EQ(layered.canvas.Image(), one_go.canvas.Image()) << what;
  EXPECT_EQ(layered.canvas.PenColumn(), one_go.canvas.PenColumn()) << what;
  EXPECT_EQ(layered.canvas.PenRow(), one_go.canvas.PenRow()) << what;
  EXPECT_EQ(layered.importer.JobKind(), one_go.importer.JobKind()) << what;
}

}  // namespace lumacut::test
