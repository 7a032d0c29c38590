#pragma once
// Reading one status report: the state it names and the positions it carries, in either form
// (see link/controller_state.h). The poller applies the result.

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/controller_state.h"

namespace lumacut {

struct AxisPosition {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const AxisPosition&, const AxisPosition&) = default;
};

// GRBL 1.1's overrides in percent of the programmed values, as the Ov: field gives them.
struct Overrides {
  int feed = 100;
  int rapid = 100;
  int power = 100;  // the spindle override: the laser's power
  friend bool operator==(const Overrides&, const Overrides&) = default;
};

struct StatusReport {
  ReportForm form = ReportForm::kNone;
  // The split fields; empty unless the line is a report of either form.
  std::vector<std::string> fields;
  // GrblState::kNone when the report is to be ignored: fewer than two fields or no state word.
  GrblState state = GrblState::kNone;
  // Each as the report gives it; the first occurrence of a key counts.
  std::optional<AxisPosition> mpos;
  std::optional<AxisPosition> wpos;
  std::optional<AxisPosition> wco;
  // 1.1 only: the Ov: field, and the power at the laser's output (the second number of FS:).
  std::optional<Overrides> overrides;
  std::optional<double> laser_power;
};

StatusReport ParseStatusReport(std::string_view line);

// A position on a label: at least three digits before the separator, exactly two after it, "-"
// when negative, and the decimal separator of `locale`.
QString PositionCaption(double millimetres, const QLocale& locale = QLocale());

}  // namespace lumacut
