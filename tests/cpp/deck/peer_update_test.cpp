// Collaboration exchange: the hand tests of a peer's state vector, two replicas converging by
// diffs, and refused updates leaving the live deck exactly as it was.
#include <gtest/gtest.h>

#include <random>

#include "corpus.h"
#include "deck/deck_fixture.h"
#include "crdt/update_encoder.h"
#include "deck/front/open.h"
#include "deck/peers/session_guard.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
#include "deck/store/deck_state.h"
#include "deck/undo/undo_step.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/layout.h"
#include "deck/peers/peer_update.h"
#include "deck/store/read_cache.h"
#include "deck/front/shape_add.h"
#include "deck/door/updates.h"
#include "save/materialize.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

const char* kFixture = QP_TEST_DATA_DIR "/deck/two_slides.pptx";

std::unique_ptr<DeckState> open_replica(uint64_t client_id) {
  auto opened = deck_open_from_bytes(testing::read_file(kFixture), xml::ParseLimits{}, client_id);
  EXPECT_TRUE(opened);
  return std::move(*opened);
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

DeckSnapshot snapshot(const DeckState& d) { return *deck_snapshot(*d.doc, *qp::deck::deck_source(d)); }

// Places the first shape of the first slide.
bool place_first_shape(DeckState& d, ShapeRect rect) {
  DeckSnapshot s = snapshot(d);
  return bool(deck_set_shape_rect(d, EditOrigin::Local, s.slides[0].id, s.slides[0].shapes[0].id, rect));
}

TEST(Collab, PeerStateVectorTests) {
  const std::string prefix = "invalid yjs state vector: ";
  const std::pair<std::string, std::string> refused[] = {
      {"", "state vector is empty"},
      {bytes({0x80}), "invalid state vector entry count"},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x10}), "invalid state vector entry count"},
      {bytes({0x80, 0x80, 0x04}), "state vector entry count exceeds its payload"},
      {bytes({0x81, 0x80, 0x04}), "state vector contains 65537 entries, exceeds the 65536-entry limit"},
      {bytes({0x02, 0x01, 0x01}), "state vector entry count exceeds its payload"},
      {bytes({0x00, 0x00}), "state vector contains trailing bytes"},
      {bytes({0x01, 0x05, 0x80}), "unexpected end of input at byte 3"},  // the decoder's text
      // Ids and clocks beyond what a JavaScript peer holds exactly (2^53 - 1).
      {bytes({0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00}), "client id out of range at byte 1"},
      {bytes({0x01, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10}), "clock out of range at byte 1"},
  };
  for (const auto& [input, detail] : refused) {
    auto r = read_peer_state_vector(input);
    ASSERT_FALSE(r) << detail;
    EXPECT_EQ(r.error().kind, EditError::Kind::InvalidStateVector);
    EXPECT_EQ(r.error().message(), prefix + detail);
  }
  // A clock past 32 bits is one a replica may hold (a peer's struct can be that long).
  auto wide = read_peer_state_vector(bytes({0x01, 0x05, 0x80, 0x80, 0x80, 0x80, 0x10}));
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, (crdt::StateVector{{5, uint64_t{1} << 32}}));

  auto empty = read_peer_state_vector(bytes({0x00}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto twice = read_peer_state_vector(bytes({0x02, 0x07, 0x01, 0x07, 0x09}));
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, (crdt::StateVector{{7, 9}})) << "the last entry of a client wins";
}

TEST(Collab, StateVectorCarriesBareClientIds) {
  auto d = open_replica(kMaxClientId);
  auto sv = read_peer_state_vector(deck_state_vector_bytes(*d));
  ASSERT_TRUE(sv);
  ASSERT_EQ(sv->size(), 1u) << "only the opening client has written";
  EXPECT_TRUE(deck_is_opening_client(sv->begin()->first));
}

