// Index lookups that start from remembered positions must give exactly what a walk from the
// head of the list gives, and every remembered position must stay what such a walk finds as
// local edits, a peer's items and deletions, and undo change the list around it. Two documents of the same client run the same random edits; one keeps
// its markers, the other forgets them before every operation. Their chunks, arrays, reads and
// update bytes must agree throughout, across merges at commit, collection, a peer's updates and
// undo.
#include <gtest/gtest.h>

#include <random>

#include "crdt/item.h"
#include "crdt/list_index.h"
#include "crdt/list_marker.h"
#include "crdt/struct_store.h"
#include "crdt/undo_manager.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::delta_of;
using test::new_doc;

struct Replica {
  std::unique_ptr<Doc> doc;
  Branch* text = nullptr;
  Branch* array = nullptr;
  std::unique_ptr<UndoManager> undo;
  uint64_t now = 1700000000000;

  explicit Replica(uint64_t client) : doc(new_doc(client)) {
    text = doc->get_or_create_root("t", TypeRef::Text).value();
    array = doc->get_or_create_root("a", TypeRef::Array).value();
    UndoOptions opts;
    opts.tracked_origins = {"local"};
    opts.clock = [this] { return now; };
    undo = UndoManager::create(*doc, std::move(opts));
    undo->add_to_scope(text);
    undo->add_to_scope(array);
  }
};

std::string array_json(const Branch* a) {
  std::string out;
  for (const Value& v : array_values(a)) out += v.kind == Value::Kind::Type ? "<type>," : any_to_json(v.any) + ",";
  return out;
}

// Every marker of a list as a walk from the head finds it: a counted item of the list, the
// units up to and including it, and the attributes in effect after it. Empty when all hold.
std::string marker_faults(const Branch* list) {
  const std::vector<ListMarker>* markers = list_markers_of(list);
  if (!markers) return "";
  std::string out;
  for (const ListMarker& m : *markers) {
    uint64_t units = 0;
    AttrMap attrs;
    bool met = false;
    for (const Item* n = list->start; n && !met; n = n->right) {
      if (const ContentFormat* f = item_format(n)) {
        if (!n->deleted) attrs_apply_format(attrs, *f);
      } else if (!n->deleted && n->countable) {
        units += n->length;
      }
      met = n == m.item;
    }
    if (!met || m.item->deleted || !m.item->countable) {
      out += "a marker names no counted item of its list; ";
      continue;
    }
    if (units != m.index) out += "marker at " + std::to_string(m.index) + " ends at " + std::to_string(units) + "; ";
    // A marker a read left places units alone.
    if (!m.attrs_known) continue;
    bool same = attrs.size() == m.attrs.size();
    for (const auto& [key, value] : attrs.entries()) same = same && attr_strict_equal(m.attrs.get(key), value.get());
    if (!same) out += "marker at " + std::to_string(m.index) + " holds other attributes; ";
  }
  return out;
}

// One random edit, described by numbers drawn once and replayed on both replicas.
struct Edit {
  int kind = 0;
  uint64_t index = 0, length = 0;
  int attrs = 0;
  std::string text;
};

const TextAttributes* attrs_of(int n) {
  static const TextAttributes sets[] = {
      {{"bold", Any::boolean(true)}},
      {{"bold", Any::null()}},
      {{"italic", Any::boolean(true)}, {"size", Any::integer(12)}},
      {},
      {{"size", Any::integer(14)}, {"bold", Any::boolean(true)}},
  };
  return n < 5 ? &sets[n] : nullptr;  // 5: take the attributes in effect
}

