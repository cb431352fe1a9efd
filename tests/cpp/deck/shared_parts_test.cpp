#include "deck/shared_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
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

// Lists long enough to hold their elements in chunks behave as short ones do: every kind of
// write, at both ends and across the point where a list changes how it holds its elements,
// leaves the list as a plain vector given the same writes, and never changes a copy taken
// before it.
TEST(SharedList, LongListsWriteAsShortOnes) {
  std::vector<std::string> model;
  SharedList<Part> list;
  std::vector<std::pair<std::vector<std::string>, SharedList<Part>>> copies;
  auto same = [](const std::vector<std::string>& want, const SharedList<Part>& got) {
    if (want.size() != got.size()) return false;
    size_t i = 0;
    for (const Part& part : got) {
      if (part.text != want[i] || got[i].text != want[i]) return false;
      ++i;
    }
    return true;
  };
  for (int step = 0; step < 600; ++step) {
    const std::string text = std::to_string(step);
    const size_t n = model.size();
    switch (step % 7) {
      case 0:
      case 1:
      case 2:
        model.push_back(text);
        list.push_back(Part{text});
        break;
      case 3:
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(n / 2), text);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(n / 2), Part{text});
        break;
      case 4:
        if (n > 0) {
          model[n / 3] = text;
          list.mut(n / 3).text = text;
        }
        break;
      case 5:
        if (n > 0) {
          model[n - 1] = text;
          list.set(n - 1, Part{text});
        }
        break;
      case 6:
        if (step % 3 == 0 && n > 2) {
          model.erase(model.begin() + 1, model.begin() + 3);
          list.erase(list.begin() + 1, list.begin() + 3);
        } else if (n > 0) {
          model.pop_back();
          list.pop_back();
        }
        break;
    }
    ASSERT_TRUE(same(model, list)) << "step " << step;
    if (step % 50 == 0) copies.emplace_back(model, list);
  }
  for (const auto& [want, copy] : copies) EXPECT_TRUE(same(want, copy));
  // A copy shares every element until one is written; equal lists compare equal whether their
  // storage is shared or not.
  SharedList<Part> copy = list;
  for (size_t i = 0; i < list.size(); ++i) ASSERT_TRUE(copy.shares(i, list, i));
  copy.mut(list.size() / 2).text = "changed";
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(copy.shares(i, list, i), i != list.size() / 2);
  EXPECT_FALSE(copy == list);
  copy.set(list.size() / 2, list[list.size() / 2]);
  EXPECT_TRUE(copy == list);
  std::vector<Part> parts;
  for (const std::string& t : model) parts.push_back(Part{t});
  EXPECT_TRUE(SharedList<Part>(parts) == list);
}

// Writes into chunks another list shares: the first few of a chunk are held beside it (the
// chunk and the holds on its other elements left as they are), the next copies the chunk; either
// way the list reads, compares and tells its written elements as a plain vector would, and the
// list it shares with never changes.
TEST(SharedList, WritesIntoSharedChunksReadAsWritten) {
  std::vector<std::string> model;
  std::vector<Part> parts;
  for (int i = 0; i < 300; ++i) {
    model.push_back("p" + std::to_string(i));
    parts.push_back(Part{model.back()});
  }
  const SharedList<Part> original(parts);
  const std::vector<std::string> was = model;
  SharedList<Part> list = original;
  auto reads_as = [](const std::vector<std::string>& want, const SharedList<Part>& got) {
    if (want.size() != got.size()) return false;
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i].text != want[i] || (got.begin() + static_cast<std::ptrdiff_t>(i))->text != want[i]) return false;
    }
    return true;
  };
  auto not_shared = [](const SharedList<Part>& a, const SharedList<Part>& b) {
    std::vector<size_t> out;
    a.for_each_not_shared(b, [&](size_t i, const Part&) { out.push_back(i); });
    return out;
  };

  // One write into a shared chunk takes no further hold on the chunk's other elements.
  const long held = original.share(70).use_count();
  list.set(65, Part{"w65"});
  model[65] = "w65";
  EXPECT_EQ(original.share(70).use_count(), held);
  // Writes in three chunks, six in the second (past what is held beside it), one twice.
  const size_t written[] = {3, 65, 66, 67, 68, 69, 100, 200, 66};
  for (const size_t i : written) {
    model[i] = "w" + std::to_string(i) + "'";
    if (i % 2) list.mut(i).text = model[i];
    else list.set(i, Part{model[i]});
  }
  ASSERT_TRUE(reads_as(model, list));
  EXPECT_TRUE(reads_as(was, original));
  const std::vector<size_t> changed = {3, 65, 66, 67, 68, 69, 100, 200};
  EXPECT_EQ(not_shared(list, original), changed);
  EXPECT_EQ(not_shared(original, list), changed);
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(list.shares(i, original, i), std::find(changed.begin(), changed.end(), i) == changed.end()) << i;
  }
  EXPECT_FALSE(list == original);
  // A copy reads as the list and shares every element with it; written back, the list equals
  // the original again.
  SharedList<Part> copy = list;
  EXPECT_TRUE(copy == list);
  EXPECT_TRUE(not_shared(copy, list).empty());
  for (const size_t i : changed) list.set(i, original[i]);
  EXPECT_TRUE(list == original);
  EXPECT_TRUE(reads_as(model, copy));
  // Writes beside chunks, then every structural change.
  copy.mut(250).text = "x";
  model[250] = "x";
  copy.pop_back();
  model.pop_back();
  copy.push_back(Part{"end"});
  model.push_back("end");
  copy.insert(copy.begin() + 10, Part{"in"});
  model.insert(model.begin() + 10, "in");
  copy.mut(11).text = "after";
  model[11] = "after";
  copy.erase(copy.begin() + 2, copy.begin() + 5);
  model.erase(model.begin() + 2, model.begin() + 5);
  EXPECT_TRUE(reads_as(model, copy));
  EXPECT_TRUE(reads_as(was, original));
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

