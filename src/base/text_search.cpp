#include "base/text_search.h"

namespace qp {
namespace {

// The byte length of the UTF-8 sequence whose lead byte is `b` (1 for a stray byte).
size_t utf8_sequence_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

SearchState search_state_new(std::string_view needle, std::string_view haystack) {
  return SearchState{haystack, needle, 0};
}

std::optional<SearchMatch> search_next_match(SearchState& state) {
  if (state.needle.empty() || state.position > state.haystack.size()) return std::nullopt;
  const size_t start = state.haystack.find(state.needle, state.position);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t step = utf8_sequence_length(static_cast<unsigned char>(state.haystack[start]));
  state.position = start + step;
  return SearchMatch{start, start + state.needle.size()};
}

}  // namespace qp
