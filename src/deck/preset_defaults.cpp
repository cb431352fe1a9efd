#include "deck/preset_defaults.h"

namespace qp::deck {

// The preset definitions' table of defaults belongs to the shape geometry library; until it is
// linked here, no preset contributes defaults, and hydrate and baseline agree on that.
model::AdjustValueMap preset_default_adjustments(std::string_view) { return {}; }

model::AdjustValueMap adjust_values_with_defaults(std::string_view preset, const model::AdjustValueMap& own) {
  model::AdjustValueMap out = preset_default_adjustments(preset);
  for (const auto& [name, value] : own) out.insert_or_assign(name, value);
  return out;
}

}  // namespace qp::deck
