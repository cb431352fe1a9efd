// Exact text search: every occurrence of a needle in a haystack, as byte offsets, overlapping
// occurrences included. Matching compares UTF-8 bytes: case matters and nothing is normalised.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qp {

struct SearchMatch {
  size_t start = 0;  // byte offset of the first byte of the occurrence
  size_t end = 0;    // byte offset just past it
  bool operator==(const SearchMatch&) const = default;
};

// One walk over the occurrences of `needle` in `haystack`; both are borrowed and must outlive
// the state.
struct SearchState {
  std::string_view haystack;
  std::string_view needle;
  size_t position = 0;  // where the next search starts
};

SearchState search_state_new(std::string_view needle, std::string_view haystack);

// The next occurrence at or after the position, or none (always none for an empty needle).
// The position then moves one character past the match's start, so the next occurrence may
// overlap this one.
std::optional<SearchMatch> search_next_match(SearchState& state);

}  // namespace qp