TEST(Collab, ReplicasConvergeThroughDiffs) {
  auto a = open_replica(11);
  auto b = open_replica(12);
  std::string story = snapshot(*a).slides[0].shapes[0].textStories[0].id;
  ASSERT_TRUE(deck_insert_text(*a, EditOrigin::Local, story, 0, "A: ", TextStyle{}));
  ASSERT_TRUE(deck_insert_text(*b, EditOrigin::Local, story, 0, "B: ", TextStyle{}));

  auto to_b = deck_diff(*a, deck_state_vector_bytes(*b));
  auto to_a = deck_diff(*b, deck_state_vector_bytes(*a));
  ASSERT_TRUE(to_b && to_a);
  auto applied_b = deck_adopt_peer_update(*b, *to_b);
  auto applied_a = deck_adopt_peer_update(*a, *to_a);
  ASSERT_TRUE(applied_b) << applied_b.error().message();
  ASSERT_TRUE(applied_a) << applied_a.error().message();
  EXPECT_TRUE(snapshot(*a) == snapshot(*b));
  EXPECT_EQ(deck_state_vector_bytes(*a).size(), deck_state_vector_bytes(*b).size());

  // Nothing is left to send, and applying the same update again changes nothing.
  auto nothing = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(nothing);
  std::string version = b->version_token();
  ASSERT_TRUE(deck_adopt_peer_update(*b, *to_b));
  EXPECT_EQ(b->version_token(), version);
  // Remote changes do not enter the undo history of the replica that takes them.
  EXPECT_TRUE(b->undo->can_undo());
  ASSERT_TRUE(b->undo->undo());
  EXPECT_NE(snapshot(*b).slides[0].shapes[0].textStories[0].paragraphs[0].runs[0].text.str().substr(0, 3), "B: ");
}

TEST(Collab, RefusedUpdatesLeaveTheDeckUnchanged) {
  auto a = open_replica(21);
  auto b = open_replica(22);
  std::string story = snapshot(*a).slides[0].shapes[0].textStories[0].id;
  ASSERT_TRUE(deck_insert_text(*a, EditOrigin::Local, story, 0, "x", TextStyle{}));
  auto update = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(update);

  DeckSnapshot before = snapshot(*b);
  std::string sv = deck_state_vector_bytes(*b);
  std::string version = b->version_token();
  const std::string bad[] = {*update + '\0', update->substr(0, update->size() - 1), "\xFF\xFF", ""};
  for (const std::string& payload : bad) {
    auto r = deck_adopt_peer_update(*b, payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EditError::Kind::InvalidUpdate) << r.error().message();
    EXPECT_TRUE(snapshot(*b) == before);
    EXPECT_EQ(deck_state_vector_bytes(*b), sv);
    EXPECT_EQ(b->version_token(), version);
  }
  EXPECT_EQ(deck_adopt_peer_update(*b, *update + '\0').error().message(),
            "invalid yjs update: update contains trailing bytes");
}

TEST(Collab, AnUpdateThatBreaksTheDeckIsRefusedInRehearsal) {
  auto a = test::open_tiny(31);
  auto b = test::open_tiny(32);
  // A peer that gives the picture a graphic no reading makes into one.
  {
    auto txn = a->doc->transact("peer");
    test::set(*txn, deck_shape_map(*a->doc, test::kPic).value(), "graphicJson", crdt::Any::string("["));
  }
  auto update = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(update);
  DeckSnapshot before = snapshot(*b);
  auto r = deck_adopt_peer_update(*b, *update);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditError::Kind::InvalidDeckState) << r.error().message();
  EXPECT_TRUE(snapshot(*b) == before);
}

// A generic peer's shape of a kind the save cannot write new (a group made after opening) reads
// as a preset shape, which it can.
TEST(Collab, AShapeMadeLaterOfAKindTheSaveCannotWriteNewReadsAsAPresetShape) {
  auto a = open_replica(35);
  auto b = open_replica(36);
  {
    auto txn = a->doc->transact("peer");
    crdt::Branch* group = test::set_map(*txn, a->doc->find_root(kRootShapes), "g");
    test::set(*txn, group, "kind", crdt::Any::string("group"));
    test::set(*txn, group, "children", test::strings({"g"}));
    auto order = deck_slide_shape_order(deck_slide_map(*a->doc, snapshot(*a).slides[0].id).value());
    ASSERT_TRUE(order);
    ASSERT_TRUE(deck_append_string(*txn, order, "g"));
  }
  auto r = deck_adopt_peer_update(*b, *deck_diff(*a, deck_state_vector_bytes(*b)));
  ASSERT_TRUE(r) << r.error().message();
  const DeckSnapshot read = snapshot(*b);
  const ShapeSnapshot& added = read.slides[0].shapes.back();
  EXPECT_EQ(added.id, "g");
  EXPECT_EQ(added.kind, ShapeKind::Shape);
  EXPECT_TRUE(added.children.empty());
}

