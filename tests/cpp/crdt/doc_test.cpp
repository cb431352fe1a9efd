/*
 * Drives documents from outside: values are written inside a transaction, the document's state is
 * encoded to bytes, and those bytes are applied to a second document whose entries, state vector
 * or re-encoding are then compared. Where two ways of writing must agree, both documents get the
 * same client id, because ids are part of the encoded bytes. Braced blocks end a transaction
 * before the next step, since a document accepts one at a time and its observers run when it
 * closes. Fixture files supply ready-made updates for the cases about value kinds, collection and
 * pending structs.
 */
#include <gtest/gtest.h>

#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/item.h"
#include "crdt/map.h"
#include "crdt/struct_store.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::fixture;
using test::new_doc;

// Accepted ids run from 1 to 2^53 - 1, the range in which a double still tells neighbouring
// integers apart. Both ends are probed from both sides: 0 and 2^53 fail, 1 and 2^53 - 1 pass.
TEST(Doc, ClientIdsMustFitWhatPeersCanRead) {
  EXPECT_FALSE(Doc::create(0).ok());
  EXPECT_TRUE(Doc::create(1).ok());
  EXPECT_TRUE(Doc::create((uint64_t{1} << 53) - 1).ok());  // the bootstrap writer's id
  auto big = Doc::create(uint64_t{1} << 53);
  ASSERT_FALSE(big.ok());
  // The message prints the refused id in full decimal, and 2^53 is 9007199254740992. Rewording the
  // error text breaks this comparison.
  EXPECT_EQ(big.error().message(), "invalid client id: 9007199254740992");
}

// Uses the largest accepted id, so a writer that dropped high bits anywhere on the way would show
// it both in the raw bytes and in what a peer stores.
TEST(Doc, TheBareClientIdIsWrittenWithoutMasking) {
  auto doc = new_doc((uint64_t{1} << 53) - 1);
  {
    auto txn = doc->transact("pptx:bootstrap");
    auto m = doc->get_or_create_root("pptx:meta", TypeRef::Map);
    ASSERT_TRUE(map_set(*txn, *m, "k", Input::value(Any::number(1))).ok());
  }
  // One client, its id, then its clock. The id is 53 one-bits written seven at a time, low bits
  // first: seven full groups give seven ff bytes, and the remaining four bits give 0f. The clock
  // is 1 because one value was written.
  EXPECT_EQ(test::hex(encode_state_vector(*doc)), "01ffffffffffffff0f01");
  auto peer = new_doc(7);
  apply_bytes(*peer, encode_state_as_update(*doc));
  // The peer's own id 7 is missing from its state vector: applying foreign structs adds their
  // author's clock and nothing for the reader.
  EXPECT_EQ(store_state_vector(peer->store()), (StateVector{{(uint64_t{1} << 53) - 1, 1}}));
}

// A second transaction is refused with an error while the first is open; the call neither waits
// nor nests.
TEST(Doc, OneTransactionAtATime) {
  auto doc = new_doc(1);
  auto a = doc->transact("a");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(doc->transact("b").error().status, DocStatus::TransactionActive);
  // The variable lives until the end of the test, so the explicit commit is what frees the
  // document for the next transaction. Leaving the scope would come too late.
  a->commit();
  EXPECT_TRUE(doc->transact("c").ok());
}

