#pragma once
// The controller's max travel on X and Y ($130, $131) as a work area: the size of the bed the
// machine can reach, as the controller's settings listing gives it.

#include <optional>
#include <string>

#include "base/machine_surface.h"
#include "settings/settings_table.h"

namespace lumacut {

struct ListedMaxTravel {
  std::optional<WorkArea> bed;  // both values listed and usable
  // Why the listed values were not taken ("$130=0.000 is not a length from 10 to 5000 mm",
  // "$131 is missing from the listing"); empty when they were, or when the listing holds neither.
  std::string refusal;
};

// Reads the listing as the controller sent it (the table's left column): a value edited in the
// table but not sent is not what the controller says.
ListedMaxTravel MaxTravelOf(const SettingsTable& table);

}  // namespace lumacut
