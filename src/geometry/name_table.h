// Lookup in the folder's static tables keyed by preset name: whole names, case-sensitive,
// comparing lengths first so that a lookup costs a few whole-name comparisons.
#pragma once

#include <span>
#include <string_view>

namespace qp::geometry {

template <class Entry>
const Entry* find_named(std::span<const Entry> table, std::string_view name) {
  for (const auto& e : table)
    if (e.name.size() == name.size() && e.name == name) return &e;
  return nullptr;
}

}  // namespace qp::geometry
