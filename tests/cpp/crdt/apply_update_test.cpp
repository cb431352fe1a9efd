#include <gtest/gtest.h>

#include <functional>

#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/struct_store.h"
#include "crdt/text.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::describe_doc;
using test::new_doc;

// A document of client 1 with a map {k: 1} and an array [10, 20, 30, 40] held in one item.
std::unique_ptr<Doc> base_doc(uint64_t client) {
  auto doc = new_doc(client);
  if (client != 1) {
    apply_bytes(*doc, encode_state_as_update(*base_doc(1)));
    return doc;
  }
  auto txn = doc->transact();
  Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
  Branch* a = *doc->get_or_create_root("a", TypeRef::Array);
  EXPECT_TRUE(map_set(*txn, m, "k", Input::value(Any::number(1))).ok());
  std::vector<Input> four;
  for (int v : {10, 20, 30, 40}) four.push_back(Input::value(Any::number(v)));
  EXPECT_TRUE(array_insert(*txn, a, 0, std::move(four)).ok());
  return doc;
}

// Client 9's edits of the base: k overwritten (deleting client 1's value), "x" inserted in the
// middle of client 1's array item (splitting it), a new root "n", and the first element removed.
// Client 9's clocks: 0 is k, 1 is "x", 2 is n's entry.
std::string peer_edits(std::unique_ptr<Doc>& peer) {
  peer = base_doc(9);
  StateVector sv = store_state_vector(peer->store());
  auto txn = peer->transact();
  EXPECT_TRUE(map_set(*txn, *peer->get_or_create_root("m", TypeRef::Map), "k", Input::value(Any::number(2))).ok());
  Branch* a = *peer->get_or_create_root("a", TypeRef::Array);
  std::vector<Input> x;
  x.push_back(Input::value(Any::string("x")));
  EXPECT_TRUE(array_insert(*txn, a, 2, std::move(x)).ok());
  EXPECT_TRUE(map_set(*txn, *peer->get_or_create_root("n", TypeRef::Map), "z", Input::value(Any::number(3))).ok());
  EXPECT_TRUE(array_remove(*txn, a, 0, 1).ok());
  txn->commit();
  return encode_state_as_update(*peer, sv);
}

// A struct of client 3 that names client 9's plain "x" item as its parent type.
ClientBlocks bad_block() {
  BlockRef ref;
  ref.kind = BlockRef::Kind::Item;
  ref.id = Id{3, 0};
  ref.length = 1;
  ref.parent.kind = ParentRef::Kind::Item;
  ref.parent.item = Id{9, 1};
  ref.content.content = ContentAny{{Any::number(7)}};
  return ClientBlocks{3, {std::move(ref)}};
}

Result<ApplyOutcome, DocError> apply_decoded(Doc& doc, DecodedUpdate update) {
  auto txn = doc.transact("remote");
  auto r = apply_update(*txn, std::move(update));
  txn->commit();
  return r;
}

// Every struct of the document with its links and origins, client by client.
std::string struct_links(const Doc& doc) {
  auto id = [](const Item* item) { return item ? std::to_string(item->id.client) + ":" + std::to_string(item->id.clock) : std::string("-"); };
  auto opt = [](const OptionalId& o) { return o ? std::to_string(o->client) + ":" + std::to_string(o->clock) : std::string("-"); };
  std::string out;
  for (const auto& [client, structs] : doc.store().clients) {
    for (const Item* s : structs) {
      out += id(s) + "+" + std::to_string(s->length) + (s->gc ? " gc" : "") + (s->deleted ? " del" : "") + " <" + id(s->left) +
             " >" + id(s->right) + " o " + opt(doc.store().origins.origin(*s)) + " ro " +
             opt(doc.store().origins.right_origin(*s)) + "\n";
    }
  }
  return out;
}

// Applies a peer's update to `direct` as it is (an update of one struct takes the shorter roads)
// and to `general` beside an empty section of a second client, which takes the general road: the
// two replicas must stay the same struct for struct.
void apply_by_both_roads(Doc& direct, Doc& general, const std::string& update) {
  ASSERT_EQ(apply_bytes(direct, update), ApplyOutcome::Applied);
  DecodedUpdate beside = *decode_update(update);
  beside.clients.push_back(ClientBlocks{77, {}});
  auto applied = apply_decoded(general, std::move(beside));
  ASSERT_TRUE(applied.ok());
  ASSERT_EQ(*applied, ApplyOutcome::Applied);
  EXPECT_EQ(describe_doc(direct), describe_doc(general));
  EXPECT_EQ(struct_links(direct), struct_links(general));
  EXPECT_EQ(test::hex(encode_state_as_update(direct)), test::hex(encode_state_as_update(general)));
}