// A root can exist before its type is known, because an update carries a root's name but not what
// kind of type it is. The first typed request settles that, and later requests have to agree with
// it.
TEST(Doc, RootsAreFoundWithoutCreatingAndTypedWhenItemsCameFirst) {
  auto doc = new_doc(2);
  EXPECT_EQ(doc->find_root("m"), nullptr);
  EXPECT_EQ(doc->find_root("m"), nullptr);  // looking did not create it
  apply_bytes(*doc, fixture("kinds.bin"));
  Branch* m = doc->find_root("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, TypeRef::Unset);  // only the update named it
  auto typed = doc->get_or_create_root("m", TypeRef::Map);
  ASSERT_TRUE(typed.ok());
  // Typing the root keeps the same Branch, so pointers taken from find_root earlier stay valid and
  // the items that arrived first are still reachable through it.
  EXPECT_EQ(*typed, m);
  EXPECT_EQ(map_get(m, "s")->any.as_string(), "h\xC3\xA9llo \xF0\x9F\x98\x80");
  // The root is a Map by now, so asking for an Array reports a mismatch instead of changing the
  // type under existing holders.
  EXPECT_EQ(doc->get_or_create_root("m", TypeRef::Array).error().status, DocStatus::RootTypeMismatch);
}

// Reads one fixture through the map and array accessors, checking the stored kind where the number
// alone would not tell the encodings apart, as with Float32.
TEST(Doc, MapHoldsEveryValueKindAndNestedTypes) {
  auto doc = new_doc(3);
  apply_bytes(*doc, fixture("kinds.bin"));
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  EXPECT_EQ(map_get(m, "undef")->any.kind(), Any::Kind::Undefined);
  EXPECT_EQ(map_get(m, "null")->any.kind(), Any::Kind::Null);
  EXPECT_EQ(map_get(m, "int")->any.as_number(), 43);
  EXPECT_EQ(map_get(m, "f32")->any.kind(), Any::Kind::Float32);
  EXPECT_EQ(map_get(m, "f64")->any.as_number(), 0.1);
  // Objects are read as an ordered list of key and value pairs, hence the index 0 and .second. The
  // value is a bigint, a kind of its own that is read with as_bigint and not as_number.
  EXPECT_EQ(map_get(m, "big")->any.as_object()[0].second.as_bigint(), 12345678901234);
  EXPECT_TRUE(map_get(m, "t")->any.as_bool());
  EXPECT_FALSE(map_has(m, "f"));
  // The buffer starts with a zero byte, so the comparison needs a string built with an explicit
  // length; a plain literal would end at that byte.
  EXPECT_EQ(map_get(m, "bin")->any.as_string(), test::bytes({0, 1, 255}));
  EXPECT_EQ(any_to_json(map_get(m, "obj")->any), R"({"x":[1,"y",null]})");
  Branch* nested = map_get(m, "nested")->type;
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(map_get(nested, "deep")->any.as_string(), "yes");
  Branch* list = map_get(m, "list")->type;
  ASSERT_EQ(array_length(list), 2u);
  EXPECT_EQ(array_get(list, 1)->any.as_string(), "q");
  EXPECT_EQ(map_size(m), 13u);
  std::vector<std::string> keys;
  for (auto& [k, v] : map_entries(m)) keys.push_back(k);
  // Entries come back sorted by key, so callers can rely on a stable order that does not depend on
  // when the keys were written.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  Branch* a = *doc->get_or_create_root("a", TypeRef::Array);
  std::vector<double> nums;
  for (auto& v : array_values(a)) nums.push_back(v.any.as_number());
  EXPECT_EQ(nums, (std::vector<double>{1, 4, 5}));
}

// Covers overwriting, removing and filling a nested type within a single transaction, then reads
// the result both locally and from a peer.
TEST(Doc, MapSetGetRemoveAndNestedWrites) {
  auto doc = new_doc(4);
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  {
    auto txn = doc->transact();
    ASSERT_TRUE(map_set(*txn, m, "a", Input::value(Any::string("x"))).ok());
    ASSERT_TRUE(map_set(*txn, m, "a", Input::value(Any::number(2))).ok());
    ASSERT_TRUE(map_set(*txn, m, "b", Input::value(Any::bytes("\x01\x02"))).ok());
    // For a shared input, map_set hands back the new nested Branch, which can be filled at once in
    // the same transaction.
    Branch* inner = *map_set(*txn, m, "inner", Input::shared(TypeRef::Array));
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(array_insert(*txn, inner, 0, {Input::value(Any::boolean(true))}).ok());
    EXPECT_TRUE(map_remove(*txn, m, "b"));
    // The result says whether a live entry was removed, so a second removal and a key that was not
    // written both give false and are not errors.
    EXPECT_FALSE(map_remove(*txn, m, "b"));
    EXPECT_FALSE(map_remove(*txn, m, "never"));
  }
  EXPECT_EQ(map_get(m, "a")->any.as_number(), 2);
  EXPECT_FALSE(map_get(m, "b").has_value());
  EXPECT_EQ(array_length(map_get(m, "inner")->type), 1u);
  // A peer reading our whole state sees the same.
  auto peer = new_doc(5);
  apply_bytes(*peer, encode_state_as_update(*doc));
  Branch* pm = *peer->get_or_create_root("m", TypeRef::Map);
  EXPECT_EQ(map_get(pm, "a")->any.as_number(), 2);
  EXPECT_FALSE(map_has(pm, "b"));
  EXPECT_TRUE(array_get(map_get(pm, "inner")->type, 0)->any.as_bool());
  Branch* arr = *doc->get_or_create_root("arr", TypeRef::Array);
  auto txn = doc->transact();
  // Map writes check the type of the branch they are given: an Array root is refused with
  // WrongType.
  EXPECT_EQ(map_set(*txn, arr, "k", Input::value(Any::null())).error().status, DocStatus::WrongType);
}

// Writing a plain value without an Input is the same write: the same document, update by update,
// for a fresh key, an overwritten one, a repeated text, a byte buffer and a refused array.
TEST(Doc, PlainValueWritesMatchInputWrites) {
  const KnownKey kA{"a"};
  // The order matters. "a" is overwritten again and again with changing kinds, so replacing a
  // string by a number and the reverse both occur, and "x" returns at the end after "c" has
  // already used it. The numbers include fractions, a negative and 2^32, which no longer fits in
  // 32 bits.
  const std::vector<std::pair<std::string, Any>> writes = {
      {"a", Any::string("x")},  {"a", Any::number(2.5)},      {"b", Any::boolean(false)},
      {"c", Any::string("x")},  {"d", Any::bytes("\x01\x02")}, {"e", Any::array({Any::null(), Any::integer(3)})},
      {"a", Any::number(-7)},   {"a", Any::boolean(true)},    {"a", Any::number(0.5)},
      {"a", Any::number(0.1)},  {"a", Any::number(4294967296.0)},
      {"a", Any::object({})},   {"f", Any::string("")},       {"a", Any::string("x")},
      {"g", Any::string("y")},
  };
  // The documents share client id 7 on purpose. Ids and clocks are part of an update, so documents
  // with different ids could not produce equal bytes even for equal writes.
  auto by_input = new_doc(7);
  auto by_value = new_doc(7);
  // Strings written as texts, numbers and booleans under a known key as such, the rest as
  // values: the texts are shared as the values' are.
  auto by_text = new_doc(7);
  // Strings under a known key written as texts of their own, kept out of the shared copies.
  auto by_own = new_doc(7);
  Branch* mo = *by_own->get_or_create_root("m", TypeRef::Map);
  Branch* mi = *by_input->get_or_create_root("m", TypeRef::Map);
  Branch* mv = *by_value->get_or_create_root("m", TypeRef::Map);
  Branch* mt = *by_text->get_or_create_root("m", TypeRef::Map);
  for (const auto& [key, value] : writes) {
    // Taken before each write, so the comparisons below cover the structs of that single write and
    // a mismatch names the key that caused it. One vector serves all four documents, as they have
    // the same client and have made the same number of writes.
    const StateVector before = store_state_vector(by_input->store());
    {
      auto ti = by_input->transact();
      auto tv = by_value->transact();
      auto tt = by_text->transact();
      auto to = by_own->transact();
      // Picks the typed setter for this value. Kinds without a setter of their own, such as the
      // object written to "a", go through map_set_value in the documents that otherwise use typed
      // setters.
      const bool text = value.kind() == Any::Kind::String;
      if (key == "a") {
        ASSERT_TRUE((text ? map_set_own_string(*to, mo, kA, value.as_string()) : map_set_value(*to, mo, kA, value)).ok());
        ASSERT_TRUE(map_set(*ti, mi, kA, Input::value(value)).ok());
        ASSERT_TRUE(map_set_value(*tv, mv, kA, value).ok());
        ASSERT_TRUE((text                                ? map_set_string(*tt, mt, kA, value.as_string())
                     : value.is_number()                 ? map_set_number(*tt, mt, kA, value.as_number())
                     : value.kind() == Any::Kind::Bool ? map_set_bool(*tt, mt, kA, value.as_bool())
                                                         : map_set_value(*tt, mt, kA, value))
                        .ok());
      } else {
        ASSERT_TRUE(map_set_value(*to, mo, key, value).ok());
        ASSERT_TRUE(map_set(*ti, mi, key, Input::value(value)).ok());
        ASSERT_TRUE(map_set_value(*tv, mv, key, value).ok());
        ASSERT_TRUE((text ? map_set_string(*tt, mt, key, value.as_string()) : map_set_value(*tt, mt, key, value)).ok());
      }
    }
    EXPECT_EQ(encode_state_as_update(*by_value, before), encode_state_as_update(*by_input, before)) << key;
    EXPECT_EQ(encode_state_as_update(*by_text, before), encode_state_as_update(*by_input, before)) << key;
    EXPECT_EQ(encode_state_as_update(*by_own, before), encode_state_as_update(*by_input, before)) << key;
  }
  // This document is compared by value and not by address, because its texts under the known key
  // are kept as separate copies.
  EXPECT_EQ(map_get(mo, "a")->any, map_get(mi, "a")->any);
  EXPECT_EQ(encode_state_as_update(*by_value), encode_state_as_update(*by_input));
  EXPECT_EQ(encode_state_as_update(*by_text), encode_state_as_update(*by_input));
  // Equal texts share one copy in the document whichever way they were written.
  EXPECT_EQ(&map_get(mt, "c")->any.as_string(), &map_get(mt, "a")->any.as_string());
  // Compares addresses, not contents. "c" got its "x" in the fourth write and "a" got its own ten
  // writes later, after holding numbers, booleans and an object, so the copy must still be found
  // after the key stopped using it.
  EXPECT_EQ(&map_get(mv, "c")->any.as_string(), &map_get(mv, "a")->any.as_string());
  EXPECT_EQ(map_get(mt, "f")->any.as_string(), "");
  const auto entries = map_entries(mv);
  // The fifteen writes touch seven keys, "a" to "g", and overwritten values must not be listed as
  // entries of their own.
  ASSERT_EQ(entries.size(), map_size(mi));
  for (const auto& [key, value] : entries) {
    EXPECT_EQ(any_to_json(value.any), any_to_json(map_get(mi, key)->any)) << key;
    EXPECT_EQ(value.kind, map_get(mi, key)->kind) << key;
  }
  Branch* arr = *by_value->get_or_create_root("arr", TypeRef::Array);
  auto txn = by_value->transact();
  // Each setter makes its own type check, so each one is tried against an Array root.
  EXPECT_EQ(map_set_value(*txn, arr, "k", Any::null()).error().status, DocStatus::WrongType);
  EXPECT_EQ(map_set_string(*txn, arr, "k", "t").error().status, DocStatus::WrongType);
  EXPECT_EQ(map_set_number(*txn, arr, kA, 1).error().status, DocStatus::WrongType);
  EXPECT_EQ(map_set_bool(*txn, arr, kA, true).error().status, DocStatus::WrongType);
  EXPECT_EQ(map_set_own_string(*txn, arr, kA, "t").error().status, DocStatus::WrongType);
}

// A key's first entry is linked by the writer without the search a peer's integration makes:
// a peer that integrates the same update holds the same entries, links and deletions, also for
// entries written into a map that a deletion has already taken away.
TEST(Doc, FirstEntriesOfKeysMatchAPeersIntegration) {
  // Without collection, so that the entries of the map taken away stay to be compared.
  DocOptions kept;
  kept.gc = false;
  auto doc = std::move(Doc::create(7, kept).value());
  Branch* root = *doc->get_or_create_root("m", TypeRef::Map);
  Branch* inner = nullptr;
  {
    auto txn = doc->transact();
    inner = *map_set(*txn, root, "inner", Input::shared(TypeRef::Map));
    // In client 7's clocks the nested map is 0, "a" is 1, "b" is 2, the second "a" is 3 and "list"
    // is 4. The later writes "c" and "d" get 5 and 6.
    ASSERT_TRUE(map_set_value(*txn, inner, "a", Any::number(1)).ok());
    ASSERT_TRUE(map_set_string(*txn, inner, "b", "two").ok());
    ASSERT_TRUE(map_set_value(*txn, inner, "a", Any::number(3)).ok());  // not a first entry
    ASSERT_TRUE(map_set(*txn, inner, "list", Input::shared(TypeRef::Array)).ok());
  }
  {
    auto txn = doc->transact();
    // The inner pointer is used again after this removal. That works here because the document
    // does not collect, so the removed map and its entries are kept.
    ASSERT_TRUE(map_remove(*txn, root, "inner"));
  }
  {
    // Written into the map taken away: deleted as they are integrated.
    auto txn = doc->transact();
    ASSERT_TRUE(map_set_value(*txn, inner, "c", Any::number(4)).ok());
    ASSERT_TRUE(map_set_string(*txn, inner, "d", "five").ok());
  }
  EXPECT_FALSE(map_has(inner, "c"));
  EXPECT_FALSE(map_has(inner, "d"));
  // map_entry returns the key's latest item even when it is deleted, while map_has counts live
  // entries only. The write therefore succeeded and was recorded, but it is not visible.
  EXPECT_TRUE(map_entry(inner, "d")->is_deleted());
  auto peer = std::move(Doc::create(8, kept).value());
  apply_bytes(*peer, encode_state_as_update(*doc));
  EXPECT_EQ(encode_state_as_update(*peer), encode_state_as_update(*doc));
  EXPECT_EQ(store_check_invariants(doc->store()), "");
  Branch* peer_root = *peer->get_or_create_root("m", TypeRef::Map);
  // Reached through map_entry because the key was removed: map_get would report no value, and the
  // nested type could not be followed from there.
  Branch* peer_inner = std::get<ContentType>(map_entry(peer_root, "inner")->content).type;
  for (const char* key : {"a", "b", "list", "c", "d"}) {
    const Item* mine = map_entry(inner, key);
    const Item* theirs = map_entry(peer_inner, key);
    ASSERT_TRUE(mine && theirs) << key;
    EXPECT_EQ(mine->id, theirs->id) << key;
    EXPECT_EQ(mine->is_deleted(), theirs->is_deleted()) << key;
    // Neighbours are compared by id, since the two documents hold separate items and their
    // pointers can't match. An entry without a left neighbour yields an empty id on both sides.
    EXPECT_EQ(mine->left ? OptionalId(mine->left->id) : OptionalId(),
              theirs->left ? OptionalId(theirs->left->id) : OptionalId()) << key;
    EXPECT_EQ(mine->right == nullptr, theirs->right == nullptr) << key;
  }
}

// Bytes made by a source in small pieces, counting how often they are made.
class PiecesSource final : public BinarySource {
 public:
  // Owns the bytes, so the views handed out by each_piece point into memory that lives as long as
  // the source does.
  explicit PiecesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  void each_piece(const std::function<void(std::string_view)>& piece) const override {
    ++made;
    // Pieces are three bytes long and the last may be shorter: 305 bytes make 102 pieces, the last
    // of two bytes. A reader that assumes one piece, or equal pieces, fails on this.
    for (size_t at = 0; at < bytes_.size(); at += 3) piece(std::string_view(bytes_).substr(at, 3));
  }
  // Mutable because each_piece is const, yet the test has to count how often it runs.
  mutable int made = 0;

 private:
  std::string bytes_;
};

// A buffer backed by a source must give the same update and the same reads as one holding its
// bytes, while the bytes are produced only on demand.
TEST(Doc, ABufferMadeByASourceIsTheBufferItMakes) {
  std::string bytes = test::bytes({0, 1, 255, 0x7F, 0x80});
  // The buffer is now 305 bytes long. A var-uint byte carries seven bits, so one byte reaches only
  // to 127 and the length prefix needs a second.
  bytes += std::string(300, 'b');  // a length of two var-uint bytes
  auto source = std::make_shared<PiecesSource>(bytes);
  auto held = new_doc(6);
  auto made = new_doc(6);
  for (auto* doc : {held.get(), made.get()}) {
    Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
    auto txn = doc->transact();
    ASSERT_TRUE(map_set(*txn, m, "x", Input::value(Any::string("before"))).ok());
    ASSERT_TRUE(map_set(*txn, m, "b", doc == held.get() ? Input::binary(bytes) : Input::binary(source)).ok());
  }
  EXPECT_EQ(source->made, 0);  // nothing made until read or sent
  const std::string update = encode_state_as_update(*made);
  EXPECT_EQ(update, encode_state_as_update(*held));
  // The bound has to cover the real size, so a buffer reserved from it is large enough. Computing
  // it asks the source for its size but does not produce the bytes.
  EXPECT_LE(update.size(), *state_update_size_bound(made->store()));
  Branch* m = *made->get_or_create_root("m", TypeRef::Map);
  EXPECT_EQ(map_get(m, "b")->any.as_string(), bytes);
  const auto* content = std::get_if<ContentBinary>(&map_entry(m, "b")->content);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->size(), bytes.size());
  // A buffer backed by a source has no bytes in memory, so held() is null and callers need read(),
  // which takes a scratch string to work with.
  EXPECT_EQ(content->held(), nullptr);
  std::string scratch;
  EXPECT_EQ(content->read(scratch), bytes);
  // The three runs are the encoding of the update, the map_get that returned a string, and read().
  // Nothing is cached between them, and size(), held() and the size bound add no run.
  EXPECT_EQ(source->made, 3);
  // A peer holds the bytes it received.
  auto peer = new_doc(7);
  apply_bytes(*peer, update);
  EXPECT_EQ(map_get(*peer->get_or_create_root("m", TypeRef::Map), "b")->any.as_string(), bytes);
  // Empty held bytes are an empty buffer.
  EXPECT_EQ(ContentBinary(std::string()).size(), 0u);
  EXPECT_EQ(*ContentBinary(std::string()).held(), "");
}

