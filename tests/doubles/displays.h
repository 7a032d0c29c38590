#pragma once
// Stand-ins for the window's position labels and progress bar: ones that show nothing and ones
// that keep what they were shown, for the checks.

#include <QString>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/job_environment.h"
#include "control/status_poll.h"

namespace lumacut::test {

// Shows nothing, as a program without labels would.
struct NullDisplay final : StatusDisplay {
  void ShowMachineCaptions(const QString&, const QString&) override {}
  void ShowWorkCaptions(const QString&, const QString&) override {}
};

// Keeps every machine position the labels showed.
struct RecordingDisplay final : StatusDisplay {
  void ShowMachineCaptions(const QString& x, const QString& y) override {
    machine.emplace_back(x.toStdString(), y.toStdString());
  }
  void ShowWorkCaptions(const QString&, const QString&) override {}
  std::vector<std::pair<std::string, std::string>> machine;
};

// Keeps the last machine and work captions; empty until the labels were first shown.
struct LatestCaptions final : StatusDisplay {
  void ShowMachineCaptions(const QString& x, const QString& y) override {
    machine = {x.toStdString(), y.toStdString()};
  }
  void ShowWorkCaptions(const QString& x, const QString& y) override {
    work = {x.toStdString(), y.toStdString()};
  }
  std::optional<std::pair<std::string, std::string>> machine, work;
};

// Keeps every set of overrides shown.
struct RecordingOverrides final : StatusDisplay {
  void ShowMachineCaptions(const QString&, const QString&) override {}
  void ShowWorkCaptions(const QString&, const QString&) override {}
  void ShowOverrides(const Overrides& o) override { shown.push_back(o); }
  std::vector<Overrides> shown;
};

// Keeps what the progress bar was told: the last maximum and position, the highest position,
// every position, every text, and all calls in order ("max N", "pos N").
struct RecordingProgress final : ProgressSink {
  void SetMaximum(int value) override {
    maximum = value;
    calls.push_back("max " + std::to_string(value));
  }
  void SetPosition(int value) override {
    position = value;
    highest = std::max(highest, value);
    positions.push_back(value);
    calls.push_back("pos " + std::to_string(value));
  }
  void ShowText(std::string_view text) override { texts.emplace_back(text); }
  int maximum = -1;
  int position = -1;
  int highest = -1;
  std::vector<int> positions;
  std::vector<std::string> texts;
  std::vector<std::string> calls;
};

}  // namespace lumacut::test
