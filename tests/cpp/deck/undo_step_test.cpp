// Undo and redo, each staged in the live deck and proven by reading again only what the step
// reached, against the same steps proven on the whole deck as a peer reads it (the oracle: every
// record read before the step, the result read from the whole state loaded into a fresh
// document): over random local edits, raw writes that
// damage records and stories (inside and outside the undo history), peers' concurrent edits
// delivered late and out of order, and undo and redo, two replicas that take the same changes
// answer alike and stay alike (state, snapshot, undo and redo stacks). QP_UNDO_DIFF_SEEDS sets
// the number of seeds (default 10).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/peers/exchange.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/map_access.h"
#include "deck/oracle.h"
#include "deck/peers/peer_update.h"
#include "deck/front/shape_add.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/front/hydrate.h"
#include "deck/front/text_edit.h"
#include "deck/undo/undo_step.h"
#include "deck/door/updates.h"
#include "deck/store/source_shapes.h"
#include "../seeds.h"

namespace qp::deck {
namespace {

const std::string kUndoStory = std::string("story:") + test::kText + ":0";
constexpr const char* kStray = "shape:stray";  // a record no slide lists
constexpr const char* kStrayStory = "story:stray";

struct UndoView {
  std::string result;
  std::string state_vector;
  std::string version;
  std::optional<DeckSnapshot> snapshot;
  size_t undo_depth = 0;
  size_t redo_depth = 0;
  size_t held = 0;
  std::string whole_state;
  bool operator==(const UndoView&) const = default;
};

UndoView undo_view_of(DeckState& d, std::string result) {
  UndoView out;
  out.result = std::move(result);
  if (auto now = deck_snapshot(*d.doc, *qp::deck::deck_source(d))) out.snapshot = std::move(*now);
  out.state_vector = crdt::encode_state_vector(*d.doc);
  out.version = d.version_token().substr(17);
  out.undo_depth = d.undo->undo_depth();
  out.redo_depth = d.undo->redo_depth();
  out.held = d.held_updates.size();
  out.whole_state = crdt::encode_state_as_update(*d.doc);
  return out;
}

std::string undo_outcome(const DeckResult<bool>& r) {
  if (!r) return r.error().message();
  return *r ? "true" : "false";
}

// The shape ids the deck shows now, and the stray record.
std::vector<std::string> undo_shape_ids(DeckState& d) {
  std::vector<std::string> out{kStray};
  if (auto snap = deck_snapshot(*d.doc, *qp::deck::deck_source(d))) {
    for (const SlideSnapshot& slide : snap->slides) {
      for (const ShapeSnapshot& shape : slide.shapes) {
        out.push_back(shape.id);
        for (const ShapeSnapshot& child : shape.children) out.push_back(child.id);
      }
    }
  }
  return out;
}

// A whole shape record written raw, as the deck writes one.
void undo_write_record(crdt::Transaction& txn, crdt::Branch* shapes, const std::string& id, int64_t x) {
  crdt::Branch* map = test::set_map(txn, shapes, id);
  test::set(txn, map, "id", crdt::Any::string(id));
  test::set(txn, map, "kind", crdt::Any::string("shape"));
  test::set(txn, map, "name", crdt::Any::string("stray"));
  test::set(txn, map, "geometry", crdt::Any::string("rect"));
  for (const char* key : {"sourceId", "y"}) test::set(txn, map, key, crdt::Any::number(9));
  test::set(txn, map, "x", crdt::Any::number(static_cast<double>(x)));
  test::set(txn, map, "width", crdt::Any::number(100));
  test::set(txn, map, "height", crdt::Any::number(50));
}

// A raw write that leaves the deck unreadable: graphic data of the text shape that does not
// parse (every other member a peer can leave reads as some value).
void undo_write_unreadable(DeckState& d, const std::string& origin) {
  {
    auto txn = test::raw(d, origin);
    crdt::Branch* shape = deck_map_type(d.doc->find_root(kRootShapes), test::kText, crdt::TypeRef::Map);
    test::set(txn, shape, "graphicJson", crdt::Any::string("{"));
  }
  ASSERT_FALSE(deck_snapshot(*d.doc, *qp::deck::deck_source(d)));
}

// A raw write of records and stories, inside the undo history (local origin) or outside it.
void undo_raw_write(DeckState& d, uint32_t what, const std::string& id, bool tracked) {
  auto txn = test::raw(d, tracked ? local_origin_bytes(d.client_id) : std::string("test"));
  crdt::Branch* shapes = d.doc->find_root(kRootShapes);
  crdt::Branch* stories = d.doc->find_root(kRootStories);
  crdt::Branch* record = deck_map_type(shapes, id, crdt::TypeRef::Map);
  static const char* const kMembers[] = {"x", "width", "kind", "name", "sourceId", "geometry"};
  switch (what % 11) {
    case 0:  // a required member taken away
      if (record) crdt::map_remove(txn, record, kMembers[what / 11 % 6]);
      return;
    case 1:  // a required member of the wrong form
      if (record) test::set(txn, record, kMembers[what / 11 % 6], crdt::Any::string("bad"));
      return;
    case 2:
      if (record) test::set(txn, record, "x", crdt::Any::number(1.5));
      return;
    case 3:  // the whole record
      crdt::map_remove(txn, shapes, id);
      return;
    case 4:
      undo_write_record(txn, shapes, kStray, what);
      return;
    case 5:  // a story no shape names that is no text, or text again
      if (what / 11 % 2) {
        (void)crdt::map_set(txn, stories, kStrayStory, crdt::Input::shared(crdt::TypeRef::Map));
      } else {
        crdt::map_remove(txn, stories, kStrayStory);
      }
      return;
    case 6:  // a member the record does not need
      if (record) test::set(txn, record, "hidden", crdt::Any::boolean(what % 2 == 0));
      return;
    case 7:  // the first slide off the order for a while
      if (auto* order = d.doc->find_root(kRootSlideOrder); order && order->length > 0) {
        (void)crdt::array_remove(txn, order, 0, 1);
      }
      return;
    case 8:
      if (record) test::set(txn, record, "width", crdt::Any::number(static_cast<double>(what)));
      return;
    case 9: {  // a member of the meta map and a record's size in one change
      crdt::Branch* meta = d.doc->find_root(kRootMeta);
      test::set(txn, meta, "probe", crdt::Any::number(static_cast<double>(what)));
      if (record) test::set(txn, record, "height", crdt::Any::number(static_cast<double>(what)));
      return;
    }
    default:  // the deck's fingerprint taken away, or written again
      if (what / 11 % 2) {
        crdt::map_remove(txn, d.doc->find_root(kRootMeta), "fingerprint");
      } else {
        test::set(txn, d.doc->find_root(kRootMeta), "fingerprint", crdt::Any::string("fp"));
      }
      return;
  }
}

// The same local change on both replicas (same client, so the same structs), closed by an undo
// barrier so that both group their history alike.
void undo_local_change(DeckState& a, DeckState& b, std::mt19937& rng) {
  const uint32_t what = rng() % 14;
  const uint32_t arg = rng() % 64;
  const std::vector<std::string> ids = undo_shape_ids(a);
  const std::string id = ids[arg % ids.size()];
  for (DeckState* d : {&a, &b}) {
    constexpr auto kLocal = EditOrigin::Local;
    switch (what) {
      case 0: case 1:
        (void)deck_set_shape_rect(*d, kLocal, test::kSlide, arg % 2 ? test::kText : test::kTitle,
                                  ShapeRect{static_cast<int64_t>(arg) * 10, 5, 900, 300});
        break;
      case 2:
        (void)deck_insert_text(*d, kLocal, kUndoStory, arg % 3, "u", {});
        break;
      case 3:
        (void)deck_delete_text(*d, kLocal, kUndoStory, 0, 1);
        break;
      case 4:
        (void)deck_insert_slide(*d, kLocal, 0, std::nullopt);
        break;
      case 5:
        (void)deck_move_slide(*d, kLocal, test::kSlide, arg % 2);
        break;
      case 6:
        (void)deck_add_text_box(*d, kLocal, test::kSlide, ShapeRect{1, 2, 300, 40}, "box", "t", {});
        break;
      case 7:
        (void)deck_remove_shape(*d, kLocal, test::kSlide, arg % 3 ? test::kPic : test::kTitle);
        break;
      case 8:  // a shape the peer edits too, resized first in the same step
        if (arg % 2) (void)deck_set_shape_rect(*d, kLocal, test::kSlide, test::kText, ShapeRect{4, 4, 444, 44});
        (void)deck_remove_shape(*d, kLocal, test::kSlide, test::kText);
        break;
      case 9:
        (void)deck_delete_slide(*d, kLocal, test::kSlide);
        break;
      default:
        undo_raw_write(*d, arg + what, id, what % 2 == 0);
        break;
    }
    deck_add_undo_barrier(*d);
  }
}

// One edit of the peer, often of the members the replicas edit too.
void undo_peer_change(DeckState& peer, std::mt19937& rng) {
  constexpr auto kLocal = EditOrigin::Local;
  const uint32_t arg = rng() % 64;
  switch (rng() % 8) {
    case 0: case 1: case 2:
      (void)deck_set_shape_rect(peer, kLocal, test::kSlide, arg % 2 ? test::kText : test::kTitle,
                                ShapeRect{static_cast<int64_t>(arg) * 7, 3, 800, 200 + arg});
      return;
    case 3:
      (void)deck_delete_text(peer, kLocal, kUndoStory, 0, 1);
      return;
    case 4:
      (void)deck_insert_text(peer, kLocal, kUndoStory, 0, "p", {});
      return;
    case 5:
      (void)deck_move_slide(peer, kLocal, test::kSlide, arg % 2);
      return;
    case 6:
      (void)deck_insert_slide(peer, kLocal, 0, std::nullopt);
      return;
    default:
      undo_raw_write(peer, arg, arg % 2 ? test::kText : kStray, false);
      return;
  }
}

struct UndoCounts {
  int stepped = 0, restored = 0, refused = 0, unchanged = 0;
};

// An answer of false changes nothing but the stack it took steps from (steps that changed
// nothing are used up, a refused step is dropped and what it kept may be collected); a step
// taken is one update.
void undo_check_one_update_or_none(const UndoView& before, const UndoView& after, uint64_t changes, bool redo,
                                   const std::string& where, bool refused = false) {
  if (after.result == "true") {
    EXPECT_EQ(changes, 1u) << where;
    return;
  }
  EXPECT_EQ(changes, 0u) << where;
  EXPECT_EQ(after.state_vector, before.state_vector) << where;
  if (!refused) {
    EXPECT_EQ(after.whole_state, before.whole_state) << where;
  }
  EXPECT_EQ(after.version, before.version) << where;
  EXPECT_TRUE(after.snapshot == before.snapshot) << where;
  EXPECT_EQ(redo ? after.undo_depth : after.redo_depth, redo ? before.undo_depth : before.redo_depth) << where;
}

// Undo or redo on both replicas, the library's road and the oracle's; the answers and the
// replicas must agree.
void undo_both(DeckState& cheap, DeckState& whole, bool redo, const std::string& where, UndoCounts& counts) {
  const uint64_t before = cheap.changes();
  const UndoView was = undo_view_of(cheap, "");
  bool repaired = false;
  bool refused = false;
  const std::string a = undo_outcome(deck_undo_step(cheap, redo));
  const std::string b = undo_outcome(oracle::undo_step(whole, redo, &repaired, &refused));
  const UndoView va = undo_view_of(cheap, a);
  const UndoView vb = undo_view_of(whole, b);
  ASSERT_EQ(va.result, vb.result) << where;
  EXPECT_EQ(va.state_vector, vb.state_vector) << where;
  EXPECT_TRUE(va.snapshot == vb.snapshot) << where;
  ASSERT_TRUE(va == vb) << where << ": " << va.result;
  undo_check_one_update_or_none(was, va, cheap.changes() - before, redo, where, refused);
  if (a == "true") (repaired ? counts.restored : counts.stepped) += 1;
  if (a == "false") (refused ? counts.refused : counts.unchanged) += 1;
}

// Updates between a replica and a peer, both ways.
void undo_exchange(DeckState& replica, DeckState& peer) {
  auto to_peer = deck_diff(replica, deck_state_vector_bytes(peer));
  auto to_replica = deck_diff(peer, deck_state_vector_bytes(replica));
  ASSERT_TRUE(to_peer && to_replica);
  ASSERT_TRUE(deck_adopt_peer_update(peer, *to_peer));
  ASSERT_TRUE(deck_adopt_peer_update(replica, *to_replica));
}

// A write of the replica and one of the peer (a lower client id, so the replica's wins) to the
// same members, exchanged.
void undo_concurrent_resize(DeckState& replica, DeckState& peer) {
  ASSERT_TRUE(deck_set_shape_rect(replica, EditOrigin::Local, test::kSlide, test::kText, ShapeRect{1, 2, 300, 400}));
  ASSERT_TRUE(deck_set_shape_rect(peer, EditOrigin::Local, test::kSlide, test::kText, ShapeRect{5, 6, 700, 800}));
  undo_exchange(replica, peer);
  ASSERT_EQ(deck_snapshot(*replica.doc, *qp::deck::deck_source(replica))->slides[0].shapes[0].width, 300);
}

// The known faults of undo under concurrency and damage, each through both roads: the answer,
// whether members were written back, and the replicas must agree. A step taken is one update;
// a refused one changes nothing (state vector, whole state, version, content, both stacks).
TEST(UndoStep, FaultCasesMatchTheWholeDeckCheck) {
  struct Case {
    const char* name;
    std::function<void(DeckState&, DeckState&)> setup;
    const char* answer;
    bool repaired;  // members written back in the step
  };
  const Case cases[] = {
      {"undo of a winning resize", undo_concurrent_resize, "true", true},
      {"undo of a winning resize that also wrote the meta map",
       [](DeckState& replica, DeckState& peer) {
         {
           auto txn = test::raw(replica, local_origin_bytes(replica.client_id));
           test::set(txn, replica.doc->find_root(kRootMeta), "probe", crdt::Any::number(1));
           test::set(txn, deck_map_type(replica.doc->find_root(kRootShapes), test::kText, crdt::TypeRef::Map), "width",
                     crdt::Any::number(300));
         }
         ASSERT_TRUE(deck_set_shape_rect(peer, EditOrigin::Local, test::kSlide, test::kText, ShapeRect{5, 6, 700, 800}));
         undo_exchange(replica, peer);
       },
       "true", true},
      {"undo on a slide off the order",
       [](DeckState& replica, DeckState& peer) {
         ASSERT_TRUE(deck_insert_slide(peer, EditOrigin::Local, 1, std::nullopt));
         undo_exchange(replica, peer);
         deck_add_undo_barrier(replica);
         undo_concurrent_resize(replica, peer);
         // The peer moves the slide, then deletes a character: the update of the deletion carries
         // the deletion of the slide's old order entry, and arrives alone.
         ASSERT_TRUE(deck_move_slide(peer, EditOrigin::Local, test::kSlide, 1));
         const std::string sv = deck_state_vector_bytes(peer);
         ASSERT_TRUE(deck_delete_text(peer, EditOrigin::Local, kUndoStory, 0, 1));
         auto cut = deck_diff(peer, sv);
         ASSERT_TRUE(cut);
         ASSERT_TRUE(deck_adopt_peer_update(replica, *cut));
         ASSERT_EQ(deck_snapshot(*replica.doc, *qp::deck::deck_source(replica))->slides.size(), 1u);
       },
       "true", true},
      // Undo makes the record again and brings back its size members, which were overwritten
      // in the step: they go into the new record as peers read it too.
      {"undo of one step that resized a shape and removed it",
       [](DeckState& replica, DeckState&) {
         ASSERT_TRUE(deck_set_shape_rect(replica, EditOrigin::Local, test::kSlide, test::kText, ShapeRect{1, 2, 300, 400}));
         ASSERT_TRUE(deck_remove_shape(replica, EditOrigin::Local, test::kSlide, test::kText));
       },
       "true", false},
      // A peer's change took the width away: the record comes back reading its width as a record
      // without one does, as peers read it.
      {"a record brought back without a member a peer took away",
       [](DeckState& replica, DeckState&) {
         {
           auto txn = test::raw(replica);
           crdt::map_remove(txn, deck_map_type(replica.doc->find_root(kRootShapes), test::kPic, crdt::TypeRef::Map),
                            "width");
         }
         auto txn = test::raw(replica, local_origin_bytes(replica.client_id));
         crdt::map_remove(txn, replica.doc->find_root(kRootShapes), test::kPic);
       },
       "true", false},
      // Values a peer may leave that read as the save writes them: a story that is no text reads
      // as an empty one, and a deck holding its source reads no fingerprint member.
      {"a story no slide shows that is not text",
       [](DeckState& replica, DeckState&) {
         ASSERT_TRUE(deck_insert_text(replica, EditOrigin::Local, kUndoStory, 0, "x", {}));
         auto txn = test::raw(replica);
         (void)crdt::map_set(txn, replica.doc->find_root(kRootStories), kStrayStory,
                             crdt::Input::shared(crdt::TypeRef::Map));
       },
       "true", false},
      // On a deck that does not read, a step is taken only where the deck reads after it.
      {"undo of a write that left the deck unreadable",
       [](DeckState& replica, DeckState&) {
         ASSERT_NO_FATAL_FAILURE(undo_write_unreadable(replica, local_origin_bytes(replica.client_id)));
       },
       "true", false},
      {"undo on a deck left unreadable outside the history",
       [](DeckState& replica, DeckState&) {
         ASSERT_TRUE(deck_insert_text(replica, EditOrigin::Local, kUndoStory, 0, "x", {}));
         ASSERT_NO_FATAL_FAILURE(undo_write_unreadable(replica, "test"));
       },
       "false", false},
      {"a deck without its fingerprint",
       [](DeckState& replica, DeckState&) {
         ASSERT_TRUE(deck_insert_text(replica, EditOrigin::Local, kUndoStory, 0, "x", {}));
         auto txn = test::raw(replica);
         crdt::map_remove(txn, replica.doc->find_root(kRootMeta), "fingerprint");
       },
       "true", false},
  };
  for (const Case& c : cases) {
    auto cheap = test::open_tiny(1000);
    auto whole = test::open_tiny(1000);
    for (DeckState* d : {cheap.get(), whole.get()}) {
      auto peer = test::open_tiny(10);
      ASSERT_NO_FATAL_FAILURE(c.setup(*d, *peer)) << c.name;
      deck_add_undo_barrier(*d);
    }
    // Both roads from the first step: the index is made at the step.
    for (bool redo : {false, true}) {
      const std::string where = std::string(c.name) + (redo ? " redo" : " undo");
      const uint64_t before = cheap->changes();
      const UndoView was = undo_view_of(*cheap, "");
      const uint64_t ids = cheap->id_counter.load();
      bool repaired = false;
      bool refused = false;
      const std::string a = undo_outcome(deck_undo_step(*cheap, redo));
      const std::string b = undo_outcome(oracle::undo_step(*whole, redo, &repaired, &refused));
      const UndoView now = undo_view_of(*cheap, a);
      EXPECT_TRUE(now == undo_view_of(*whole, b)) << where;
      undo_check_one_update_or_none(was, now, cheap->changes() - before, redo, where, refused);
      EXPECT_EQ(cheap->id_counter.load(), ids) << where;
      if (!redo) {
        EXPECT_EQ(a, c.answer) << where;
        EXPECT_EQ(repaired, c.repaired) << where;
        // A refused step is dropped from its stack, so the steps below it stay reachable; the
        // redo stack is not touched.
        if (a == "false") {
          EXPECT_TRUE(refused) << where;
          EXPECT_EQ(now.undo_depth + 1, was.undo_depth) << where;
          EXPECT_EQ(now.redo_depth, was.redo_depth) << where;
        }
      }
    }
  }
}

// Undoing a step that overwrote members of a record and then removed the record makes the
// record again with the members it held before the step, on this deck and on a peer reading the
// undo's update.
TEST(UndoStep, AnOverwrittenThenRemovedRecordComesBackWhole) {
  auto replica = test::open_tiny(1000);
  auto peer = test::open_tiny(10);
  const auto before = deck_snapshot(*replica->doc, *qp::deck::deck_source(*replica));
  ASSERT_TRUE(before);
  ASSERT_TRUE(deck_set_shape_rect(*replica, EditOrigin::Local, test::kSlide, test::kText, ShapeRect{1, 2, 300, 400}));
  ASSERT_TRUE(deck_set_shape_fill(*replica, EditOrigin::Local, test::kSlide, test::kText, "3366CC"));
  ASSERT_TRUE(deck_remove_shape(*replica, EditOrigin::Local, test::kSlide, test::kText));
  ASSERT_NO_FATAL_FAILURE(undo_exchange(*replica, *peer));
  auto undone = deck_undo_step(*replica, false);
  ASSERT_TRUE(undone);
  EXPECT_TRUE(*undone);
  const auto after = deck_snapshot(*replica->doc, *qp::deck::deck_source(*replica));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->slides == before->slides);
  ASSERT_NO_FATAL_FAILURE(undo_exchange(*replica, *peer));
  const auto seen = deck_snapshot(*peer->doc, *qp::deck::deck_source(*peer));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->slides == after->slides);
  // And the redo removes it again on both.
  auto redone = deck_undo_step(*replica, true);
  ASSERT_TRUE(redone);
  EXPECT_TRUE(*redone);
  ASSERT_NO_FATAL_FAILURE(undo_exchange(*replica, *peer));
  EXPECT_TRUE(deck_snapshot(*peer->doc, *qp::deck::deck_source(*peer))->slides ==
              deck_snapshot(*replica->doc, *qp::deck::deck_source(*replica))->slides);
  EXPECT_EQ(deck_snapshot(*replica->doc, *qp::deck::deck_source(*replica))->slides[0].shapes.size(),
            before->slides[0].shapes.size() - 1);
}