// Paragraph starts of short and long stories, grown at random paragraphs (several at once, by
// units added and taken, in the last chunk and past every chunk's end too) against a plain list
// of the starts: every start, the paragraph holding each unit, and a copy grown apart that leaves
// the starts it was copied from as they were.
TEST(ParagraphStarts, GrowAndPlaceAsAPlainListDoes) {
  std::mt19937 rng(11);
  for (const size_t paragraphs : {size_t{3}, ParagraphStarts::kInline - 1, ParagraphStarts::kInline,
                                  ParagraphStarts::kChunk, ParagraphStarts::kChunk + 1, size_t{700}}) {
    SCOPED_TRACE("paragraphs " + std::to_string(paragraphs));
    std::vector<uint64_t> model;  // the starts, the length last
    uint64_t at = 0;
    for (size_t p = 0; p < paragraphs; ++p) {
      model.push_back(at);
      at += 1 + rng() % 9;
    }
    model.push_back(at);
    ParagraphStarts starts(model);
    auto holder = [&](const std::vector<uint64_t>& m, uint64_t unit) {
      const size_t p = size_t(std::upper_bound(m.begin(), m.end(), unit) - m.begin()) - 1;
      return std::min(p, m.size() - 2);
    };
    auto check = [&](const ParagraphStarts& s, const std::vector<uint64_t>& m) {
      ASSERT_EQ(s.values(), m);
      ASSERT_EQ(s.size(), m.size());
      for (size_t p = 0; p < m.size(); p += 1 + p % 5) ASSERT_EQ(s[p], m[p]);
      for (uint64_t unit = 0; unit <= m.back() + 2; unit += 1 + rng() % 3) ASSERT_EQ(s.paragraph_of(unit), holder(m, unit)) << unit;
    };
    check(starts, model);
    for (int round = 0; round < 60; ++round) {
      std::vector<std::pair<size_t, int64_t>> growth;
      const int edits = 1 + int(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        const size_t p = round % 7 == 0 ? paragraphs - 1 : rng() % paragraphs;
        // A paragraph keeps its mark: it gives up at most what it holds beyond one unit.
        const int64_t held = int64_t(model[p + 1] - model[p]);
        growth.emplace_back(p, int64_t(rng() % 6) - std::min<int64_t>(held - 1, 2));
      }
      std::sort(growth.begin(), growth.end());
      std::vector<uint64_t> next = model;
      for (const auto& [p, units] : growth) {
        for (size_t q = p + 1; q < next.size(); ++q) next[q] = uint64_t(int64_t(next[q]) + units);
      }
      if (round % 4 == 0) {
        const ParagraphStarts apart = starts.grown(growth);
        check(apart, next);
        check(starts, model);
      }
      starts.grow(growth);
      model = std::move(next);
      check(starts, model);
      ASSERT_FALSE(HasFatalFailure());
    }
  }
}

// Growing the starts moves each start after a grown paragraph by the units of those before it,
// in place and in a copy that leaves the starts it was made from as they were: stories held
// inline and in chunks (one chunk, a chunk and a start, many), growth in one paragraph, in several
// of one chunk, in the same paragraph twice, shrinking, and at the first and last paragraph.
TEST(ParagraphStarts, GrowMovesTheStartsAfterEachGrownParagraph) {
  std::mt19937 rng(98);
  for (const size_t paragraphs : {size_t{3}, size_t{15}, size_t{63}, size_t{64}, size_t{65}, size_t{130}, size_t{300}}) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(std::to_string(paragraphs) + " paragraphs, round " + std::to_string(round));
      std::vector<uint64_t> starts;
      uint64_t at = 0;
      for (size_t p = 0; p <= paragraphs; ++p) {
        starts.push_back(at);
        at += 1 + rng() % 40;
      }
      std::vector<std::pair<size_t, int64_t>> growth;
      const size_t edits = 1 + rng() % 4;
      for (size_t k = 0; k < edits; ++k) {
        const size_t p = k == 0 && round % 3 == 0 ? (round % 2 ? 0 : paragraphs - 1) : rng() % paragraphs;
        // Never more removed than the paragraph holds.
        const int64_t most = static_cast<int64_t>(starts[p + 1] - starts[p]) - 1;
        growth.emplace_back(p, rng() % 3 == 0 ? -std::min<int64_t>(most, 1 + rng() % 3) : int64_t(1 + rng() % 5));
      }
      std::sort(growth.begin(), growth.end());
      // No paragraph shrinks below nothing, twice over included.
      for (size_t k = 1; k < growth.size(); ++k) {
        if (growth[k].first == growth[k - 1].first && growth[k].second < 0) growth[k].second = 1;
      }
      std::vector<uint64_t> want = starts;
      for (const auto& [p, units] : growth) {
        for (size_t q = p + 1; q < want.size(); ++q) want[q] = static_cast<uint64_t>(static_cast<int64_t>(want[q]) + units);
      }
      const ParagraphStarts kept(starts);
      const ParagraphStarts copy = kept.grown(growth);
      EXPECT_EQ(copy.values(), want);
      EXPECT_EQ(kept.values(), starts);
      ParagraphStarts own(starts);
      own.grow(growth);
      EXPECT_EQ(own.values(), want);
      for (size_t p = 0; p < paragraphs; ++p) {
        if (want[p + 1] > want[p]) {
          EXPECT_EQ(own.paragraph_of(want[p]), p);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qp::deck