void run(Replica& r, const Edit& e, bool forget) {
  auto txn = r.doc->transact("local");
  ASSERT_TRUE(txn.ok());
  if (forget) {
    list_markers_clear(r.text);
    list_markers_clear(r.array);
  }
  switch (e.kind) {
    case 0: ASSERT_TRUE(text_insert(*txn, r.text, e.index, e.text, attrs_of(e.attrs)).ok()); break;
    case 1: ASSERT_TRUE(text_delete(*txn, r.text, e.index, e.length).ok()); break;
    case 2: ASSERT_TRUE(text_format(*txn, r.text, e.index, e.length, *attrs_of(e.attrs % 5)).ok()); break;
    case 3: {
      Input in = e.attrs % 2 ? Input::shared(TypeRef::Map) : Input::value(Any::integer(double(e.length)));
      ASSERT_TRUE(text_insert_embed(*txn, r.text, e.index, std::move(in), *attrs_of(e.attrs % 5)).ok());
      break;
    }
    case 4: {
      std::vector<Input> values;
      for (uint64_t i = 0; i < e.length; ++i) values.push_back(Input::value(Any::string(e.text + std::to_string(i))));
      if (e.attrs == 0) values.push_back(Input::shared(TypeRef::Map));
      ASSERT_TRUE(array_insert(*txn, r.array, e.index, std::move(values)).ok());
      break;
    }
    case 5: ASSERT_TRUE(array_remove(*txn, r.array, e.index, e.length).ok()); break;
  }
}

// Array edits: elements (1 to 3, a nested map among them at times) at `index`, or a removal of
// up to 3 elements at a random place.
template <class Pick>
Edit array_insert_edit(Pick& pick, uint64_t index, int round) {
  Edit e;
  e.kind = 4;
  e.index = index;
  e.length = 1 + pick(3);
  e.attrs = int(pick(6));
  e.text = std::to_string(round) + ".";
  return e;
}

template <class Pick>
Edit array_remove_edit(Pick& pick, uint64_t alen) {
  Edit e;
  e.kind = 5;
  e.length = 1 + pick(std::min<uint64_t>(alen, 3));
  e.index = pick(alen - e.length + 1);
  return e;
}

TEST(ListMarkers, LookupsFromMarkersMatchWalksFromTheHead) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](uint64_t n) { return n == 0 ? uint64_t{0} : uint64_t(rng() % n); };
    Replica kept(1), forgot(1);
    auto peer = new_doc(2);
    uint64_t cursor = 0;  // where the last text edit ended: most edits continue there
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      uint64_t tlen = text_length(kept.text), alen = array_length(kept.array);
      int roll = int(pick(100));
      if (roll < 12) {
        // A peer edits both lists at random places: its items, deletions and marks are
        // integrated among the markers the kept replica holds.
        apply_bytes(*peer, encode_state_as_update(*kept.doc));
        {
          auto txn = peer->transact("peer");
          Branch* pt = peer->get_or_create_root("t", TypeRef::Text).value();
          Branch* pa = peer->get_or_create_root("a", TypeRef::Array).value();
          const uint64_t ptlen = text_length(pt), palen = array_length(pa);
          switch (pick(4)) {
            case 0:
              if (ptlen > 2) {
                ASSERT_TRUE(text_delete(*txn, pt, pick(ptlen - 2), 2).ok());
                break;
              }
              [[fallthrough]];
            case 1:
              if (ptlen > 4) {
                ASSERT_TRUE(text_format(*txn, pt, pick(ptlen - 4), 4, *attrs_of(int(pick(5)))).ok());
                break;
              }
              [[fallthrough]];
            default: ASSERT_TRUE(text_insert(*txn, pt, pick(ptlen + 1), "peer").ok());
          }
          if (palen > 1 && pick(3) == 0) ASSERT_TRUE(array_remove(*txn, pa, pick(palen - 1), 1).ok());
          else ASSERT_TRUE(array_insert(*txn, pa, pick(palen + 1), {Input::value(Any::string("p"))}).ok());
        }
        std::string update = encode_state_as_update(*peer);
        apply_bytes(*kept.doc, update);
        apply_bytes(*forgot.doc, update);
        ASSERT_EQ(marker_faults(kept.text), "");
        ASSERT_EQ(marker_faults(kept.array), "");
        continue;
      }
      if (roll < 16) {
        for (Replica* r : {&kept, &forgot}) ASSERT_TRUE(r->undo->undo().ok());
        ASSERT_EQ(marker_faults(kept.text), "");
        ASSERT_EQ(marker_faults(kept.array), "");
        continue;
      }
      Edit e;
      bool near = pick(4) != 0;
      cursor = std::min(cursor, tlen);
      if (roll < 40 || tlen == 0) {
        e.kind = 0;
        e.index = near ? cursor : pick(tlen + 1);
        e.text = std::string(1 + pick(5), char('a' + pick(26)));
        e.attrs = int(pick(6));
        cursor = e.index + e.text.size();
      } else if (roll < 55) {
        // Deleting backwards from the cursor, or a range anywhere.
        e.kind = 1;
        e.length = 1 + pick(std::min<uint64_t>(tlen, 3));
        e.index = near && cursor >= e.length ? cursor - e.length : pick(tlen - e.length + 1);
        cursor = e.index;
      } else if (roll < 65) {
        e.kind = 2;
        e.length = 1 + pick(std::min<uint64_t>(tlen, 8));
        e.index = pick(tlen - e.length + 1);
        e.attrs = int(pick(5));
      } else if (roll < 70) {
        e.kind = 3;
        e.index = near ? cursor : pick(tlen + 1);
        e.attrs = int(pick(5));
        e.length = round;
        cursor = e.index + 1;
      } else if (roll < 88 || alen == 0) {
        const uint64_t at = pick(3) ? alen : pick(alen + 1);
        e = array_insert_edit(pick, at, round);
      } else {
        e = array_remove_edit(pick, alen);
      }
      run(kept, e, false);
      run(forgot, e, true);
      ASSERT_FALSE(HasFatalFailure());
      if (pick(3) == 0) kept.now = forgot.now += 1000;  // a new undo step
      ASSERT_EQ(delta_of(kept.text), delta_of(forgot.text));
      ASSERT_EQ(array_json(kept.array), array_json(forgot.array));
      ASSERT_EQ(marker_faults(kept.text), "");
      ASSERT_EQ(marker_faults(kept.array), "");
      // Reads go through the markers too, near and far.
      std::vector<Value> values = array_values(kept.array);
      for (int i = 0; i < 3 && !values.empty(); ++i) {
        uint64_t at = pick(values.size());
        auto got = array_get(kept.array, at);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->kind, values[at].kind);
        ASSERT_EQ(any_to_json(got->any), any_to_json(values[at].any));
        ASSERT_EQ(got->type, values[at].type);
      }
    }
    EXPECT_EQ(encode_state_as_update(*kept.doc), encode_state_as_update(*forgot.doc));
    EXPECT_EQ(store_check_invariants(kept.doc->store()), "");
    EXPECT_GT(text_length(kept.text), 100u);
  }
}