// A peer's struct held pending in the document waits for a character that an undo on another
// replica of this client brought back: the same undo here would let it in for a peer loading the
// whole state, not in this document, so peers would read another deck than this one holds. The
// step is refused and changes nothing; the oracle, reading the whole state as a peer does, sees
// the peer's character come in and refuses it too.
TEST(UndoStep, AStepThatWouldLetInWhatIsPendingIsRefused) {
  auto a = test::open_tiny(1000);
  auto twin = test::open_tiny(1000);
  auto b = test::open_tiny(1000);
  auto p = test::open_tiny(10);
  for (DeckState* d : {a.get(), twin.get(), b.get()}) {
    ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, kUndoStory, 0, "abc", {}));
    deck_add_undo_barrier(*d);
    ASSERT_TRUE(deck_delete_text(*d, EditOrigin::Local, kUndoStory, 0, 3));
    deck_add_undo_barrier(*d);
  }
  ASSERT_EQ(undo_outcome(deck_undo_step(*b, false)), "true");
  ASSERT_NO_FATAL_FAILURE(undo_exchange(*b, *p));
  const std::string sv = deck_state_vector_bytes(*p);
  // After a character brought back, which this struct then names.
  ASSERT_TRUE(deck_insert_text(*p, EditOrigin::Local, kUndoStory, 2, "Z", {}));
  auto update = deck_diff(*p, sv);
  ASSERT_TRUE(update);
  for (DeckState* d : {a.get(), twin.get()}) {
    auto txn = test::raw(*d);
    auto decoded = crdt::decode_update(*update);
    ASSERT_TRUE(decoded);
    auto applied = crdt::apply_update(txn, std::move(*decoded));
    ASSERT_TRUE(applied);
    ASSERT_EQ(*applied, crdt::ApplyOutcome::Pending);
  }
  const uint64_t changes = a->changes();
  const UndoView was = undo_view_of(*a, "false");
  EXPECT_EQ(undo_outcome(deck_undo_step(*a, false)), "false");
  // Nothing changes but the refused step, which leaves the stack for the step below it.
  UndoView now = undo_view_of(*a, "false");
  EXPECT_EQ(now.undo_depth + 1, was.undo_depth);
  EXPECT_EQ(now.state_vector, was.state_vector);
  EXPECT_TRUE(now.snapshot == was.snapshot);
  EXPECT_EQ(a->changes(), changes);
  EXPECT_TRUE(crdt::has_pending(*a->doc));
  bool refused = false;
  EXPECT_EQ(undo_outcome(oracle::undo_step(*twin, false, nullptr, &refused)), "false");
  EXPECT_TRUE(refused);
  EXPECT_TRUE(undo_view_of(*twin, "false") == now);
}

