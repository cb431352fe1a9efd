/*
 * Checks that documents given the same updates in different orders end up equal. One test applies
 * two recorded updates both ways round and compares the result with a fixed text and a recorded
 * merged update. The other lets four documents edit on their own, passes their updates through one
 * inbox per document, then drains the inboxes and swaps remaining differences before comparing.
 * Both read a document through one text rendering of its root map and root array.
 */
#include <gtest/gtest.h>

#include <random>

#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::fixture;
using test::new_doc;

// Nested types are written as "<type>", so equal texts say nothing of what those types hold.
std::string content_of(Doc& doc) {
  std::string out;
  for (auto& [k, v] : map_entries(*doc.get_or_create_root("m", TypeRef::Map)))
    out += k + "=" + (v.kind == Value::Kind::Any ? any_to_json(v.any) : "<type>") + ";";
  out += "|";
  for (auto& v : array_values(*doc.get_or_create_root("a", TypeRef::Array)))
    out += (v.kind == Value::Kind::Any ? any_to_json(v.any) : "<type>") + ",";
  return out;
}

TEST(Convergence, ConcurrentInsertsFollowYjsOrder) {
  // Yjs's own result for these updates (concurrent.json): the lower client id goes first at the
  // same position, and the map keeps the value of the higher client id.
  for (bool b_first : {false, true}) {
    auto doc = new_doc(99);
    if (b_first) apply_bytes(*doc, fixture("concurrent_b.bin"));
    apply_bytes(*doc, fixture("concurrent_a.bin"));
    if (!b_first) apply_bytes(*doc, fixture("concurrent_b.bin"));
    EXPECT_EQ(content_of(*doc), R"(k="a wins?";|"base","from3","from5a","from5b",)");
    EXPECT_EQ(test::hex(encode_state_as_update(*doc)), test::hex(fixture("concurrent_merged.bin")));
  }
}

// Seeded runs in the manner of Yjs's test helper: several documents edit concurrently and
// exchange incremental updates in random order, some twice; all end equal.
TEST(Convergence, RandomEditsAndDeliveryOrdersConverge) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    // Draws from 0 to n - 1. Zero is answered without a draw, since n - 1 would wrap to the
    // largest value.
    auto pick = [&](uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    std::vector<std::unique_ptr<Doc>> docs;
    for (uint64_t c = 1; c <= 4; ++c) docs.push_back(new_doc(c * 1000 + seed));
    std::vector<std::vector<std::string>> inbox(docs.size());
    for (int round = 0; round < 25; ++round) {
      for (size_t i = 0; i < docs.size(); ++i) {
        Doc& d = *docs[i];
        // Taken before the edit, so the update encoded after the transaction's block ends carries
        // what this turn added.
        StateVector before = store_state_vector(d.store());
        Branch* m = *d.get_or_create_root("m", TypeRef::Map);
        Branch* a = *d.get_or_create_root("a", TypeRef::Array);
        {
          auto txn = d.transact();
          switch (pick(5)) {
            case 0: (void)map_set(*txn, m, "k" + std::to_string(pick(4)), Input::value(Any::number(double(pick(100))))); break;
            case 1: map_remove(*txn, m, "k" + std::to_string(pick(4))); break;
            case 2: {
              std::vector<Input> vals;
              for (uint64_t n = pick(3) + 1; n > 0; --n) vals.push_back(Input::value(Any::string(std::to_string(pick(1000)))));
              (void)array_insert(*txn, a, pick(array_length(a) + 1), std::move(vals));
              break;
            }
            case 3:
              if (array_length(a) > 0) {
                // The count stays within the list: with length 5 and at 4, min(3, 1) leaves a
                // count of 1; at 1 allows 1 to 3.
                uint64_t at = pick(array_length(a));
                (void)array_remove(*txn, a, at, 1 + pick(std::min<uint64_t>(3, array_length(a) - at)));
              }
              break;
            default: (void)map_set(*txn, m, "t" + std::to_string(pick(2)), Input::shared(TypeRef::Array));
          }
        }
        std::string delta = encode_state_as_update(d, before);
        for (size_t j = 0; j < docs.size(); ++j)
          if (j != i) inbox[j].push_back(delta);
      }
      for (size_t j = 0; j < docs.size(); ++j) {
        std::shuffle(inbox[j].begin(), inbox[j].end(), rng);
        // Only the first cut updates are delivered. The rest wait and are shuffled with later
        // ones, so an update can arrive before one it builds on.
        size_t cut = pick(inbox[j].size() + 1);
        for (size_t k = 0; k < cut; ++k) apply_bytes(*docs[j], inbox[j][k]);
        if (cut > 0) apply_bytes(*docs[j], inbox[j][pick(cut)]);  // a duplicate
        inbox[j].erase(inbox[j].begin(), inbox[j].begin() + static_cast<std::ptrdiff_t>(cut));
      }
    }
    for (size_t j = 0; j < docs.size(); ++j)
      for (auto& u : inbox[j]) apply_bytes(*docs[j], u);
    // Each document gets from every other what its own state vector lacks.
    for (size_t j = 0; j < docs.size(); ++j)
      for (size_t i = 0; i < docs.size(); ++i)
        if (i != j) apply_bytes(*docs[j], encode_state_as_update(*docs[i], store_state_vector(docs[j]->store())));
    for (size_t j = 1; j < docs.size(); ++j) {
      EXPECT_EQ(content_of(*docs[j]), content_of(*docs[0])) << "seed " << seed;
      EXPECT_EQ(store_state_vector(docs[j]->store()), store_state_vector(docs[0]->store())) << "seed " << seed;
      EXPECT_FALSE(has_pending(*docs[j]));
    }
  }
}

}  // namespace
}  // namespace qp::crdt