// Markers are kept only where they spare a walk: lists of one item (what an opened deck holds per
// story, besides its paragraph mark) edited and read at every index make no marker record at
// all; long ones get markers.
TEST(ListMarkers, ShortListsKeepNone) {
  static const TextAttributes bold{{"bold", Any::boolean(true)}}, plain{{"bold", Any::null()}};
  for (int runs : {1, 40}) {
    SCOPED_TRACE(runs);
    auto doc = new_doc(1);
    Branch* text = doc->get_or_create_root("t", TypeRef::Text).value();
    Branch* array = doc->get_or_create_root("a", TypeRef::Array).value();
    for (int i = 0; i < runs; ++i) {
      auto txn = doc->transact("local");
      ASSERT_TRUE(text_insert(*txn, text, text_length(text), "ab", i % 2 ? &bold : &plain).ok());
      // Nested types never merge, so the array keeps one item per element.
      ASSERT_TRUE(array_insert(*txn, array, array_length(array), {Input::shared(TypeRef::Map)}).ok());
    }
    for (uint64_t at = 0; at < uint64_t(runs); ++at) ASSERT_TRUE(array_get(array, at));
    list_markers_clear(text);
    {
      auto txn = doc->transact("local");
      ASSERT_TRUE(text_insert(*txn, text, text_length(text) - 1, "x").ok());
    }
    const bool long_list = runs > 1;
    EXPECT_EQ(text->markers != nullptr, long_list);
    EXPECT_EQ(array->markers != nullptr, long_list);
    if (long_list) {
      EXPECT_FALSE(text->markers->list.empty() || array->markers->list.empty());
    }
  }
}