TEST(Doc, ChangedTypesKeepTheirOrderThroughDeletionsAndRollBack) {
  // Past sixteen changed types the transaction finds them through a table: deleting a type takes
  // it out of the list and the table alike, and rolling back restores both.
  auto doc = new_doc(6);
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  std::vector<Branch*> nested;
  {
    auto txn = doc->transact();
    // Created in a transaction of its own, so the next one starts with an empty list of changed
    // types and records only what the test does.
    for (int i = 0; i < 40; ++i)
      nested.push_back(*map_set(*txn, m, "k" + std::to_string(i), Input::shared(TypeRef::Map)));
  }
  // Wrapped in a lambda returning void, as ASSERT macros need. A failed assertion leaves only the
  // lambda, and the test carries on.
  auto set = [&](Transaction& txn, int i) {
    ASSERT_TRUE(map_set(txn, nested[i], "x", Input::value(Any::number(i))).ok());
  };
  auto txn = doc->transact();
  for (int i = 0; i < 10; ++i) set(*txn, i);
  // Taken with ten types recorded, below the sixteen, while the writes that follow bring the list
  // to forty. Rolling back therefore crosses the point where the table comes into use.
  TxnCheckpoint point = txn_checkpoint(*txn);
  for (int i = 10; i < 40; ++i) set(*txn, i);
  // Types 25 and 33 were recorded after the checkpoint but 5 before it, so the roll back must drop
  // the first two for good and bring 5 back.
  for (int i : {25, 5, 33}) EXPECT_TRUE(map_remove(*txn, m, "k" + std::to_string(i)));
  std::vector<Branch*> expected;
  for (int i = 0; i < 40; ++i) {
    if (i == 5 || i == 25 || i == 33) continue;
    set(*txn, i);  // already recorded: not listed twice
    expected.push_back(nested[i]);
  }
  // The outer map comes last because it is first changed by the removals, after the forty nested
  // maps had been listed.
  expected.push_back(m);
  EXPECT_EQ(txn->changed_types(), expected);
  EXPECT_TRUE(txn->changed_within(m));
  EXPECT_TRUE(txn->changed_within(nested[39]));
  EXPECT_FALSE(txn->changed_within(nested[25]));
  txn_roll_back(*txn, point);
  // Type 5 is back in its old place between 4 and 6 and not appended at the end: the list is
  // exactly the first ten in their original order.
  EXPECT_EQ(txn->changed_types(), std::vector<Branch*>(nested.begin(), nested.begin() + 10));
  EXPECT_FALSE(txn->changed_within(nested[30]));
  // Type 30 was listed before the roll back and must be accepted as new again, once. Type 3 was
  // listed before the checkpoint and must not be added a second time, so the list ends with eleven
  // types.
  for (int i : {30, 3, 30}) set(*txn, i);
  expected.assign(nested.begin(), nested.begin() + 10);
  expected.push_back(nested[30]);
  EXPECT_EQ(txn->changed_types(), expected);
}

