// Kept slide reads brought up to date from the box members a peer's update set, against reading
// the slide whole: over random updates that set box members of shapes and group members to
// values that read and values that do not (fractions, texts, nested types), delete them, and
// change beside them another member, a value nested in a member, a record's entry, the slide's
// shape order or a story, the read brought up to date equals a whole read wherever it is made,
// and the deck adopts and refuses each update as the oracle (the update proven on the whole deck)
// does, with the same message.
#include "deck/door/shape_boxes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/store/deck_snapshot.h"
#include "deck/door/change.h"
#include "deck/door/exchange.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/oracle.h"
#include "deck/store/read_cache.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"
#include "deck/door/staging.h"
#include "../seeds.h"

namespace qp::deck {
namespace {

std::unique_ptr<crdt::Doc> box_peer_of(DeckState& live, uint64_t client) {
  auto peer = crdt::Doc::create(client).value();
  auto txn = peer->transact();
  EXPECT_TRUE(crdt::apply_update(*txn, crdt::decode_update(crdt::encode_state_as_update(*live.doc)).value()));
  return peer;
}

void collect_box_shape_ids(const ShapeList& shapes, std::vector<std::string>& out) {
  for (const ShapeSnapshot& shape : shapes) {
    out.push_back(std::string(shape.id.view()));
    collect_box_shape_ids(shape.children, out);
  }
}

// One edit of the peer: mostly a box member set to a value that reads or not, or deleted;
// sometimes a change of anything else the slide reads.
void box_peer_edit(crdt::Transaction& txn, crdt::Doc& peer, const std::vector<std::string>& ids, std::mt19937& rng) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  crdt::Branch* shapes = peer.find_root(kRootShapes);
  const std::string& id = ids[pick(static_cast<uint32_t>(ids.size()))];
  crdt::Branch* record = deck_map_type(shapes, id, crdt::TypeRef::Map);
  if (!record) return;
  static const char* const kMembers[] = {"x", "y", "width", "height", "rotationDeg", "flipH", "flipV", "hidden"};
  const char* member = kMembers[pick(8)];
  const double whole = static_cast<double>(static_cast<int>(pick(4000)) - 1000);
  switch (pick(24)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 20: case 21: case 22: case 23:
      test::set(txn, record, member, crdt::Any::integer(whole));
      return;
    case 6: test::set(txn, record, member, crdt::Any::float64(pick(2) ? whole : whole + 0.5)); return;
    case 7: test::set(txn, record, member, crdt::Any::boolean(pick(2) == 0)); return;
    case 8: test::set(txn, record, member, crdt::Any::string("12")); return;
    case 9: test::set(txn, record, member, crdt::Any::bigint(static_cast<int64_t>(whole))); return;
    case 10: test::set(txn, record, member, crdt::Any::integer(90 + pick(2) * 0.25)); return;
    case 11: (void)crdt::map_remove(txn, record, member); return;
    case 12: test::set_map(txn, record, member); return;
    case 13: {
      // A value nested in a member that holds a type.
      if (crdt::Branch* nested = deck_map_type(record, member, crdt::TypeRef::Map)) {
        test::set(txn, nested, "k", crdt::Any::integer(1));
      } else {
        test::set(txn, record, "name", crdt::Any::string("renamed"));
      }
      return;
    }
    case 14: test::set(txn, record, "name", crdt::Any::string("renamed")); return;
    case 15: test::set(txn, record, "sourceId", crdt::Any::integer(whole)); return;
    case 16: test::set_map(txn, shapes, id); return;  // the record replaced
    case 17: {
      crdt::Branch* slide = deck_map_type(peer.find_root(kRootSlides), test::kSlide, crdt::TypeRef::Map);
      if (crdt::Branch* order = slide ? deck_map_type(slide, "shapes", crdt::TypeRef::Array) : nullptr) {
        (void)crdt::array_insert(txn, order, 0, {crdt::Input::value(crdt::Any::string(id))});
      }
      return;
    }
    case 18: {
      auto v = crdt::map_get(peer.find_root(kRootStories), std::string("story:") + test::kText + ":0");
      if (v && v->type && v->type->type == crdt::TypeRef::Text) (void)crdt::text_insert(txn, v->type, 0, "k");
      return;
    }
    default:
      (void)crdt::map_remove(txn, record, "hidden");
      test::set(txn, record, "flipV", crdt::Any::boolean(true));
      return;
  }
}

TEST(ShapeBoxes, KeptReadFollowsBoxChangesAsAWholeReadDoes) {
  const int seeds = qp::testing::env_seeds("QP_PEER_DIFF_SEEDS", 10);
  int patched = 0, declined = 0, refused = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto live = test::open_tiny(1);
    auto whole_deck = test::open_tiny(1);
    auto peer = box_peer_of(*live, 9);
    for (int round = 0; round < 60; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      auto kept_now = deck_shared_snapshot(*live);
      ASSERT_TRUE(kept_now) << where;
      std::vector<std::string> ids;
      for (const auto& slide : *kept_now->slides) collect_box_shape_ids(slide->shapes, ids);
      ASSERT_FALSE(ids.empty()) << where;
      const crdt::StateVector sv = crdt::store_state_vector(peer->store());
      {
        auto txn = peer->transact();
        const uint32_t edits = rng() % 3 == 0 ? 2 + static_cast<uint32_t>(rng() % 2) : 1;
        for (uint32_t i = 0; i < edits; ++i) box_peer_edit(*txn, *peer, ids, rng);
      }
      const std::string update = crdt::encode_state_as_update(*peer, sv);
      {
        // The update staged as a peer's is, read here and taken back.
        ChangeSpec spec;
        spec.road = ChangeRoad::Peer;
        spec.scope = ProofScope::Whole;
        auto change = DeckChange::open(*live, spec);
        ASSERT_TRUE(change) << where;
        DeckStaging* staging = &change->staging();
        ASSERT_TRUE(crdt::apply_update(staging->txn(), crdt::decode_update(update).value())) << where;
        const auto reach = staging->reach();
        const ShapeBoxChanges changes = shape_box_changes(staging->txn(), *live->doc->find_root(kRootShapes));
        const DeckReadCache& cache = *live->read_cache;
        for (const std::string& slide : *cache.listed()) {
          const DeckReadCache::Slide* kept = cache.slide(slide);
          ASSERT_TRUE(kept) << where;
          auto fast = deck_reread_slide_boxes(*live, *kept, *reach, changes);
          if (!fast) {
            ++declined;
            continue;
          }
          auto whole = deck_read_slide_entry(*live, slide);
          ASSERT_TRUE(whole) << where << ": brought up to date, but a whole read fails: " << whole.error().message();
          EXPECT_TRUE(*fast->snapshot == *whole->snapshot) << where;
          EXPECT_TRUE(fast->shapes == whole->shapes) << where;
          EXPECT_TRUE(fast->stories == whole->stories) << where;
          ++patched;
        }
        change->take_back();
      }
      const size_t held = live->held_updates.size();
      const auto adopted = deck_adopt_peer_update(*live, update);
      const auto proven_whole = oracle::peer_update_apply(*whole_deck, update);
      ASSERT_EQ(adopted ? "ok" : adopted.error().message(), proven_whole ? "ok" : proven_whole.error().message())
          << where;
      const auto live_now = deck_snapshot(*live->doc, *deck_source(*live));
      const auto whole_now = deck_snapshot(*whole_deck->doc, *deck_source(*whole_deck));
      ASSERT_TRUE(live_now && whole_now && *live_now == *whole_now) << where;
      if (!adopted || live->held_updates.size() > held) {
        // The peer goes on from the deck that refused or held its update (a size its placeholder
        // cannot take is refused, or held when it only overwrote the member).
        ++refused;
        peer = box_peer_of(*live, 10 + static_cast<uint64_t>(seed * 100 + round));
      }
    }
  }
  EXPECT_GT(patched, 20 * seeds);
  EXPECT_GT(declined, 10 * seeds);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qp::deck