TEST(Collab, AShapeKindNoDeckKnowsReadsAsTheKindOfItsSource) {
  auto a = open_replica(33);
  auto b = open_replica(34);
  const ShapeSnapshot first = snapshot(*b).slides[0].shapes[0];
  {
    auto shape = deck_shape_map(*a->doc, first.id);
    ASSERT_TRUE(shape);
    auto txn = a->doc->transact("peer");
    ASSERT_TRUE(crdt::map_set(*txn, *shape, "kind", crdt::Input::value(crdt::Any::string("far"))));
    ASSERT_TRUE(crdt::map_set(*txn, *shape, "sourceId", crdt::Input::value(crdt::Any::number(first.sourceId + 1.0))));
  }
  auto update = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(update);
  auto r = deck_adopt_peer_update(*b, *update);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(snapshot(*b).slides[0].shapes[0] == first) << "the save writes the shape from its element";
}


// A peer's later update that arrives before its earlier one waits, changes nothing, and is
// adopted with its proof once the gap arrives.
TEST(Collab, AnUpdateWaitingForAGapIsHeldUntilItArrives) {
  auto a = open_replica(41);
  auto b = open_replica(42);
  std::string sv0 = deck_state_vector_bytes(*a);
  ASSERT_TRUE(place_first_shape(*a, ShapeRect{10, 20, 30, 40}));
  auto first = deck_diff(*a, sv0);
  std::string sv1 = deck_state_vector_bytes(*a);
  ASSERT_TRUE(place_first_shape(*a, ShapeRect{50, 60, 70, 80}));
  auto second = deck_diff(*a, sv1);
  ASSERT_TRUE(first && second);

  DeckSnapshot before = snapshot(*b);
  auto held = deck_adopt_peer_update(*b, *second);
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_TRUE(snapshot(*b) == before);
  EXPECT_EQ(b->held_updates.size(), 1u);
  ASSERT_TRUE(deck_adopt_peer_update(*b, *second)) << "a duplicate is held once";
  EXPECT_EQ(b->held_updates.size(), 1u);

  auto gap = deck_adopt_peer_update(*b, *first);
  ASSERT_TRUE(gap) << gap.error().message();
  EXPECT_TRUE(b->held_updates.empty());
  EXPECT_TRUE(snapshot(*a) == snapshot(*b));
  EXPECT_EQ(snapshot(*b).slides[0].shapes[0].x, 50);
}

// A slide deleted on one deck while the other moved it: both read the order leniently (the
// moved entry has no record) and take each other's updates.
TEST(Collab, DeleteAgainstMoveOfASlideConverges) {
  auto a = open_replica(51);
  auto b = open_replica(52);
  std::string moved = snapshot(*a).slides[0].id;
  std::string sva = deck_state_vector_bytes(*a);
  std::string svb = deck_state_vector_bytes(*b);
  ASSERT_TRUE(deck_delete_slide(*a, EditOrigin::Local, moved));
  ASSERT_TRUE(deck_move_slide(*b, EditOrigin::Local, moved, 1));
  auto to_b = deck_diff(*a, svb);
  auto to_a = deck_diff(*b, sva);
  ASSERT_TRUE(to_b && to_a);
  auto at_b = deck_adopt_peer_update(*b, *to_b);
  auto at_a = deck_adopt_peer_update(*a, *to_a);
  ASSERT_TRUE(at_b) << at_b.error().message();
  ASSERT_TRUE(at_a) << at_a.error().message();
  EXPECT_TRUE(snapshot(*a) == snapshot(*b));
  EXPECT_EQ(snapshot(*a).slides.size(), 1u);
  // Moving and inserting address the slides as shown.
  ASSERT_TRUE(deck_insert_slide(*b, EditOrigin::Local, 1, std::nullopt));
  EXPECT_EQ(snapshot(*b).slides.size(), 2u);
}