TEST(Doc, ArrayInsertRemoveAndBounds) {
  auto doc = new_doc(6);
  Branch* a = *doc->get_or_create_root("a", TypeRef::Array);
  auto txn = doc->transact();
  std::vector<Input> abc;
  for (const char* s : {"a", "b", "c", "d"}) abc.push_back(Input::value(Any::string(s)));
  ASSERT_TRUE(array_insert(*txn, a, 0, std::move(abc)).ok());
  ASSERT_TRUE(array_insert(*txn, a, 2, {Input::value(Any::string("X")), Input::shared(TypeRef::Map)}).ok());
  // The list is now a, b, X, map, c, d. Removing one at 0 leaves b, X, map, c, d, and removing two
  // at 3 then takes c and d, which leaves b, X, map.
  ASSERT_TRUE(array_remove(*txn, a, 0, 1).ok());
  ASSERT_TRUE(array_remove(*txn, a, 3, 2).ok());
  // The length is 3, so 3 is the last index an insert may use. Index 4 is refused even though
  // there is nothing to insert.
  EXPECT_EQ(array_insert(*txn, a, 4, {}).error().status, DocStatus::IndexOutOfRange);
  // The start is in range but the end is not: 2 + 2 is past the length 3. Such a removal is
  // refused as a whole and not cut short, as the contents checked below still include the map at
  // index 2.
  EXPECT_EQ(array_remove(*txn, a, 2, 2).error().status, DocStatus::IndexOutOfRange);
  txn->commit();
  std::vector<std::string> seen;
  for (auto& v : array_values(a)) seen.push_back(v.kind == Value::Kind::Type ? "<map>" : v.any.as_string());
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "X", "<map>"}));
  EXPECT_EQ(store_check_invariants(doc->store()), "");
}