TEST(UndoStep, ReadingOnlyWhatTheStepReachedMatchesTheWholeDeckCheck) {
  const int seeds = qp::testing::env_seeds("QP_UNDO_DIFF_SEEDS", 10);
  UndoCounts counts;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto cheap = test::open_tiny(1000);
    auto whole = test::open_tiny(1000);
    // Peers of odd seeds write under lower client ids than the replicas, so the replicas win
    // concurrent writes of one member; those of even seeds lose them.
    uint64_t peer_client = seed % 2 ? 10 : 2000;
    auto peer = test::open_tiny(peer_client);
    std::vector<std::string> held_back;
    for (int round = 0; round < 60; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      switch (rng() % 8) {
        case 0: case 1: case 2:
          undo_local_change(*cheap, *whole, rng);
          break;
        case 3: {
          const crdt::StateVector sv = crdt::store_state_vector(peer->doc->store());
          undo_peer_change(*peer, rng);
          std::string update = crdt::encode_state_as_update(*peer->doc, sv);
          if (rng() % 3 == 0) {
            held_back.push_back(std::move(update));
            break;
          }
          std::vector<std::string> deliveries{update};
          if (!held_back.empty() && rng() % 2 == 0) {
            deliveries.insert(deliveries.end(), held_back.rbegin(), held_back.rend());
            held_back.clear();
          }
          for (const std::string& u : deliveries) {
            const std::string a = deck_adopt_peer_update(*cheap, u) ? "ok" : "refused";
            const std::string b = deck_adopt_peer_update(*whole, u) ? "ok" : "refused";
            ASSERT_EQ(a, b) << where;
          }
          break;
        }
        case 4: {
          // The peer takes the replicas' changes (refused ones leave it as it was).
          auto sync = deck_diff(*cheap, deck_state_vector_bytes(*peer));
          ASSERT_TRUE(sync) << where;
          (void)deck_adopt_peer_update(*peer, *sync);
          break;
        }
        default:
          ASSERT_NO_FATAL_FAILURE(undo_both(*cheap, *whole, rng() % 3 == 0, where, counts));
          break;
      }
      ASSERT_TRUE(undo_view_of(*cheap, "") == undo_view_of(*whole, "")) << where;
      // The peer goes on from a deck.
      if (!deck_snapshot(*peer->doc, *qp::deck::deck_source(*peer))) {
        peer = test::open_tiny(++peer_client);
        auto sync = deck_update_since(*cheap->doc, {});
        ASSERT_TRUE(sync);
        (void)deck_adopt_peer_update(*peer, sync->bytes);
        held_back.clear();
      }
    }
  }
  std::cout << "stepped " << counts.stepped << ", restored " << counts.restored << ", refused " << counts.refused
            << ", unchanged " << counts.unchanged << "\n";
  EXPECT_GT(counts.stepped, 5 * seeds);
  EXPECT_GT(counts.unchanged, 0);
  // Refused steps are rare since every value these sessions store reads (a member without its
  // record reads as none); the test above compares a refusal of both roads.
  // Members written back need a concurrent write that the replica won, undone at once: rarer.
  if (seeds >= 50) {
    EXPECT_GT(counts.restored, 0);
  }
}

