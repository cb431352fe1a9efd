/*
 * Checks when two placeholders count as the same one, from their optional type and optional index.
 */
#include "style/placeholder_match.h"

#include <gtest/gtest.h>

namespace qp::style {
namespace {

model::Placeholder ph(std::optional<std::string> type, std::optional<uint32_t> index) {
  model::Placeholder p;
  p.placeholderType = std::move(type);
  p.index = index;
  return p;
}

// A shared index can match different types (body 1 and pic 1), but not a title with a body. Equal
// types such as dt match despite indexes 10 and 11, title pairs with ctrTitle, and type names are
// case-sensitive.
TEST(PlaceholderMatch, TypesAndIndexes) {
  struct Case {
    model::Placeholder a, b;
    bool match;
  } cases[] = {
      {ph(std::nullopt, 1), ph("body", 1), true},
      {ph("body", 1), ph("pic", 1), true},
      {ph("title", 0), ph("ctrTitle", std::nullopt), true},
      {ph("dt", 10), ph("dt", 11), true},
      {ph("obj", 2), ph("body", 3), false},
      {ph("subTitle", std::nullopt), ph("body", std::nullopt), false},
      {ph("sldNum", std::nullopt), ph("ftr", std::nullopt), false},
      {ph("title", 1), ph("body", 1), false},
      {ph("obj", std::nullopt), ph(std::nullopt, 4), true},
      {ph("Title", std::nullopt), ph("title", std::nullopt), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeholder_types_match(c.a, c.b), c.match)
        << c.a.placeholderType.value_or("-") << " / " << c.b.placeholderType.value_or("-");
    // The match must be symmetric, so each pair is also tried swapped.
    EXPECT_EQ(placeholder_types_match(c.b, c.a), c.match);
  }
}

}  // namespace
}  // namespace qp::style