TEST(ApplyUpdate, ARefusedUpdateLeavesTheDocumentAsItWas) {
  // The valid structs of client 9 are integrated first (higher clients go first), then client
  // 3's struct is refused: the overwrite, the split, the new root and the inserted item must all
  // be gone again.
  std::unique_ptr<Doc> peer;
  std::string edits = peer_edits(peer);
  auto doc = base_doc(5);
  std::string before = describe_doc(*doc);
  DecodedUpdate spoiled = *decode_update(edits);
  spoiled.clients.push_back(bad_block());
  auto r = apply_decoded(*doc, std::move(spoiled));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "block parent is neither deleted nor a shared type: 3:0");
  EXPECT_EQ(describe_doc(*doc), before);
  EXPECT_EQ(doc->find_root("n"), nullptr);
  // The valid update still arrives whole and the documents converge.
  EXPECT_EQ(apply_bytes(*doc, edits), ApplyOutcome::Applied);
  EXPECT_EQ(test::hex(encode_state_as_update(*doc)), test::hex(encode_state_as_update(*peer)));
  Branch* a = doc->find_root("a");
  EXPECT_EQ(array_length(a), 4u);
  EXPECT_EQ(map_get(doc->find_root("m"), "k")->any, Any::number(2));
}

TEST(ApplyUpdate, ARefusalWhileRetryingPendingStructsUndoesDeletionsToo) {
  // The bad struct waits for client 9 as pending data. The valid update brings client 9, its
  // delete set removes an element, and the retried struct is refused: the removal, the
  // integrated structs and the pending data must be as before.
  std::unique_ptr<Doc> peer;
  std::string edits = peer_edits(peer);
  auto doc = base_doc(5);
  DecodedUpdate waiting;
  waiting.clients.push_back(bad_block());
  auto parked = apply_decoded(*doc, std::move(waiting));
  ASSERT_TRUE(parked.ok());
  EXPECT_EQ(*parked, ApplyOutcome::Pending);
  std::string before = describe_doc(*doc);
  auto r = apply_decoded(*doc, *decode_update(edits));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().status, DocStatus::InvalidParent);
  EXPECT_EQ(describe_doc(*doc), before);
  EXPECT_EQ(array_length(doc->find_root("a")), 4u);
}

TEST(ApplyUpdate, ARefusalKeepsTheTransactionsOwnEarlierChanges) {
  // Local edits made earlier in the same transaction survive a refused update in it, and the
  // transaction still reports exactly those.
  std::unique_ptr<Doc> peer;
  std::string edits = peer_edits(peer);
  auto doc = base_doc(5);
  auto reference = base_doc(5);
  std::vector<std::string> seen;
  doc->observe_after_transaction("o", [&](const TransactionSummary& s) {
    std::string d;
    for (auto& [client, ranges] : s.delete_set.clients)
      for (auto& r : ranges) d += std::to_string(client) + ":" + std::to_string(r.clock) + "+" + std::to_string(r.length) + " ";
    seen.push_back(d + (s.transaction.local() ? "local" : "remote"));
  });
  DecodedUpdate spoiled = *decode_update(edits);
  spoiled.clients.push_back(bad_block());
  for (Doc* d : {doc.get(), reference.get()}) {
    auto txn = d->transact();
    ASSERT_TRUE(array_remove(*txn, d->find_root("a"), 3, 1).ok());
    if (d == doc.get()) {
      EXPECT_FALSE(apply_update(*txn, spoiled).ok());
    }
  }
  EXPECT_EQ(describe_doc(*doc), describe_doc(*reference));
  EXPECT_EQ(seen, (std::vector<std::string>{"1:4+1 local"}));
}

// Client 1's map "s" of two texts, a = "AAA" (clocks 2 to 4) and b = "BBB" (clocks 5 to 7), as
// Yjs 13.5 encodes it; the same after b was deleted from the map, its characters collected.
constexpr const char* kTwoTexts = "0104010027010173016102270101730162020400010003414141040001010342424200";
constexpr const char* kTwoTextsBDeleted = "0104010027010173016102210101730162010400010003414141000301010201010503";

std::u16string text_at(const Doc& doc, const std::string& key) {
  auto v = map_get(doc.find_root("s"), key);
  return v && v->type ? text_string(v->type) : u"<none>";
}