// Appends given the previous append's item write what inserts at the list's length write, also
// when that item is no longer the end (a later insert, a deleted tail, another list's item) and
// the append has to seek.
TEST(Doc, AppendsAfterTheLastItemMatchInsertsAtTheEnd) {
  // What happens between the third and fourth value. The first four are steps that both documents
  // take; the two hint cases change only the item passed to array_append.
  enum class Between { Nothing, MapWrite, InsertAtEnd, RemoveTail, ForeignHint, NullHint };
  for (Between between : {Between::Nothing, Between::MapWrite, Between::InsertAtEnd, Between::RemoveTail,
                          Between::ForeignHint, Between::NullHint}) {
    auto by_insert = new_doc(9);
    auto by_append = new_doc(9);
    for (bool append : {false, true}) {
      Doc& doc = append ? *by_append : *by_insert;
      Branch* a = *doc.get_or_create_root("a", TypeRef::Array);
      Branch* other = *doc.get_or_create_root("o", TypeRef::Array);
      Branch* m = *doc.get_or_create_root("m", TypeRef::Map);
      auto txn = doc.transact();
      ASSERT_TRUE(array_insert(*txn, other, 0, {Input::value(Any::string("x"))}).ok());
      Item* foreign = other->start;
      Item* last = nullptr;
      for (int i = 0; i < 6; ++i) {
        const std::string value = "v" + std::to_string(i);
        if (append) {
          // The hint is the item returned by the previous append, null for the first value. For
          // the fourth value it may be replaced by the first item of another list or by null, and
          // the append must still land at the end of this list.
          Item* hint = between == Between::ForeignHint && i == 3 ? foreign : between == Between::NullHint && i == 3 ? nullptr : last;
          auto r = array_append(*txn, a, hint, Any::string(value));
          ASSERT_TRUE(r.ok());
          last = *r;
        } else {
          ASSERT_TRUE(array_insert(*txn, a, array_length(a), {Input::value(Any::string(value))}).ok());
        }
        if (i != 2) continue;
        if (between == Between::MapWrite) {
          ASSERT_TRUE(map_set(*txn, m, "k", Input::value(Any::number(i))).ok());
        } else if (between == Between::InsertAtEnd) {
          ASSERT_TRUE(array_insert(*txn, a, array_length(a), {Input::value(Any::string("e"))}).ok());
        } else if (between == Between::RemoveTail) {
          // The list holds v0, v1 and v2 here, so this removes v1 and v2. The next append then
          // gets a hint to an item that is already deleted.
          ASSERT_TRUE(array_remove(*txn, a, array_length(a) - 2, 2).ok());
        }
      }
      // Appending to a Map is refused and must leave nothing behind. It runs in both documents, so
      // it does not disturb the comparison of their updates.
      EXPECT_FALSE(array_append(*txn, m, nullptr, Any::string("no")).ok());
      txn->commit();
      EXPECT_EQ(store_check_invariants(doc.store()), "");
    }
    EXPECT_EQ(encode_state_as_update(*by_append), encode_state_as_update(*by_insert)) << static_cast<int>(between);
  }
}

