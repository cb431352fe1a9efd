#include "deck/preset_defaults.h"

#include "geometry/default_adjustments.h"

namespace qp::deck {

// The table of defaults belongs to the shape geometry library; the deck only overlays values.
model::AdjustValueMap preset_default_adjustments(std::string_view preset) {
  return geometry::preset_default_adjustments(preset);
}

model::AdjustValueMap adjust_values_with_defaults(std::string_view preset, const model::AdjustValueMap& own) {
  model::AdjustValueMap out = preset_default_adjustments(preset);
  for (const auto& [name, value] : own) out.insert_or_assign(name, value);
  return out;
}

}  // namespace qp::deck