// A peer's keystroke, and its deletion, move the markers right of it instead of dropping them:
// typing between peers does not send the next lookup back to the head of a long list. A
// keystroke far from every marker gives the list a units index, which places it and the next
// ones; each marker stays what a walk from the head finds.
TEST(ListMarkers, APeersKeystrokeKeepsTheMarkers) {
  static const TextAttributes bold{{"bold", Any::boolean(true)}}, plain{{"bold", Any::null()}};
  for (bool styled : {true, false}) {
    SCOPED_TRACE(styled ? "styled runs" : "plain text");
    auto doc = new_doc(1);
    Branch* text = doc->get_or_create_root("t", TypeRef::Text).value();
    for (int i = 0; i < 400; ++i) {
      // Each run put before the last, so that plain runs stay items of their own.
      auto txn = doc->transact("local");
      const TextAttributes* attrs = styled ? (i % 2 ? &bold : &plain) : nullptr;
      ASSERT_TRUE(text_insert(*txn, text, 0, "abcd", attrs).ok());
    }
    // Lookups spread over the text leave markers at their places.
    for (uint64_t at = 100; at < text_length(text); at += 400) ASSERT_TRUE(list_find(text, at).first);
    ASSERT_NE(list_markers_of(text), nullptr);
    const size_t kept = list_markers_of(text)->size();
    ASSERT_GT(kept, 2u);
    auto peer = new_doc(2);
    apply_bytes(*peer, encode_state_as_update(*doc));
    Branch* theirs = peer->get_or_create_root("t", TypeRef::Text).value();
    for (int step : {0, 1, 2}) {
      SCOPED_TRACE(step);
      const StateVector sv = store_state_vector(doc->store());
      {
        auto txn = peer->transact("peer");
        if (step == 0) ASSERT_TRUE(text_insert(*txn, theirs, 301, "z").ok());
        else if (step == 1) ASSERT_TRUE(text_insert(*txn, theirs, 303, "y").ok());
        else ASSERT_TRUE(text_delete(*txn, theirs, 301, 1).ok());
      }
      apply_bytes(*doc, encode_state_as_update(*peer, sv));
      ASSERT_NE(list_markers_of(text), nullptr);
      // The first keystroke, 200 units from the nearest marker, built the index; no marker was
      // dropped.
      EXPECT_NE(text->markers->index, nullptr);
      EXPECT_EQ(list_markers_of(text)->size(), kept);
      EXPECT_EQ(marker_faults(text), "");
      EXPECT_EQ(delta_of(text), delta_of(theirs));
    }
  }
}

// The units before an item and the item holding a unit, as a walk from the head finds them,
// against what the list's index (when it keeps one) and its lookups give. Empty when all agree.
std::string index_faults(Branch* list) {
  std::string out;
  std::vector<std::pair<const Item*, uint64_t>> units;  // each counted item and the units before it
  uint64_t before = 0;
  for (const Item* n = list->start; n; n = n->right) {
    if (list->markers && list->markers->index) {
      const uint64_t placed = list->markers->index->place(n).before;
      if (placed != before) {
        out += "an item after " + std::to_string(before) + " units is placed after " + std::to_string(placed) + "; ";
      }
    }
    if (!n->deleted && n->countable) {
      units.emplace_back(n, before);
      before += n->length;
    }
  }
  if (before != list->length) out += "the list counts " + std::to_string(list->length) + " units; ";
  for (const auto& [item, at] : units) {
    for (uint64_t unit : {at, at + item->length - 1}) {
      auto [found, offset] = list_find(list, unit);
      if (found != item || offset != unit - at) out += "unit " + std::to_string(unit) + " is found elsewhere; ";
    }
  }
  return out;
}

// The attributes the index gives for the start of each of its blocks, against those a walk from
// the head applying every live mark before the block's first item finds: the same keys in the
// same order (which decides the marks an insertion writes), each value strictly equal to the one
// read: a primitive alike, an object or array the very value. Empty when all agree.
std::string block_attr_faults(Branch* list) {
  if (!list->markers || !list->markers->index || !list->start) return "";
  ListIndex& index = *list->markers->index;
  std::string out;
  AttrMap walked;
  for (const Item* n = list->start; n; n = n->right) {
    if (n == list->start || n->bounds) {
      const AttrMap got = index.attrs_before(index.place(n).block);
      bool same = got.size() == walked.size();
      for (size_t k = 0; same && k < got.size(); ++k) {
        same = got.entries()[k].first == walked.entries()[k].first &&
               attr_strict_equal(got.entries()[k].second.get(), walked.entries()[k].second.get());
      }
      if (!same) out += "a block's start holds other attributes; ";
    }
    if (const ContentFormat* f = item_format(n); f && !n->deleted) attrs_apply_format(walked, *f);
  }
  return out;
}

