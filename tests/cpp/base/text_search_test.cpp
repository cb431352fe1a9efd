#include "base/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp {
namespace {

std::vector<SearchMatch> all_matches(std::string_view needle, std::string_view haystack) {
  SearchState s = search_state_new(needle, haystack);
  std::vector<SearchMatch> out;
  while (auto m = search_next_match(s)) out.push_back(*m);
  return out;
}

TEST(TextSearch, FindsEveryOccurrenceOverlappingOnesIncluded) {
  struct Case {
    std::string needle, haystack;
    std::vector<SearchMatch> want;
  };
  const std::vector<Case> cases = {
      {"ab", "abab", {{0, 2}, {2, 4}}},
      {"aa", "aaaa", {{0, 2}, {1, 3}, {2, 4}}},
      {"\xC3\x89", "caf\xC3\x89 \xC3\x89", {{3, 5}, {6, 8}}},  // "É" in "cafÉ É"
      {"\xC3\xA9", "caf\xC3\x89 \xC3\x89", {}},                 // "é" is another letter
      {"abc", "ab", {}},                                         // haystack shorter than needle
      {"", "abc", {}},                                           // an empty needle never matches
      {"Ab", "ab Ab aB", {{3, 5}}},                              // case is significant
  };
  for (const auto& c : cases) {
    EXPECT_EQ(all_matches(c.needle, c.haystack), c.want) << c.needle << " in " << c.haystack;
  }
}

TEST(TextSearch, StepsOverWholeCharactersAfterAMatch) {
  // After matching at a two-byte character the next search starts after that character, so no
  // match can begin inside it, while an occurrence right after it is still found.
  const std::string e = "\xC3\xA9";
  EXPECT_EQ(all_matches(e + e, e + e + e), (std::vector<SearchMatch>{{0, 4}, {2, 6}}));
  // A no-match leaves the position where it was.
  SearchState s = search_state_new("x", "abc");
  EXPECT_FALSE(search_next_match(s));
  EXPECT_EQ(s.position, 0u);
}

}  // namespace
}  // namespace qp
