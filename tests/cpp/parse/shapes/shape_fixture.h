// Test helpers for shape-tree fixtures: relationships of a slide and a budget per test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/relationship.h"
#include "xml/limits.h"

namespace qp::parse::testing {

inline model::Relationship make_rel(std::string id, std::string type_tail,
                               std::optional<std::string> resolved) {
  model::Relationship r;
  r.id = std::move(id);
  r.relationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type_tail;
  r.target = resolved ? "../" + *resolved : "http://example.com/";
  r.targetMode = resolved ? model::TargetMode::Internal : model::TargetMode::External;
  r.resolvedTarget = std::move(resolved);
  return r;
}

// Limits and a budget counted against them (the limits outlive the budget).
struct BudgetFixture {
  xml::ParseLimits limits;
  xml::ParseBudget budget{limits};
  BudgetFixture() = default;
  explicit BudgetFixture(uint64_t max_shapes) { limits.max_shapes = max_shapes; }
};

}  // namespace qp::parse::testing
