/*
 * Reads one status line of the controller into a StatusReport, and turns a position into label
 * text. The form of the line is settled first, because it decides how the line is split, which
 * words name a state and where the numbers stand. Parsing stops at the first thing that rules the
 * report out and returns what was filled until then. Nothing is kept between calls.
 */
#include "control/status_report.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"

namespace lumacut {

namespace {

// Folds only A to Z, whatever the locale. The sizes are compared first because std::equal reads as
// many characters of `b` as `a` has.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(p) == lower(q);
         });
}

// Missing coordinates read as 0, like any field that is not a number.
AxisPosition ThreeNumbers(const std::vector<std::string_view>& numbers) {
  auto at = [&](std::size_t i) { return i < numbers.size() ? ParseDotFloat(numbers[i]) : 0.0; };
  return {at(0), at(1), at(2)};
}

// 0.9: the key is a field of its own and the three numbers are the fields after it.
std::optional<AxisPosition> KeyedFields(const std::vector<std::string>& fields,
                                        std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!SameLetters(fields[i], key)) continue;
    std::vector<std::string_view> numbers;
    // A key at field 1 takes fields 2 to 4; if the report ends after field 3, z reads as 0.
    for (std::size_t j = i + 1; j < fields.size() && j <= i + 3; ++j) numbers.push_back(fields[j]);
    return ThreeNumbers(numbers);
  }
  return std::nullopt;
}

// 1.1: one field "Key:x,y,z".
std::optional<AxisPosition> KeyedField(const std::vector<std::string>& fields,
                                       std::string_view key) {
  for (const std::string& field : fields) {
    const std::size_t colon = field.find(':');
    // Without the test for npos, substr would take a whole field without a colon as the key.
    if (colon == std::string::npos || !SameLetters(std::string_view(field).substr(0, colon), key))
      continue;
    std::vector<std::string_view> numbers;
    std::string_view rest = std::string_view(field).substr(colon + 1);
    for (;;) {
      const std::size_t comma = rest.find(',');
      // With no comma left, the count is npos and the whole rest is taken, so "Key:" gives one
      // empty text.
      numbers.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return ThreeNumbers(numbers);
  }
  return std::nullopt;
}

// Overrides lie between 1 and 255 % (one byte in the firmware); anything else is no such field.
bool InPercentRange(const AxisPosition& values) {
  for (const double value : {values.x, values.y, values.z})
    if (!(value >= 1 && value <= 255) || value != std::trunc(value)) return false;
  return true;
}

}  // namespace

StatusReport ParseStatusReport(std::string_view line) {
  StatusReport report;
  report.form = StatusReportForm(line);
  if (report.form != ReportForm::kGrbl09 && report.form != ReportForm::kGrbl11) return report;
  report.fields = StatusReportFields(line, report.form);
  if (report.fields.size() < 2) return report;
  report.state = StateOfWord(report.fields[0], report.form);
  if (report.state == GrblState::kNone) return report;
  if (report.form == ReportForm::kGrbl09) {
    report.mpos = KeyedFields(report.fields, "MPos");
    report.wpos = KeyedFields(report.fields, "WPos");
  } else {
    report.mpos = KeyedField(report.fields, "MPos");
    report.wpos = KeyedField(report.fields, "WPos");
    report.wco = KeyedField(report.fields, "WCO");
    // A missing number reads as 0 and so fails the range: "Ov:100,100" sets no overrides. Values
    // that pass are whole, so the casts lose nothing.
    if (const auto ov = KeyedField(report.fields, "Ov"); ov && InPercentRange(*ov)) {
      report.overrides =
          Overrides{static_cast<int>(ov->x), static_cast<int>(ov->y), static_cast<int>(ov->z)};
    }
    if (const auto fs = KeyedField(report.fields, "FS"); fs && std::isfinite(fs->y))
      report.laser_power = fs->y;
  }
  return report;
}

QString PositionCaption(double millimetres, const QLocale& locale) {
  std::string text = FormatDot2(millimetres);
  const std::size_t digits_start = text.front() == '-' ? 1 : 0;
  const std::size_t point = text.find('.');
  // "-5.25" has one digit before the point, so two zeros go in after the sign: "-005.25". The test
  // also keeps the unsigned subtraction from wrapping at four or more digits.
  if (point - digits_start < 3) text.insert(digits_start, 3 - (point - digits_start), '0');
  QString caption = QString::fromStdString(text);
  caption.replace(QLatin1Char('.'), locale.decimalPoint());
  return caption;
}

}  // namespace lumacut