// Two decks move the same shape; the deck whose move won undoes it. The document library takes
// the value away without bringing one back; the deck writes back the one it showed.
TEST(Collab, UndoOfAWinningMoveKeepsTheDeckReadable) {
  auto a = open_replica(61);
  auto b = open_replica(62);
  std::string sva = deck_state_vector_bytes(*a);
  std::string svb = deck_state_vector_bytes(*b);
  ASSERT_TRUE(place_first_shape(*a, ShapeRect{1, 2, 3, 4}));
  ASSERT_TRUE(place_first_shape(*b, ShapeRect{5, 6, 7, 8}));
  auto to_b = deck_diff(*a, svb);
  auto to_a = deck_diff(*b, sva);
  ASSERT_TRUE(deck_adopt_peer_update(*b, *to_b));
  ASSERT_TRUE(deck_adopt_peer_update(*a, *to_a));
  ASSERT_TRUE(snapshot(*a) == snapshot(*b));
  int64_t shown = snapshot(*a).slides[0].shapes[0].x;
  DeckState& winner = shown == 1 ? *a : *b;
  DeckState& other = shown == 1 ? *b : *a;
  auto undone = deck_undo_step(winner, false);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_TRUE(*undone);
  auto read = deck_snapshot(*winner.doc, *qp::deck::deck_source(winner));
  ASSERT_TRUE(read) << read.error().message();
  auto sent = deck_diff(winner, deck_state_vector_bytes(other));
  ASSERT_TRUE(sent);
  auto taken = deck_adopt_peer_update(other, *sent);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_TRUE(snapshot(*a) == snapshot(*b));
}

// Updates whose result the saved file could not hold are refused, naming the record and member;
// the deck stays saveable. So is the whole state of a deck opened from other bytes.
TEST(Collab, UpdatesTheSaveCouldNotWriteAreRefused) {
  struct Case {
    const char* name;
    const char* member;
    crdt::Any value;
    const char* second_member;
    crdt::Any second_value;
    const char* detail;
  };
  const Case cases[] = {
      {"unknown fill", "fillJson", crdt::Any::string(R"({"type":"plaid"})"), nullptr, crdt::Any::null(),
       "member fillJson: a plaid fill cannot be saved"},
  };
  for (const Case& c : cases) {
    auto a = open_replica(71);
    auto b = open_replica(72);
    std::string id = snapshot(*a).slides[0].shapes[0].id;
    {
      auto shape = deck_shape_map(*a->doc, id);
      ASSERT_TRUE(shape);
      auto txn = a->doc->transact("peer");
      ASSERT_TRUE(crdt::map_set(*txn, *shape, c.member, crdt::Input::value(c.value)));
      if (c.second_member) {
        ASSERT_TRUE(crdt::map_set(*txn, *shape, c.second_member, crdt::Input::value(c.second_value)));
      }
    }
    auto update = deck_diff(*a, deck_state_vector_bytes(*b));
    ASSERT_TRUE(update);
    auto r = deck_adopt_peer_update(*b, *update);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message().find("shape " + id + " " + c.detail), std::string::npos) << r.error().message();
  }
  // Adjust values on a shape whose element has no preset (the title placeholder here) are not
  // refused: they read as opening gave them, since the save has no preset to write them into.
  {
    auto a = open_replica(75);
    auto b = open_replica(76);
    std::string id = snapshot(*a).slides[0].shapes[0].id;
    {
      auto shape = deck_shape_map(*a->doc, id);
      ASSERT_TRUE(shape);
      auto txn = a->doc->transact("peer");
      ASSERT_TRUE(crdt::map_set(*txn, *shape, "hasPresetGeometry", crdt::Input::value(crdt::Any::boolean(false))));
      ASSERT_TRUE(crdt::map_set(*txn, *shape, "adjustValuesJson", crdt::Input::value(crdt::Any::string(R"({"adj":0.25})"))));
    }
    auto r = deck_adopt_peer_update(*b, *deck_diff(*a, deck_state_vector_bytes(*b)));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(snapshot(*b).slides[0].shapes[0].adjustValues.empty());
    EXPECT_TRUE(snapshot(*b) == snapshot(*a)) << "both read the values the save writes";
  }
  // A junk list of restored items in the meta.
  auto a = open_replica(73);
  auto b = open_replica(74);
  {
    auto txn = a->doc->transact("peer");
    ASSERT_TRUE(crdt::map_set(*txn, a->doc->find_root("pptx:meta"), "baselinesPendingSource",
                              crdt::Input::value(crdt::Any::string("[junk"))));
  }
  auto junk = deck_adopt_peer_update(*b, *deck_diff(*a, deck_state_vector_bytes(*b)));
  ASSERT_FALSE(junk);
  // The refusal says what the host does: an exchange would bring the update back.
  EXPECT_EQ(junk.error().message().rfind(
                "invalid deck state: pptx:meta member baselinesPendingSource: not a readable list of restored items; "
                "the update is refused whole",
                0),
            0u)
      << junk.error().message();
  EXPECT_NE(junk.error().message().find("must reopen"), std::string::npos);
  // The whole state of a deck opened from other bytes, either way round: refused, or taken
  // without leaving a deck that cannot be saved.
  auto other = deck_open_from_package(test::tiny_package(), "another file", 75);
  ASSERT_TRUE(other) << other.error().message();
  std::pair<DeckState*, DeckState*> ways[] = {{b.get(), other->get()}, {other->get(), b.get()}};
  for (auto [to, from] : ways) {
    auto foreign = deck_adopt_peer_update(*to, *deck_encode_state(*from));
    if (foreign) {
      auto saved = save::deck_materialize_and_save(*to);
      EXPECT_TRUE(saved) << saved.error().message();
    } else {
      EXPECT_EQ(foreign.error().kind, EditError::Kind::InvalidUpdate) << foreign.error().message();
    }
  }
}

