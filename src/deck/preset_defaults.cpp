#include "deck/preset_defaults.h"

#include "base/number_text.h"
#include "deck/limits.h"
#include "geometry/default_adjustments.h"

namespace qp::deck {

// The table of defaults belongs to the shape geometry library; the deck only overlays values.
model::AdjustValueMap preset_default_adjustments(std::string_view preset) {
  return geometry::preset_default_adjustments(preset);
}

model::AdjustValueMap adjust_values_with_defaults(std::string_view preset, const model::AdjustValueMap& own) {
  model::AdjustValueMap out = preset_default_adjustments(preset);
  // Own values read on the 100000ths the save writes them in.
  for (const auto& [name, value] : own) out.insert_or_assign(name, value_on_unit_grid(value, kAdjustUnits));
  return out;
}

}  // namespace qp::deck