// A deck that no peer reads collects the records and stories an undone edit leaves, yet answers
// every local edit, raw write, undo and redo as a deck that keeps them for its peers, and its
// whole state loads into a fresh document as the same deck.
TEST(UndoStep, ADeckWithoutPeersAnswersAsOneWithPeersAndLetsUndoneRecordsGo) {
  auto kept = test::open_tiny(1000);
  auto alone = test::open_tiny(1000);
  deck_without_peers(*alone);
  for (int seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    for (int round = 0; round < 60; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      if (rng() % 2) {
        undo_local_change(*kept, *alone, rng);
      } else {
        const bool redo = rng() % 3 == 0;
        const std::string a = undo_outcome(deck_undo_step(*kept, redo));
        const std::string b = undo_outcome(deck_undo_step(*alone, redo));
        ASSERT_EQ(a, b) << where;
      }
      const UndoView k = undo_view_of(*kept, "");
      const UndoView a = undo_view_of(*alone, "");
      ASSERT_EQ(k.snapshot, a.snapshot) << where;
      ASSERT_EQ(k.state_vector, a.state_vector) << where;
      ASSERT_EQ(k.undo_depth, a.undo_depth) << where;
      ASSERT_EQ(k.redo_depth, a.redo_depth) << where;
      auto copy = deck_new_document(7, alone->doc->options().max_pending_structs);
      ASSERT_TRUE(copy);
      ASSERT_TRUE(deck_hydrate_from_update(**copy, a.whole_state)) << where;
      auto loaded = deck_snapshot(**copy, *qp::deck::deck_source(*alone));
      ASSERT_EQ(static_cast<bool>(loaded), a.snapshot.has_value()) << where;
      if (loaded) {
        ASSERT_EQ(*loaded, *a.snapshot) << where;
      }
    }
  }
  // Text boxes added and undone: the deck without peers keeps one order entry and one collected
  // run for each, and no key of the records it let go.
  auto fresh = test::open_tiny(1000);
  auto lone = test::open_tiny(1000);
  deck_without_peers(*lone);
  auto add_and_undo = [](DeckState& d) {
    ASSERT_TRUE(deck_add_text_box(d, EditOrigin::Local, test::kSlide, ShapeRect{1, 2, 300, 40}, "box", "t", {}));
    deck_add_undo_barrier(d);
    ASSERT_TRUE(deck_undo_step(d, false));
  };
  for (int i = 0; i < 20; ++i) {
    add_and_undo(*fresh);
    add_and_undo(*lone);
  }
  const size_t items = lone->doc->live_items();
  const size_t keys = lone->doc->keys().size();
  const size_t items_kept = fresh->doc->live_items();
  for (int i = 0; i < 600; ++i) {
    add_and_undo(*fresh);
    add_and_undo(*lone);
  }
  EXPECT_LE(lone->doc->live_items(), items + 2 * 600 + 8);
  EXPECT_LE(lone->doc->keys().size(), keys + 600);
  EXPECT_GE(fresh->doc->live_items(), items_kept + 5 * 600);
  auto lone_now = deck_snapshot(*lone->doc, *qp::deck::deck_source(*lone));
  auto fresh_now = deck_snapshot(*fresh->doc, *qp::deck::deck_source(*fresh));
  ASSERT_TRUE(lone_now && fresh_now);
  EXPECT_EQ(*lone_now, *fresh_now);
}

}  // namespace
}  // namespace qp::deck
