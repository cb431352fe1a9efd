#include "deck/shared_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::deck {
namespace {

struct Part {
  std::string text;
  bool operator==(const Part&) const = default;
};

// Copies share their elements; a write through one copy copies the element first, so no other
// copy sees it, and a list that holds an element alone writes it in place.
TEST(SharedList, WritesCopyOnlyWhatOthersShare) {
  SharedList<Part> a{Part{"x"}, Part{"y"}, Part{"z"}};
  SharedList<Part> b = a;
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(b.shares(i, a, i));

  b.mut(1).text = "Y";
  EXPECT_EQ(a[1].text, "y");
  EXPECT_EQ(b[1].text, "Y");
  EXPECT_FALSE(b.shares(1, a, 1));
  EXPECT_TRUE(b.shares(0, a, 0));
  EXPECT_TRUE(b.shares(2, a, 2));

  // Element 1 of b is b's alone now: written in place.
  const Part* held = &b[1];
  b.mut(1).text = "YY";
  EXPECT_EQ(&b[1], held);

  b.set(2, Part{"Z"});
  EXPECT_EQ(a[2].text, "z");
  b.push_back(Part{"w"});
  b.erase(b.begin());
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a, (SharedList<Part>{Part{"x"}, Part{"y"}, Part{"z"}}));
  EXPECT_EQ(b, (SharedList<Part>{Part{"YY"}, Part{"Z"}, Part{"w"}}));
}

// Equality is by value: lists built apart are equal when their elements are, whatever storage
// holds them.
TEST(SharedList, ComparesByValue) {
  struct Case {
    std::vector<std::string> left, right;
    bool equal;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{"a", "b"}, {"a", "b"}, true},
      {{"a", "b"}, {"a", "c"}, false},
      {{"a"}, {"a", "a"}, false},
  };
  auto list = [](const std::vector<std::string>& texts) {
    SharedList<Part> out;
    for (const std::string& t : texts) out.push_back(Part{t});
    return out;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list(c.left) == list(c.right), c.equal);
    EXPECT_EQ(list(c.right) == list(c.left), c.equal);
  }
}

TEST(SharedOptional, ReadsAndComparesAsAnOptionalValue) {
  SharedOptional<Part> none;
  SharedOptional<Part> one = Part{"a"};
  SharedOptional<Part> same = Part{"a"};
  SharedOptional<Part> copy = one;
  EXPECT_FALSE(none);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->text, "a");
  EXPECT_EQ(one, same);
  EXPECT_EQ(one, copy);
  EXPECT_FALSE(one == none);
  EXPECT_FALSE(one == SharedOptional<Part>(Part{"b"}));
  copy = Part{"c"};
  EXPECT_EQ(one->text, "a");
  copy.reset();
  EXPECT_EQ(copy, none);
}

}  // namespace
}  // namespace qp::deck
