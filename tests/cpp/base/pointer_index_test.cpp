#include "base/pointer_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace qp {
namespace {

// Checks the index against a plain list, the way every user depends on it: positions in order
// of insertion, each pointer once, found both while scanned and once the table is in use.
void expect_matches(const PointerIndex<int>& index, const std::vector<int*>& model, const std::deque<int>& all) {
  ASSERT_EQ(index.size(), model.size());
  EXPECT_EQ(index.keys(), model);
  for (const int& v : all) {
    const auto it = std::find(model.begin(), model.end(), &v);
    const size_t want = it == model.end() ? PointerIndex<int>::npos : static_cast<size_t>(it - model.begin());
    EXPECT_EQ(index.find(&v), want) << "value " << v << " of " << model.size();
  }
}

TEST(PointerIndex, KeepsOrderAndFindsAcrossTheScannedLimitErasuresAndReuse) {
  std::deque<int> all;
  for (int i = 0; i < 300; ++i) all.push_back(i);
  PointerIndex<int> index;
  std::vector<int*> model;
  for (int round = 0; round < 3; ++round) {
    // A round of a different size each time: short, past the scanned limit, far past it.
    const size_t count = round == 0 ? 10 : round == 1 ? 17 : 250;
    for (size_t i = 0; i < count; ++i) {
      int* p = &all[(i * 7 + static_cast<size_t>(round)) % all.size()];
      const auto [at, added] = index.insert(p);
      const bool known = std::find(model.begin(), model.end(), p) != model.end();
      EXPECT_EQ(added, !known);
      if (!known) model.push_back(p);
      EXPECT_EQ(model[at], p);
      ASSERT_EQ(index.insert(p).second, false);  // a second insertion finds the first
    }
    expect_matches(index, model, all);
    // Erasing moves the later ones up, below and above the limit alike.
    for (size_t k : {size_t{0}, model.size() / 2}) {
      int* p = model[k];
      index.erase(p);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
      expect_matches(index, model, all);
    }
    int stranger = -1;
    index.erase(&stranger);  // not held: nothing changes
    expect_matches(index, model, all);
    // Restoring an earlier list, as a transaction's roll back does.
    std::vector<int*> earlier(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(model.size() / 3));
    index.assign(earlier);
    model = earlier;
    expect_matches(index, model, all);
    // Cleared and used again: nothing of the previous round is found (a stale table would).
    index.clear(round == 2 ? 8 : 1024);
    model.clear();
    expect_matches(index, model, all);
  }
}

}  // namespace
}  // namespace qp