// Long texts, where changes far from every marker give the text a units index: random local
// typing (runs typed on merge at commit), deletions, formatting (live marks, whose attributes a
// lookup for an edit reads from the index's summaries), a peer's keystrokes and deletions at random places,
// and undo, against a replica that forgets its markers and index before every operation; an
// array with an index beside it. The index places every item as a walk from the head does, and
// both replicas stay the same.
TEST(ListMarkers, TheUnitsIndexAgreesWithWalksInLongTexts) {
  for (uint32_t seed : {7u, 8u, 9u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](uint64_t n) { return n == 0 ? uint64_t{0} : uint64_t(rng() % n); };
    Replica kept(1), forgot(1);
    auto peer = new_doc(2);
    // Formatting starts halfway, so that the index serves lookups for edits alone first.
    const bool formats = seed != 9;
    uint64_t cursor = 0;
    bool array_indexed = false;
    for (int round = 0; round < 1500; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const uint64_t tlen = text_length(kept.text);
      const int roll = int(pick(100));
      if (roll < 15 && tlen > 0) {
        apply_bytes(*peer, encode_state_as_update(*kept.doc));
        const StateVector sv = store_state_vector(peer->store());
        {
          auto txn = peer->transact("peer");
          Branch* pt = peer->get_or_create_root("t", TypeRef::Text).value();
          const uint64_t ptlen = text_length(pt);
          if (pick(4) == 0 && ptlen > 3) ASSERT_TRUE(text_delete(*txn, pt, pick(ptlen - 3), 1 + pick(3)).ok());
          else ASSERT_TRUE(text_insert(*txn, pt, pick(ptlen + 1), std::string(1 + pick(2), 'p')).ok());
        }
        std::string update = encode_state_as_update(*peer, sv);
        apply_bytes(*kept.doc, update);
        apply_bytes(*forgot.doc, update);
      } else if (roll < 18) {
        for (Replica* r : {&kept, &forgot}) ASSERT_TRUE(r->undo->undo().ok());
      } else if (roll < 32) {
        // The array, given an index once it holds a few hundred items (as a long list gets one),
        // gets elements and removals at random places.
        if (round >= 300 && !array_indexed && kept.array->markers) {
          kept.array->markers->index = ListIndex::build(kept.array);
          array_indexed = true;
        }
        const uint64_t alen = array_length(kept.array);
        const Edit e = alen < 4 || pick(4) != 0 ? array_insert_edit(pick, pick(alen + 1), round)
                                                : array_remove_edit(pick, alen);
        run(kept, e, false);
        run(forgot, e, true);
        ASSERT_FALSE(HasFatalFailure());
      } else {
        Edit e;
        cursor = std::min(cursor, tlen);
        if (roll < 75 || tlen < 8) {
          e.kind = 0;
          e.index = pick(3) == 0 ? cursor : pick(tlen + 1);
          e.text = std::string(1 + pick(3), char('a' + pick(26)));
          e.attrs = formats && round > 700 ? int(pick(6)) : 5;
          cursor = e.index + e.text.size();
        } else if (roll < 92 || !formats || round <= 700) {
          e.kind = 1;
          e.length = 1 + pick(std::min<uint64_t>(tlen, 4));
          e.index = pick(tlen - e.length + 1);
          cursor = e.index;
        } else {
          e.kind = 2;
          e.length = 1 + pick(std::min<uint64_t>(tlen, 6));
          e.index = pick(tlen - e.length + 1);
          e.attrs = int(pick(5));
        }
        run(kept, e, false);
        run(forgot, e, true);
        ASSERT_FALSE(HasFatalFailure());
      }
      if (pick(3) == 0) kept.now = forgot.now += 1000;
      if (round % 50 == 49 || round > 1450) {
        ASSERT_EQ(delta_of(kept.text), delta_of(forgot.text));
        ASSERT_EQ(index_faults(kept.text), "");
        ASSERT_EQ(block_attr_faults(kept.text), "");
        ASSERT_EQ(marker_faults(kept.text), "");
        ASSERT_EQ(array_json(kept.array), array_json(forgot.array));
        ASSERT_EQ(index_faults(kept.array), "");
        ASSERT_EQ(marker_faults(kept.array), "");
      }
    }
    EXPECT_NE(kept.text->markers, nullptr);
    EXPECT_NE(kept.text->markers->index, nullptr);
    EXPECT_TRUE(array_indexed);
    EXPECT_NE(kept.array->markers->index, nullptr);
    EXPECT_EQ(encode_state_as_update(*kept.doc), encode_state_as_update(*forgot.doc));
    EXPECT_EQ(store_check_invariants(kept.doc->store()), "");
  }
}

