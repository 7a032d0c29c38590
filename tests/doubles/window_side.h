#pragma once
// Stand-ins for what the window gives the core: the machine view, the manual controls and the
// connection button, each keeping what it was shown.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "base/machine_surface.h"
#include "control/connection.h"
#include "control/manual_control.h"

namespace lumacut::test {

// Records what a conversion draws, in view pixels: "clear", "move C,R", "line C,R".
struct RecordingSurface : MachineSurface {
  std::vector<std::string> strokes;
  void ClearMachineView() override { strokes.push_back("clear"); }
  void MoveTo(std::int64_t c, std::int64_t r) override {
    strokes.push_back("move " + std::to_string(c) + "," + std::to_string(r));
  }
  void LineTo(std::int64_t c, std::int64_t r) override {
    strokes.push_back("line " + std::to_string(c) + "," + std::to_string(r));
  }
};

// The manual controls, set by the test.
struct Controls final : ManualControlReader {
  double StepValue() const override { return step; }
  double TravelRate() const override { return travel; }
  double Px() const override { return px; }
  double Py() const override { return py; }
  double LaserPower() const override { return power; }
  JogMode JogFrom() const override { return jog; }
  double step = 1;
  double travel = 800;
  double px = 0;
  double py = 0;
  double power = 5;
  JogMode jog = JogMode::kFromTarget;
};

// The connection button's captions and the clearings of the machine view.
struct RecordingView final : ConnectionView {
  void ShowToggleCaption(const QString& caption) override {
    captions.push_back(caption.toStdString());
  }
  void ClearMachineView() override { ++clears; }
  JobKindValue JobKind() const override { return job_kind; }
  std::vector<std::string> captions;
  int clears = 0;
  JobKindValue job_kind = kJobNone;
};

}  // namespace lumacut::test
