// A peer's update applied in place against the same update rehearsed on a scratch copy of the
// whole deck: over random peers' edits (valid ones, damaging ones, damaged bytes) and the update
// fuzz corpus (pending structs included), both roads accept and refuse alike, with the same snapshot
// or message, and leave the replica alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/deck_snapshot.h"
#include "deck/notes_remove.h"
#include "deck/peer_update.h"
#include "deck/shape_edit.h"
#include "deck/slide_edit.h"
#include "deck/text_edit.h"
#include "deck/updates.h"

namespace qp::deck {
namespace {

const std::string kPeerStory = std::string("story:") + test::kText + ":0";

struct ReplicaView {
  std::string result;  // the error's message, or "ok" with the returned snapshot equal to the deck's
  std::string state_vector;
  std::string version;  // the change count part of the token
  std::optional<DeckSnapshot> snapshot;
  bool can_undo = false;
  std::string whole_state;  // pending structs and deletions included
  bool operator==(const ReplicaView&) const = default;
};

ReplicaView apply_on(DeckState& d, std::string_view update, bool in_place) {
  auto got = in_place ? deck_apply_peer_update(d, update) : deck_apply_peer_update_rehearsed(d, update);
  ReplicaView out;
  auto now = deck_snapshot(*d.doc, *d.source_package);
  if (now) out.snapshot = std::move(*now);
  out.result = got ? (out.snapshot && *got == *out.snapshot ? "ok" : "ok, another snapshot") : got.error().message();
  out.state_vector = crdt::encode_state_vector(*d.doc);
  out.version = d.version_token().substr(17);
  out.can_undo = d.undo->can_undo();
  out.whole_state = crdt::encode_state_as_update(*d.doc);
  return out;
}

// One edit of the peer: the deck's own edits, and raw writes that leave no deck behind.
void peer_edit(DeckState& peer, std::mt19937& rng) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  constexpr auto kLocal = EditOrigin::Local;
  switch (pick(14)) {
    case 0: case 1: case 2: case 3:
      (void)deck_insert_text(peer, kLocal, kPeerStory, pick(8), pick(6) ? "k" : "\n", {});
      return;
    case 4: case 5:
      (void)deck_delete_text(peer, kLocal, kPeerStory, pick(4), 4 + pick(4));
      return;
    case 6: {
      TextStylePatch bold;
      bold.bold = pick(2) == 0;
      (void)deck_format_text(peer, kLocal, kPeerStory, pick(4), 4 + pick(4), bold);
      return;
    }
    case 7:
      (void)deck_set_shape_rect(peer, kLocal, test::kSlide, test::kText, ShapeRect{static_cast<int64_t>(pick(9)) * 100, 0, 9000, 900});
      return;
    case 8:
      (void)deck_set_slide_notes(peer, kLocal, test::kSlide, pick(2) ? "notes" : "");
      return;
    case 9:
      (void)deck_insert_slide(peer, kLocal, 0, std::nullopt);
      return;
    default:
      break;
  }
  // Damage: a story that is no text, a mark that is no pilcrow, a ghost slide, no fingerprint.
  auto txn = test::raw(peer, "peer");
  crdt::Branch* stories = peer.doc->find_root(kRootStories);
  switch (pick(4)) {
    case 0:
      (void)crdt::map_set(txn, stories, kPeerStory, crdt::Input::shared(crdt::TypeRef::Map));
      return;
    case 1: {
      auto v = crdt::map_get(stories, kPeerStory);
      if (v && v->type && v->type->type == crdt::TypeRef::Text) {
        (void)crdt::text_insert_embed(txn, v->type, 0, crdt::Input::shared(crdt::TypeRef::Array));
      }
      return;
    }
    case 2:
      (void)crdt::array_insert(txn, peer.doc->find_root(kRootSlideOrder), 0,
                               {crdt::Input::value(crdt::Any::string("ghost"))});
      return;
    default:
      crdt::map_remove(txn, peer.doc->find_root(kRootMeta), "fingerprint");
      return;
  }
}

TEST(PeerUpdateInPlace, MatchesTheScratchCopyRoad) {
  const int seeds = std::getenv("QP_PEER_DIFF_SEEDS") ? std::atoi(std::getenv("QP_PEER_DIFF_SEEDS")) : 8;
  int accepted = 0, refused = 0, copy_differs = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto cheap = test::open_tiny(5);
    auto whole = test::open_tiny(5);
    auto peer = test::open_tiny(9);
    for (int round = 0; round < 30; ++round) {
      const crdt::StateVector before = crdt::store_state_vector(peer->doc->store());
      peer_edit(*peer, rng);
      std::string update = crdt::encode_state_as_update(*peer->doc, before);
      switch (rng() % 8) {
        case 0: update += '\0'; break;                                              // trailing byte
        case 1: if (update.size() > 4) update[update.size() / 2] ^= 0x5A; break;    // damaged
        // Updates held back and sent out of order are left out: a replica then holds pending
        // structs, and a scratch copy hydrated from its encoded state retries them on its own
        // schedule, so that the copy the scratch road proves may integrate differently from the
        // replica it adopts into. The in-place road proves the replica itself.
        default: break;
      }
      {
        const ReplicaView a = apply_on(*cheap, update, true);
        ReplicaView b = apply_on(*whole, update, false);
        // The scratch road may return the snapshot of its copy where that differs from the
        // replica after adoption; the in-place road returns the replica's own. The replicas
        // must still be alike.
        if (b.result == "ok, another snapshot") {
          b.result = "ok";
          ++copy_differs;
        }
        EXPECT_EQ(a.result, b.result) << "seed " << seed << " round " << round;
        EXPECT_EQ(a.state_vector, b.state_vector) << "seed " << seed << " round " << round;
        EXPECT_EQ(a.version, b.version) << "seed " << seed << " round " << round;
        EXPECT_TRUE(a.snapshot == b.snapshot) << "seed " << seed << " round " << round;
        EXPECT_TRUE(a.whole_state == b.whole_state) << "seed " << seed << " round " << round;
        if (std::getenv("QP_PEER_DIFF_TRACE")) std::printf("%d %d %s\n", seed, round, a.result.c_str());
        ASSERT_TRUE(a == b) << "seed " << seed << " round " << round << ": " << a.result;
        (a.result == "ok" ? accepted : refused) += 1;
      }
      // The peer takes back what this replica refused, so that it goes on from a deck.
      if (!deck_snapshot(*peer->doc, *peer->source_package)) {
        peer = test::open_tiny(static_cast<uint64_t>(100 * seed + round + 10));
        auto sync = deck_update_since(*cheap->doc, {});
        ASSERT_TRUE(deck_apply_peer_update(*peer, sync->bytes));
      }
    }
  }
  EXPECT_GT(accepted, 10);
  EXPECT_GT(refused, 10);
  EXPECT_LT(copy_differs, accepted);
}

// The collaboration updates of the fuzz corpus, on fresh replicas, through both roads.
TEST(PeerUpdateInPlace, MatchesTheScratchCopyRoadOnTheFuzzCorpus) {
  int ran = 0;
  for (const char* folder : {"crdt_update", "deck_records"}) {
    const auto dir = std::filesystem::path(QP_SOURCE_DIR) / "fuzz" / "corpus" / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto cheap = test::open_tiny(5);
      auto whole = test::open_tiny(5);
      EXPECT_EQ(apply_on(*cheap, bytes, true), apply_on(*whole, bytes, false)) << entry.path().filename();
      ++ran;
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace qp::deck