// A long text of runs each closed by its own marks (a formatted story's bold runs), where the
// attributes before a block come from the nearest closing marks, and a format set far left over
// half the text, whose key no nearby mark clears: the index gives every block's start the
// attributes a walk from the head gives, and insertions taking the attributes in effect write the
// same items as on a replica that forgets its index before each.
TEST(ListMarkers, AttributesBeforeABlockSeeMarksFarLeft) {
  Replica kept(1), forgot(1);
  auto both = [&](const Edit& e) {
    run(kept, e, false);
    run(forgot, e, true);
  };
  for (int i = 0; i < 300; ++i) {
    const uint64_t end = text_length(kept.text);
    both(Edit{0, end, 0, 3, "plain "});
    both(Edit{0, end + 6, 0, 0, "bold"});
  }
  list_index_long(kept.text);
  ASSERT_TRUE(kept.text->markers && kept.text->markers->index);
  EXPECT_EQ(block_attr_faults(kept.text), "");
  const uint64_t length = text_length(kept.text);
  both(Edit{2, 10, length / 2, 2, ""});  // italic and size over the first half
  EXPECT_EQ(block_attr_faults(kept.text), "");
  std::mt19937 rng(4);
  for (int i = 0; i < 200; ++i) {
    both(Edit{0, rng() % text_length(kept.text), 0, 5, "x"});
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_EQ(block_attr_faults(kept.text), "");
  EXPECT_EQ(delta_of(kept.text), delta_of(forgot.text));
  EXPECT_EQ(encode_state_as_update(*kept.doc), encode_state_as_update(*forgot.doc));
}

// An item that begins a block of the index and merges into its left neighbour at commit hands
// the block over: a peer's keystroke typed right after its last one, whose walk to its block's
// start passed many local items and cut the block there, merges into it.
TEST(ListMarkers, AMergedBlockStartHandsItsBlockOver) {
  constexpr uint64_t kBlock = ListIndex::kBlockItems;
  constexpr uint64_t kTyped = ListIndex::kMaxWalk + 4;  // local keystrokes between the two
  auto doc = new_doc(1);
  Branch* text = doc->get_or_create_root("t", TypeRef::Text).value();
  for (int i = 0; i < 300; ++i) {
    auto txn = doc->transact("local");
    ASSERT_TRUE(text_insert(*txn, text, 0, "a").ok());  // one item each
  }
  text->markers = std::make_unique<ListMarkers>();
  text->markers->index = ListIndex::build(text);
  auto peer = new_doc(2);
  Branch* theirs = peer->get_or_create_root("t", TypeRef::Text).value();
  auto peer_types = [&](uint64_t at) {
    apply_bytes(*peer, encode_state_as_update(*doc));
    const StateVector sv = store_state_vector(doc->store());
    {
      auto txn = peer->transact("peer");
      ASSERT_TRUE(text_insert(*txn, theirs, at, "q").ok());
    }
    apply_bytes(*doc, encode_state_as_update(*peer, sv));
  };
  // The third block begins at item 2 * kBlock: the peer's first keystroke goes in two items after
  // it, and the local ones one item after it, each before the last.
  peer_types(2 * kBlock + 2);
  for (uint64_t i = 0; i < kTyped; ++i) {
    auto txn = doc->transact("local");
    ASSERT_TRUE(text_insert(*txn, text, 2 * kBlock + 1, "k").ok());
  }
  ASSERT_EQ(index_faults(text), "");
  peer_types(2 * kBlock + 2 + kTyped + 1);  // right after its first keystroke
  const Item* typed = list_find(text, 2 * kBlock + 2 + kTyped).first;
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->id.client, 2u);
  EXPECT_EQ(typed->length, 2u);  // the two keystrokes merged
  EXPECT_TRUE(typed->bounds);
  EXPECT_EQ(index_faults(text), "");
  apply_bytes(*peer, encode_state_as_update(*doc));
  EXPECT_EQ(delta_of(text), delta_of(theirs));
}

}  // namespace
}  // namespace qp::crdt
