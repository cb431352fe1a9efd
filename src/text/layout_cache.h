// Keys, costs and the lookup and insertion rules of the deck's text layout cache. A key holds
// everything that can change a text body's layout (the box height excepted, which only moves
// anchoring); entries are bounded by an estimate of their memory and evicted oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/layout_types.h"
#include "text/text_layout_cache.h"

namespace qp::text {

// Total cost the cache holds; an entry costing more on its own is never stored.
inline constexpr uint64_t kMaxLayoutCacheCost = 16777216;

std::string layout_cache_key(const LayoutBody& body, const LayoutBox& box, bool stacked, bool wrap,
                             float font_scale);

// The byte estimate of an entry: twice the key plus what its lines hold.
uint64_t layout_cache_cost(size_t key_length, const std::vector<LaidOutLine>& lines);

// A copy of the stored result, or none (also when the cache is broken).
std::optional<LaidOutText> layout_cache_lookup(GuardedTextLayoutCache& cache, const std::string& key);

// Stores a fresh result unless it costs too much, the key is already there or the cache is
// broken; then evicts the oldest entries while the total is over the bound.
void layout_cache_offer(GuardedTextLayoutCache& cache, const std::string& key, const LaidOutText& text);

}  // namespace qp::text