// A peer's update that has a second slide show a shape made later that one slide already shows
// is adopted, also where the deck proves the update on the slides it reached alone: both slides
// read it, and the save writes it new on each.
TEST(Collab, AShapeMadeLaterShownOnTwoSlidesIsSavedOnBoth) {
  struct Case {
    const char* name;
    // Lists `shape` on another slide than `slides[0]`.
    std::function<void(crdt::Transaction&, DeckState&, const DeckSnapshot&, const std::string&)> list;
  };
  const Case cases[] = {
      {"in the second slide's shape order",
       [](crdt::Transaction& txn, DeckState& d, const DeckSnapshot& s, const std::string& shape) {
         crdt::Branch* slide = deck_map_type(d.doc->find_root(kRootSlides), s.slides[1].id, crdt::TypeRef::Map);
         crdt::Branch* order = deck_map_type(slide, "shapes", crdt::TypeRef::Array);
         ASSERT_TRUE(crdt::array_insert(txn, order, 0, {crdt::Input::value(crdt::Any::string(shape))}));
       }},
      {"on a slide listed anew",
       [](crdt::Transaction& txn, DeckState& d, const DeckSnapshot&, const std::string& shape) {
         const std::string id = "slide:peer";
         auto slide = crdt::map_set(txn, d.doc->find_root(kRootSlides), id, crdt::Input::shared(crdt::TypeRef::Map));
         ASSERT_TRUE(slide);
         ASSERT_TRUE(crdt::map_set(txn, *slide, "id", crdt::Input::value(crdt::Any::string(id))));
         ASSERT_TRUE(crdt::map_set(txn, *slide, "name", crdt::Input::value(crdt::Any::string("Peer"))));
         auto order = crdt::map_set(txn, *slide, "shapes", crdt::Input::shared(crdt::TypeRef::Array));
         ASSERT_TRUE(order);
         ASSERT_TRUE(crdt::array_insert(txn, *order, 0, {crdt::Input::value(crdt::Any::string(shape))}));
         ASSERT_TRUE(crdt::array_insert(txn, d.doc->find_root(kRootSlideOrder), 0,
                                        {crdt::Input::value(crdt::Any::string(id))}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = open_replica(81);
    auto b = open_replica(82);
    const DeckSnapshot s = snapshot(*a);
    ASSERT_GE(s.slides.size(), 2u);
    auto box = deck_add_text_box(*a, EditOrigin::Local, s.slides[0].id, {0, 0, 10, 10}, "Box", "", {});
    ASSERT_TRUE(box);
    ASSERT_TRUE(deck_adopt_peer_update(*b, *deck_diff(*a, deck_state_vector_bytes(*b))));
    // The receiving deck keeps every slide, so that the update can be proven on its reach.
    ASSERT_TRUE(deck_shared_snapshot(*b));
    ASSERT_TRUE(b->read_cache->complete());
    {
      auto txn = a->doc->transact("peer");
      c.list(*txn, *a, s, box->shapeId);
    }
    auto r = deck_adopt_peer_update(*b, *deck_diff(*a, deck_state_vector_bytes(*b)));
    ASSERT_TRUE(r) << r.error().message();
    size_t showing = 0;
    for (const SlideSnapshot& slide : snapshot(*b).slides) {
      for (const ShapeSnapshot& shape : slide.shapes) showing += shape.id == box->shapeId;
    }
    EXPECT_EQ(showing, 2u);
    auto saved = save::deck_materialize_and_save(*b);
    ASSERT_TRUE(saved) << saved.error().message();
  }
}

// Keystrokes in a run of a megabyte, typed here and adopted by a peer: each copies a piece or two
// of the run on either side (the rest of its pieces shared with the read before), joins no run
// into one string, and the kept reads are those a fresh read gives; the save and a reopening
// read the same text.
TEST(Collab, KeystrokesInALongRunCopyThePieceTheyReach) {
  auto a = open_replica(31);
  auto b = open_replica(32);
  const std::string story = snapshot(*a).slides[0].shapes[0].textStories[0].id;
  std::string big;
  for (size_t i = 0; big.size() < (1u << 20); ++i) big += i % 100 == 0 ? "\xC3\xA9" : "y";
  ASSERT_TRUE(deck_insert_text(*a, EditOrigin::Local, story, 1, big, TextStyle{}));
  auto first = deck_diff(*a, deck_state_vector_bytes(*b));
  ASSERT_TRUE(first);
  ASSERT_TRUE(deck_adopt_peer_update(*b, *first));
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const uint64_t made = RunText::piece_bytes_made();
    const uint64_t joined = RunText::joined_bytes();
    const auto sv = deck_state_vector_bytes(*b);
    // Inside the long run (the first near its paragraph's start, where the check that no offset
    // splits a pair walks the run's characters); every character is one unit.
    const uint32_t at = round == 0 ? 5 : 2 + static_cast<uint32_t>(rng() % 1000000);
    ASSERT_TRUE(deck_insert_text(*a, EditOrigin::Local, story, at, "k", TextStyle{})) << round;
    auto update = deck_diff(*a, sv);
    ASSERT_TRUE(update);
    ASSERT_TRUE(deck_adopt_peer_update(*b, *update)) << round;
    EXPECT_LE(RunText::piece_bytes_made() - made, 2 * 3 * RunText::kMaxPieceBytes) << round;
    EXPECT_EQ(RunText::joined_bytes(), joined) << round;
  }
  for (const DeckState* d : {a.get(), b.get()}) {
    const StorySnapshot* kept = deck_kept_story_read(*d, story);
    ASSERT_NE(kept, nullptr);
    const DeckSnapshot whole = snapshot(*d);
    const StorySnapshot* read = snapshot_story_find_by_id(whole.slides[0].shapes, story);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(*kept == *read);
    EXPECT_TRUE(kept->paragraphs[0].runs[0].text.in_pieces());
  }
  auto saved = save::deck_materialize_and_save(*b);
  ASSERT_TRUE(saved) << saved.error().message();
  auto reopened = deck_open_from_bytes(*saved, xml::ParseLimits{}, 33);
  ASSERT_TRUE(reopened);
  const DeckSnapshot again = snapshot(**reopened);
  const StorySnapshot* now = snapshot_story_find_by_id(again.slides[0].shapes, story);
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(now->paragraphs == deck_kept_story_read(*b, story)->paragraphs);
}

}  // namespace
}  // namespace qp::deck
