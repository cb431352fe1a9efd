// Effect lists: the outer shadow of an effectLst into ShapeEffects. Other effects are not kept.
#pragma once

#include <optional>
#include <vector>

#include "model/effects.h"
#include "xml/tree.h"

namespace qp::parse {

// The children of a properties element (spPr, a run's rPr). None without an effectLst; an
// effectLst without outerShdw gives ShapeEffects without a shadow.
std::optional<model::ShapeEffects> drawing_parse_effects(const xml::XmlNodes& children);

}  // namespace qp::parse
