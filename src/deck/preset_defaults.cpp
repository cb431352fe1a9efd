#include "deck/preset_defaults.h"

#include <unordered_set>

#include "base/number_text.h"
#include "deck/limits.h"
#include "geometry/default_adjustments.h"
#include "geometry/preset_geometry.h"

namespace qp::deck {

// The table of defaults belongs to the shape geometry library; the deck only overlays values.
model::AdjustValueMap preset_default_adjustments(std::string_view preset) {
  return geometry::preset_default_adjustments(preset);
}

bool preset_is_known(std::string_view preset) {
  static const std::unordered_set<std::string_view> known = [] {
    const std::vector<std::string_view> names = geometry::preset_drawn_names();
    return std::unordered_set<std::string_view>(names.begin(), names.end());
  }();
  return known.count(preset) > 0;
}

model::AdjustValueMap adjust_values_with_defaults(std::string_view preset, const model::AdjustValueMap& own) {
  model::AdjustValueMap out = preset_default_adjustments(preset);
  // Own values read on the 100000ths the save writes them in.
  for (const auto& [name, value] : own) out.insert_or_assign(name, value_on_unit_grid(value, kAdjustUnits));
  return out;
}

}  // namespace qp::deck