TEST(ApplyUpdate, AnItemWhoseNeighboursLieApartIsPlacedWhereYjsAndYrsShowIt) {
  // Client 2 inserts "x" with its origin and right origin as named: replicas that placed earlier
  // items differently send such items in ordinary typing. Yjs links the item after its left
  // neighbour and shows it in that text; yrs files it there too. Where the left neighbour was
  // collected, yrs places it by the right one (Yjs cannot apply it at all).
  struct Case {
    const char* name;
    const char* base;
    const char* update;
    std::u16string a;
    std::u16string b;
  };
  const Case cases[] = {
      {"left in a, right in b", kTwoTexts, "01010200c401040105017800", u"AAAx", u"BBB"},
      {"left in a, right collected", kTwoTextsBDeleted, "01010200c401040105017800", u"AAAx", u"<none>"},
      {"left collected, right in a", kTwoTextsBDeleted, "01010200c401060102017800", u"xAAA", u"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = new_doc(5);
    ASSERT_EQ(apply_bytes(*doc, test::unhex(c.base)), ApplyOutcome::Applied);
    ASSERT_EQ(apply_bytes(*doc, test::unhex(c.update)), ApplyOutcome::Applied);
    EXPECT_EQ(text_at(*doc, "a"), c.a);
    EXPECT_EQ(text_at(*doc, "b"), c.b);
    EXPECT_EQ(text_length(map_get(doc->find_root("s"), "a")->type), 4u);
    // The document's own state loads alike, and typing goes on in both texts.
    auto fresh = new_doc(6);
    ASSERT_EQ(apply_bytes(*fresh, encode_state_as_update(*doc)), ApplyOutcome::Applied);
    EXPECT_EQ(text_at(*fresh, "a"), c.a);
    {
      auto txn = doc->transact();
      ASSERT_TRUE(text_insert(*txn, map_get(doc->find_root("s"), "a")->type, 4, "z").ok());
    }
    EXPECT_EQ(text_at(*doc, "a"), c.a + u"z");
  }
}

TEST(ApplyUpdate, AnUpdateOfOneItemIntegratesAsAnyUpdateDoes) {
  // A peer's update of one item (a keystroke, a new map entry) takes a shorter road when
  // everything it names is held, and so does the same update received again. Each such update
  // goes to one replica as it is and to another beside an empty section of a second client,
  // which takes the general road: the replicas must stay the same struct for struct.
  auto base = new_doc(1);
  {
    auto txn = base->transact();
    ASSERT_TRUE(text_insert(*txn, *base->get_or_create_root("t", TypeRef::Text), 0, "abcdef").ok());
    ASSERT_TRUE(map_set(*txn, *base->get_or_create_root("m", TypeRef::Map), "k", Input::value(Any::number(1))).ok());
  }
  {
    auto txn = base->transact();
    ASSERT_TRUE(text_delete(*txn, base->find_root("t"), 2, 2).ok());
  }
  auto peer = new_doc(9);
  auto direct = new_doc(5);
  auto general = new_doc(6);
  for (Doc* d : {peer.get(), direct.get(), general.get()})
    ASSERT_EQ(apply_bytes(*d, encode_state_as_update(*base)), ApplyOutcome::Applied);
  struct Step {
    const char* name;
    std::function<void(Transaction&)> edit;
  };
  auto type_at = [&](uint64_t index, const char* text) {
    return [&peer, index, text](Transaction& txn) { ASSERT_TRUE(text_insert(txn, *peer->get_or_create_root("t", TypeRef::Text), index, text).ok()); };
  };
  auto set = [&](const char* key, int value) {
    return [&peer, key, value](Transaction& txn) {
      ASSERT_TRUE(map_set(txn, *peer->get_or_create_root("m", TypeRef::Map), key, Input::value(Any::number(value))).ok());
    };
  };
  const Step steps[] = {
      {"inside an item", type_at(1, "x")},
      {"where characters were deleted", type_at(3, "y")},
      {"at the start", type_at(0, "z")},
      {"at the end", type_at(7, "w")},
      {"right after the last keystroke", type_at(8, "v")},
      {"a new key of a root map", set("n", 2)},
      {"a key overwritten", set("k", 3)},
      {"a nested text",
       [&peer](Transaction& txn) {
         ASSERT_TRUE(map_set(txn, *peer->get_or_create_root("m", TypeRef::Map), "r", Input::shared(TypeRef::Text)).ok());
       }},
      {"the first characters of a nested text made alone",
       [&peer](Transaction& txn) {
         auto nested = map_get(*peer->get_or_create_root("m", TypeRef::Map), "r");
         ASSERT_TRUE(nested && nested->type);
         ASSERT_TRUE(text_insert(txn, nested->type, 0, "p").ok());
       }},
      {"a nested text's first characters",
       [&peer](Transaction& txn) {
         auto nested = map_set(txn, *peer->get_or_create_root("m", TypeRef::Map), "s", Input::shared(TypeRef::Text));
         ASSERT_TRUE(nested.ok());
         ASSERT_TRUE(text_insert(txn, *nested, 0, "q").ok());
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    StateVector sv = store_state_vector(peer->store());
    {
      auto txn = peer->transact();
      step.edit(*txn);
    }
    const std::string update = encode_state_as_update(*peer, sv);
    // Each update arrives twice: the second time it changes nothing.
    for (int time = 0; time < 2; ++time) {
      apply_by_both_roads(*direct, *general, update);
    }
  }
  EXPECT_EQ(text_string(direct->find_root("t")), u"zaxbyefwv");
  EXPECT_EQ(test::hex(encode_state_as_update(*direct)), test::hex(encode_state_as_update(*peer)));
}


TEST(ApplyUpdate, AKeystrokeBetweenItsNeighboursIntegratesAsAnyUpdateDoes) {
  // A peer's keystroke whose neighbours lie next to each other takes the shortest road; one
  // whose place holds other items, or whose neighbours are collected or elsewhere, the general
  // one. Each update goes to one replica alone and to another beside an empty section of a
  // second client, which takes the general road: the two must stay the same struct for struct.
  auto base = new_doc(1);
  Branch* t = *base->get_or_create_root("t", TypeRef::Text);
  {
    auto txn = base->transact();
    ASSERT_TRUE(text_insert(*txn, t, 0, "a\xF0\x9F\x98\x80" "bcdef").ok());
  }
  {
    // Merged into the item before it when the transaction ends.
    auto txn = base->transact();
    ASSERT_TRUE(text_insert(*txn, t, 8, "gh").ok());
  }
  // 150 items of one character each, typed at the start one after another (none merges), so
  // that the client's structs span chunks.
  for (int k = 0; k < 150; ++k) {
    auto txn = base->transact();
    ASSERT_TRUE(text_insert(*txn, t, 0, std::string(1, static_cast<char>('A' + k % 26))).ok());
  }
  auto direct = new_doc(5);
  auto general = new_doc(6);
  auto peer = new_doc(9);
  auto other = new_doc(12);
  for (Doc* d : {direct.get(), general.get(), peer.get(), other.get()})
    ASSERT_EQ(apply_bytes(*d, encode_state_as_update(*base)), ApplyOutcome::Applied);
  auto text_of = [](Doc& doc) { return doc.get_or_create_root("t", TypeRef::Text).value(); };
  auto type = [&](Doc& doc, uint64_t index, std::string text) {
    return [&doc, &text_of, index, text]() {
      auto txn = doc.transact();
      ASSERT_TRUE(text_insert(*txn, text_of(doc), index, text).ok());
    };
  };
  auto erase = [&](Doc& doc, uint64_t index, uint64_t length) {
    return [&doc, &text_of, index, length]() {
      auto txn = doc.transact();
      ASSERT_TRUE(text_delete(*txn, text_of(doc), index, length).ok());
    };
  };
  struct Step {
    const char* name;
    Doc* by;
    std::function<void()> edit;
  };
  // The text starts with 150 single characters, then "a", the emoji's two units, "bcdefgh".
  const Step steps[] = {
      {"inside the first item", peer.get(), type(*peer, 155, "x")},
      {"right after the last keystroke", peer.get(), type(*peer, 156, "y")},
      {"inside the item merged with the one after it", peer.get(), type(*peer, 161, "z")},
      {"after a surrogate pair", peer.get(), type(*peer, 153, "\xF0\x9F\x98\x81")},
      {"a pair of another client at the same place", other.get(), type(*other, 153, "\xC3\xA9")},
      {"between two single-character items", peer.get(), type(*peer, 3, "q")},
      {"at a chunk's first struct", peer.get(), type(*peer, 64, "r")},
      {"at a chunk's last struct", peer.get(), type(*peer, 129, "s")},
      {"sixteen characters", peer.get(), type(*peer, 100, "0123456789abcdef")},
      {"seventeen characters", peer.get(), type(*peer, 120, "0123456789abcdefg")},
      {"where another client typed", other.get(), type(*other, 155, "w")},
      {"its neighbours deleted", peer.get(), erase(*peer, 10, 4)},
      {"between deleted neighbours", peer.get(), type(*peer, 10, "d")},
      {"a deletion of another client", other.get(), erase(*other, 20, 3)},
      {"inside what another client deleted", peer.get(), type(*peer, 21, "e")},
      {"at the end", peer.get(), type(*peer, 0, "f")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    StateVector sv = store_state_vector(step.by->store());
    step.edit();
    const std::string update = encode_state_as_update(*step.by, sv);
    apply_by_both_roads(*direct, *general, update);
    EXPECT_EQ(text_string(direct->find_root("t")), text_string(general->find_root("t")));
  }
  // The two peers, each given what the other typed, read as the replicas do.
  apply_bytes(*peer, encode_state_as_update(*other, store_state_vector(peer->store())));
  EXPECT_EQ(text_string(peer->find_root("t")), text_string(direct->find_root("t")));
  EXPECT_EQ(test::hex(encode_state_as_update(*direct)), test::hex(encode_state_as_update(*peer)));
}

}  // namespace
}  // namespace qp::crdt
