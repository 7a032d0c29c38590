#include "settings/max_travel.h"

#include <charconv>

namespace lumacut {

namespace {

constexpr int kMaxTravelX = 130;
constexpr int kMaxTravelY = 131;

// The listing's line of setting `number`, empty when it holds none.
QString ListedLine(const SettingsTable& table, int number) {
  const QString name = QStringLiteral("$%1=").arg(number);
  for (int row = table.FixedRows(); row < table.RowCount(); ++row) {
    const QString line = table.Cell(0, row).trimmed();
    if (line.startsWith(name)) return line;
  }
  return {};
}

// The side a listed line gives, or nothing with `refusal` when it is no length the view can show.
std::optional<double> SideOf(const QString& line, std::string& refusal) {
  const std::string value = SettingValueOf(line).toStdString();
  double mm = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mm);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
      !WorkArea::IsSide(mm)) {
    // The setting as listed, without the description GRBL 0.9 puts after it.
    refusal = line.section(QLatin1Char(' '), 0, 0).toStdString() + " is not a length from " +
              std::to_string(static_cast<int>(WorkArea::kMinSideMm)) + " to " +
              std::to_string(static_cast<int>(WorkArea::kMaxSideMm)) + " mm";
    return std::nullopt;
  }
  return mm;
}

}  // namespace

ListedMaxTravel MaxTravelOf(const SettingsTable& table) {
  const QString x = ListedLine(table, kMaxTravelX);
  const QString y = ListedLine(table, kMaxTravelY);
  ListedMaxTravel travel;
  if (x.isEmpty() && y.isEmpty()) return travel;
  if (x.isEmpty() || y.isEmpty()) {
    travel.refusal = "$" + std::to_string(x.isEmpty() ? kMaxTravelX : kMaxTravelY) +
                     " is missing from the listing";
    return travel;
  }
  const std::optional<double> width = SideOf(x, travel.refusal);
  if (!width) return travel;
  const std::optional<double> height = SideOf(y, travel.refusal);
  if (!height) return travel;
  travel.bed = WorkArea::Of(*width, *height);
  return travel;
}

}  // namespace lumacut