TEST(Doc, ObserversSeeOriginDeleteSetAndStateVectors) {
  auto doc = new_doc(8);
  struct Seen {
    std::string origin;
    bool deleted;
    StateVector before, after;
  };
  std::vector<Seen> seen;
  // Keys and origins are byte strings that may contain zeros, so they are built with an explicit
  // length. The callback captures seen by reference, which must outlive the transactions that
  // report to it.
  doc->observe_after_transaction(std::string("\x00\x01", 2), [&](const TransactionSummary& s) {
    seen.push_back({s.origin, !delete_set_empty(s.delete_set), s.before_state, s.after_state()});
  });
  int other = 0;
  doc->observe_after_transaction("other", [&](const TransactionSummary&) { ++other; });
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  {
    auto txn = doc->transact(std::string("\x00\x00\x00\x00\x00\x00\x00\x08", 8));
    (void)map_set(*txn, m, "k", Input::value(Any::number(1)));
  }
  { auto txn = doc->transact("read only"); }
  {
    auto txn = doc->transact("pptx:agent");
    map_remove(*txn, m, "k");
  }
  // Three transactions give three reports, including the one that only opened and closed without a
  // write.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].origin, std::string("\x00\x00\x00\x00\x00\x00\x00\x08", 8));
  EXPECT_EQ(seen[0].before, StateVector{});
  EXPECT_EQ(seen[0].after, (StateVector{{8, 1}}));
  EXPECT_FALSE(seen[0].deleted);
  EXPECT_EQ(seen[1].before, seen[1].after);  // nothing changed
  EXPECT_FALSE(seen[1].deleted);
  EXPECT_TRUE(seen[2].deleted);
  // A removal creates no struct and so does not move the clock. Comparing state vectors alone
  // would miss it; the delete set is what shows the change.
  EXPECT_EQ(seen[2].before, seen[2].after);
  EXPECT_EQ(other, 3);
  EXPECT_TRUE(doc->unobserve_after_transaction("other"));
  { auto txn = doc->transact(); }
  EXPECT_EQ(other, 3);
}

// Observers run in the order of their keys, whatever the order they came in; a second one under
// a key takes the first one's place.
TEST(Doc, ObserversRunInKeyOrder) {
  auto doc = new_doc(8);
  std::string order;
  int n = 0;
  for (const char* key : {"m", "b", "z", "a", "b"}) {
    // The number records the order of registration: m1, b2, z3, a4, b5. The second "b" replaces
    // b2, and sorting by key gives a4, b5, m1, z3.
    const std::string name = key + std::to_string(++n);
    doc->observe_after_transaction(key, [&order, name](const TransactionSummary&) { order += name + " "; });
  }
  { auto txn = doc->transact(); }
  EXPECT_EQ(order, "a4 b5 m1 z3 ");
  // Removing a key without an observer returns false and leaves the others registered.
  EXPECT_FALSE(doc->unobserve_after_transaction("c"));
  EXPECT_TRUE(doc->unobserve_after_transaction("m"));
  order.clear();
  { auto txn = doc->transact(); }
  EXPECT_EQ(order, "a4 b5 z3 ");
}

