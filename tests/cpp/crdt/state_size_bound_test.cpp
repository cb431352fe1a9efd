// The whole-state size bound must never be below the size of the update it bounds, whatever the
// document went through: text with surrogate pairs split by later edits, marks, long map keys
// and root names, nested values, deletions, undo and redo, peers' updates and a change that was
// taken back.
#include <gtest/gtest.h>

#include <random>

#include "crdt/undo_manager.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::new_doc;

void expect_bounded(const Doc& doc, const std::string& where) {
  auto bound = state_update_size_bound(doc.store());
  ASSERT_TRUE(bound.has_value()) << where;
  EXPECT_LE(encode_state_as_update(doc).size(), *bound) << where;
}

Any nested(std::mt19937& rng, int depth) {
  if (depth == 0) return Any::string(std::string(rng() % 40, 'v'));
  Any::Object members;
  members.emplace_back(std::string(rng() % 30 + 1, 'k'), nested(rng, depth - 1));
  members.emplace_back("n", Any::float64(double(rng())));
  members.emplace_back("a", Any::array({Any::bigint(-1), Any::boolean(true), Any::null(), Any::bytes("\x01\x02")}));
  return Any::object(std::move(members));
}

TEST(StateSizeBound, NeverBelowTheEncodedState) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    auto doc = new_doc(seed);
    auto peer = new_doc(1000 + seed);
    const std::string long_root(200, 'r');
    Branch* t = *doc->get_or_create_root("t", TypeRef::Text);
    Branch* m = *doc->get_or_create_root(long_root, TypeRef::Map);
    Branch* a = *doc->get_or_create_root("a", TypeRef::Array);
    auto um = UndoManager::create(*doc);
    um->add_to_scope(t);
    um->add_to_scope(m);
    um->add_to_scope(a);
    for (int step = 0; step < 120; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      {
        auto txn = doc->transact();
        switch (pick(8)) {
          case 0: {
            // Astral characters, so that later inserts and deletes split their surrogate pairs.
            uint64_t at = pick(text_length(t) + 1);
            (void)text_insert(*txn, t, at, pick(2) ? "\xF0\x9F\x98\x80\xF0\x9F\x98\x81" : "abc\xC3\xA9");
            break;
          }
          case 1:
            if (uint64_t n = text_length(t); n > 0) {
              uint64_t at = pick(n);
              (void)text_delete(*txn, t, at, 1 + pick(std::min<uint64_t>(3, n - at)));
            }
            break;
          case 2:
            if (uint64_t n = text_length(t); n > 0) {
              uint64_t at = pick(n);
              TextAttributes attrs{{std::string(pick(20) + 1, 'b'), pick(2) ? Any::boolean(true) : Any::null()}};
              (void)text_format(*txn, t, at, 1 + pick(n - at), attrs);
            }
            break;
          case 3:
            (void)map_set(*txn, m, std::string(pick(300) + 1, 'k'), Input::value(nested(rng, int(pick(4)))));
            break;
          case 4: {
            std::vector<Input> values;
            for (uint64_t n = pick(4) + 1; n > 0; --n) values.push_back(Input::value(Any::string(std::string(pick(50), 'x'))));
            (void)array_insert(*txn, a, pick(array_length(a) + 1), std::move(values));
            break;
          }
          case 5:
            if (uint64_t n = array_length(a); n > 0) {
              uint64_t at = pick(n);
              (void)array_remove(*txn, a, at, 1 + pick(std::min<uint64_t>(3, n - at)));
            }
            break;
          case 6: (void)map_set(*txn, m, "bin", Input::binary(std::string(pick(100), '\0'))); break;
          default: {
            // A change taken back leaves the bound as it was.
            auto point = txn_checkpoint(*txn);
            (void)text_insert(*txn, t, 0, std::string(pick(100), 'z'));
            txn_roll_back(*txn, point);
          }
        }
      }
      expect_bounded(*doc, where);
      if (pick(6) == 0) {
        (void)um->undo();
        expect_bounded(*doc, where + " undo");
      }
      if (pick(8) == 0) {
        (void)um->redo();
        expect_bounded(*doc, where + " redo");
      }
      if (pick(10) == 0) {
        auto ptxn = peer->transact();
        Branch* pt = *peer->get_or_create_root("t", TypeRef::Text);
        (void)text_insert(*ptxn, pt, 0, "\xF0\x9F\x98\x80peer");
        ptxn->commit();
        apply_bytes(*doc, encode_state_as_update(*peer, store_state_vector(doc->store())));
        expect_bounded(*doc, where + " peer");
      }
    }
    // A copy loaded from the whole state is bounded on its own count too.
    auto copy = new_doc(99);
    apply_bytes(*copy, encode_state_as_update(*doc));
    expect_bounded(*copy, "copy of seed " + std::to_string(seed));
  }
}

// A root map's entry adds its content's bound, its key and the root's name to the store's count,
// whatever its value: the
// plain values most entries hold are counted without the general walk, and count the same.
TEST(StateSizeBound, AMapEntryCountsItsContentAndKey) {
  const std::vector<Any> values = {Any::integer(7),       Any::float64(0.1),           Any::bigint(-5),
                                   Any::boolean(true),    Any::null(),                 Any::undefined(),
                                   Any::string(""),       Any::string("some text"),    Any::bytes("\x01\x02\x03"),
                                   Any::array({Any::string("x"), Any::integer(1)}), Any::object({{"k", Any::string("v")}})};
  auto doc = new_doc(3);
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string key = "key" + std::to_string(i);
    const uint64_t before = doc->store().encoded_content_bound;
    {
      auto txn = doc->transact();
      ASSERT_TRUE(map_set_value(*txn, m, key, values[i]));
    }
    const Item* entry = map_entry(m, key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(doc->store().encoded_content_bound - before,
              content_encoded_size_bound(entry->content) + key.size() + m->root_name().size())
        << i;
  }
  expect_bounded(*doc, "map of every kind of value");
}

TEST(StateSizeBound, NoneWhileStructsWait) {
  auto source = new_doc(1);
  Branch* t = *source->get_or_create_root("t", TypeRef::Text);
  {
    auto txn = source->transact();
    (void)text_insert(*txn, t, 0, "first");
  }
  StateVector after_first = store_state_vector(source->store());
  {
    auto txn = source->transact();
    (void)text_insert(*txn, t, 5, "second");
  }
  auto doc = new_doc(2);
  apply_bytes(*doc, encode_state_as_update(*source, after_first));
  ASSERT_TRUE(has_pending(*doc));
  EXPECT_FALSE(state_update_size_bound(doc->store()).has_value());
}

}  // namespace
}  // namespace qp::crdt