TEST(Doc, DeletedContentIsCollectedAsYjsDoes) {
  auto doc = new_doc(9);
  apply_bytes(*doc, fixture("collected.bin"));
  // The deleted nested map keeps its item with deleted content; its children became GC.
  EXPECT_FALSE(is_item_present(*doc, Id{31, 0}));
  EXPECT_TRUE(is_item_present(*doc, Id{31, 3}));
  // Encoding what was just applied gives the fixture's bytes again, so the collected structs
  // survive a round trip unchanged.
  EXPECT_EQ(test::hex(encode_state_as_update(*doc)), test::hex(fixture("collected.bin")));
  // Deleting locally collects too: the overwritten value's content is gone.
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  {
    auto txn = doc->transact();
    (void)map_set(*txn, m, "kept", Input::value(Any::string("new")));
  }
  // The overwritten entry is still found under its id, but its value has been replaced by deleted
  // content. With these default options the item itself is kept and only what it held goes.
  const Item* old = store_find(doc->store(), Id{31, 3});
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(std::holds_alternative<ContentDeleted>(old->content));
  // Without collection the content stays.
  DocOptions no_gc;
  no_gc.gc = false;
  auto keep = std::move(Doc::create(10, no_gc).value());
  Branch* km = *keep->get_or_create_root("m", TypeRef::Map);
  {
    auto txn = keep->transact();
    Branch* inner = *map_set(*txn, km, "gone", Input::shared(TypeRef::Map));
    (void)map_set(*txn, inner, "x", Input::value(Any::number(1)));
  }
  {
    auto txn = keep->transact();
    map_remove(*txn, km, "gone");
  }
  // The nested map was client 10's first struct, clock 0, and the value written into it is clock
  // 1. Both keep their original content after the removal.
  const Item* gone = store_find(keep->store(), Id{10, 0});
  EXPECT_TRUE(gone->deleted);
  EXPECT_TRUE(std::holds_alternative<ContentType>(gone->content));
  EXPECT_TRUE(std::holds_alternative<ContentAny>(store_find(keep->store(), Id{10, 1})->content));
}

TEST(Doc, RecordedDeletionsJoinRangesInAnyOrder) {
  struct Case {
    std::vector<std::pair<uint64_t, uint64_t>> marks;  // clock, length
    // Marks give a start and a length, while the expected ranges give a start and an exclusive
    // end: the mark {3, 2} covers [3, 5). In the bridging case {1, 3} covers [1, 4), which touches
    // [0, 1), contains [2, 3) and touches [4, 5).
    DeletedRanges expect;
  };
  const Case cases[] = {
      {{{0, 2}, {2, 3}}, {{0, 5}}},                   // touching on the right
      {{{5, 2}, {3, 2}}, {{3, 7}}},                   // touching on the left
      {{{0, 1}, {4, 1}, {2, 1}}, {{0, 1}, {2, 3}, {4, 5}}},
      {{{0, 1}, {2, 1}, {4, 1}, {1, 3}}, {{0, 5}}},   // one range bridges three
      {{{2, 6}, {3, 2}}, {{2, 8}}},                   // already covered
      {{{3, 2}, {0, 10}}, {{0, 10}}},                 // swallows an inner range
      {{{3, 1}, {0, 0}}, {{3, 4}}},                   // empty marks record nothing
  };
  for (const Case& c : cases) {
    // A fresh store for each case, because the marks are recorded under the same client 7 and
    // would otherwise join with those of the case before.
    StructStore store;
    for (auto [clock, length] : c.marks) store_mark_deleted(store, 7, clock, length);
    ASSERT_NE(store.deleted.find(7), nullptr);
    EXPECT_EQ(*store.deleted.find(7), c.expect);
  }
}

// Structs that arrive before what they build on are kept aside, passed on when the state is
// encoded, and integrated by the later call that delivers the missing part.
TEST(Doc, PendingUpdatesWaitForTheirDependencies) {
  auto doc = new_doc(12);
  EXPECT_EQ(apply_bytes(*doc, fixture("chain_2.bin")), ApplyOutcome::Pending);
  EXPECT_TRUE(has_pending(*doc));
  // Whether the root already exists while its items wait is left open: a missing root and an empty
  // one both count as length 0.
  EXPECT_EQ(doc->find_root("a") ? array_length(doc->find_root("a")) : 0u, 0u);
  // The whole-state update carries the pending structs and deletions on.
  std::string relay = encode_state_as_update(*doc);
  auto other = new_doc(13);
  EXPECT_EQ(apply_bytes(*other, relay), ApplyOutcome::Pending);
  EXPECT_EQ(apply_bytes(*other, fixture("chain_1.bin")), ApplyOutcome::Applied);
  // The outcome covers the waiting structs too. This one call applies the first part and then what
  // was kept aside, so nothing is pending afterwards.
  EXPECT_EQ(apply_bytes(*doc, fixture("chain_1.bin")), ApplyOutcome::Applied);
  EXPECT_FALSE(has_pending(*doc));
  for (Doc* d : {doc.get(), other.get()}) {
    std::vector<std::string> seen;
    for (auto& v : array_values(*d->get_or_create_root("a", TypeRef::Array))) seen.push_back(v.any.as_string());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "between", "three"}));  // chain.json
  }
  // Applying an update twice changes nothing.
  std::string before = encode_state_as_update(*doc);
  apply_bytes(*doc, fixture("chain_2.bin"));
  // The structs of the second update are already known by their ids and clocks, so applying it
  // again must neither repeat the array's values nor leave anything pending in the encoding.
  EXPECT_EQ(encode_state_as_update(*doc), before);
}

// The item covers clocks 0 to 4. A state vector of 2 means the peer holds clocks 0 and 1, so the
// diff starts at clock 2 with length 3.
TEST(Doc, DiffBeyondAStateVectorCutsItemsInTheMiddle) {
  auto doc = new_doc(14);
  Branch* a = *doc->get_or_create_root("a", TypeRef::Array);
  {
    auto txn = doc->transact();
    std::vector<Input> five;
    for (int i = 0; i < 5; ++i) five.push_back(Input::value(Any::number(i)));
    ASSERT_TRUE(array_insert(*txn, a, 0, std::move(five)).ok());
  }
  // One item of five units; a peer that has the first two receives the last three only.
  auto diff = decode_update(encode_state_as_update(*doc, StateVector{{14, 2}}));
  ASSERT_TRUE(diff.ok());
  ASSERT_EQ(diff->clients.size(), 1u);
  EXPECT_EQ(diff->clients[0].blocks[0].id.clock, 2u);
  EXPECT_EQ(diff->clients[0].blocks[0].length, 3u);
  // The cut part names the unit just before it, clock 1, as its origin. That is how the peer knows
  // to place it after the two values it already has.
  EXPECT_EQ(diff->clients[0].blocks[0].origin, (std::optional<Id>(Id{14, 1})));
  // With our own state vector nothing but the delete set travels.
  EXPECT_EQ(test::hex(encode_state_as_update(*doc, store_state_vector(doc->store()))), "0000");
}

TEST(Doc, UpdatesNamingANonTypeParentAreRefused) {
  auto doc = new_doc(15);
  // Client 1 puts a string into root "r"; client 2 names that string item as its parent.
  std::string u = test::bytes({2, 1, 2, 0, 0x08, 0, 1, 0, 1, 0x7D, 1, 1, 1, 0, 0x04, 1, 1, 'r', 1, 'x', 0});
  auto d = decode_update(u);
  // Decoding has to succeed, because the update is well formed. What kind of item the parent is
  // gets checked only when the update is applied.
  ASSERT_TRUE(d.ok()) << d.error().message();
  auto txn = doc->transact();
  auto r = apply_update(*txn, std::move(*d));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().status, DocStatus::InvalidParent);
  // The id in the message is that of the refused block, client 2 at clock 0, and not that of the
  // string item it names as its parent.
  EXPECT_EQ(r.error().message(), "block parent is neither deleted nor a shared type: 2:0");
}

// A document that collects map tombstones collects the entries a transaction overwrote wherever
// they lie among the text it deleted: at the start and at the end of a deleted range, and beside
// a range of text alone. The text stays as deleted content, the entries go.
TEST(Doc, OverwrittenEntriesAmongDeletedTextAreCollected) {
  DocOptions options;
  // Without this option an overwritten entry stays in the store as an item with deleted content;
  // with it the entry itself is turned into a collected struct.
  options.collect_map_tombstones = true;
  auto doc = std::move(Doc::create(3, options).value());
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  Branch* t = *doc->get_or_create_root("t", TypeRef::Text);
  {
    auto txn = doc->transact();
    ASSERT_TRUE(map_set_value(*txn, m, "k1", Any::number(1)).ok());  // clock 0
    ASSERT_TRUE(text_insert(*txn, t, 0, "ab").ok());                  // 1-2
    ASSERT_TRUE(map_set_value(*txn, m, "k2", Any::number(2)).ok());  // 3
    ASSERT_TRUE(text_insert(*txn, t, 2, "cdef").ok());                // 4-7
    ASSERT_TRUE(map_set_value(*txn, m, "k3", Any::number(3)).ok());  // 8
  }
  {
    // Deletes [0, 4), [5, 6) and [7, 9).
    auto txn = doc->transact();
    // Text positions count only what is still visible. Removing "ab" leaves "cdef", so the later
    // deletion at 1 takes "d" (clock 5), and the one at 2 in "cef" takes "f" (clock 7).
    ASSERT_TRUE(text_delete(*txn, t, 0, 2).ok());
    ASSERT_TRUE(map_set_value(*txn, m, "k2", Any::number(20)).ok());
    ASSERT_TRUE(map_set_value(*txn, m, "k1", Any::number(10)).ok());
    ASSERT_TRUE(text_delete(*txn, t, 1, 1).ok());
    ASSERT_TRUE(text_delete(*txn, t, 2, 1).ok());
    ASSERT_TRUE(map_set_value(*txn, m, "k3", Any::number(30)).ok());
  }
  EXPECT_EQ(store_check_invariants(doc->store()), "");
  EXPECT_EQ(text_string(t), u"ce");
  EXPECT_EQ(map_get(m, "k1")->any, Any::number(10));
  EXPECT_EQ(map_get(m, "k3")->any, Any::number(30));
  const StructList& structs = *doc->store().clients.find(3);
  // Clocks 0 and 3 are the two ends of [0, 4), with the deleted "ab" between them, and 8 is the
  // end of [7, 9). A pass that looked only at the start of each range would miss 3 and 8.
  for (uint64_t clock : {0u, 3u, 8u}) EXPECT_TRUE((*structs.find(clock))->gc) << clock;
  // The deleted characters a, b, d and f. Each must be marked deleted and still be an ordinary
  // item, so collecting the entries beside them has not swept them up as well.
  for (uint64_t clock : {1u, 2u, 5u, 7u}) {
    const Item* s = *structs.find(clock);
    EXPECT_TRUE(s->deleted && !s->gc) << clock;
  }
}

}  // namespace
}  // namespace qp::crdt
