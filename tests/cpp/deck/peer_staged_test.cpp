// A peer's update staged in the live deck (proven on the records it reached, else on the whole
// deck) against the oracle, the same update rehearsed on a copy of the whole deck (deck/oracle.h):
// over random peers' edits (valid ones, damaging ones, damaged bytes, updates held back and
// delivered out of order) mixed with local edits and undo, and over the update fuzz corpus, both
// replicas accept and refuse alike, with the same message, and stay alike. The slides kept
// between reads must equal a fresh read of the deck at every step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>

#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/kept_reads_check.h"
#include "deck/store/deck_snapshot.h"
#include "deck/peer_road_deck.h"
#include "deck/peers/peer_update.h"
#include "deck/store/deck_state.h"
#include "deck/store/read_cache.h"
#include "deck/peers/session_guard.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/front/notes_remove.h"
#include "deck/oracle.h"
#include "deck/front/text_edit.h"
#include "deck/undo/undo_step.h"
#include "deck/door/updates.h"
#include "deck/store/map_access.h"
#include "parse/package/package_open_with_charts.h"
#include "save/materialize.h"
#include "deck/store/source_shapes.h"
#include "../seeds.h"

namespace qp::deck {
namespace {

using test::expect_kept_slides_current;

const std::string kPeerStory = std::string("story:") + test::kText + ":0";

struct ReplicaView {
  std::string result;  // the error's message, or "ok"
  std::string state_vector;
  std::string version;  // the change count part of the token
  std::optional<DeckSnapshot> snapshot;
  bool can_undo = false;
  size_t held = 0;
  std::string whole_state;  // pending structs and deletions included
  bool operator==(const ReplicaView&) const = default;
};

ReplicaView view_of(DeckState& d, std::string result) {
  ReplicaView out;
  out.result = std::move(result);
  auto now = deck_snapshot(*d.doc, *qp::deck::deck_source(d));
  if (now) out.snapshot = std::move(*now);
  out.state_vector = crdt::encode_state_vector(*d.doc);
  out.version = d.version_token().substr(17);
  out.can_undo = d.undo->can_undo();
  out.held = d.held_updates.size();
  out.whole_state = crdt::encode_state_as_update(*d.doc);
  return out;
}

template <class R>
std::string outcome(const R& status) {
  return status ? "ok" : status.error().message();
}

// A replica that found structs under its own client id it did not make moves to a random fresh
// id; the other replica is moved to the same one, and its message read with it.
void same_fresh_client(DeckState& cheap, DeckState& whole, std::string& whole_result) {
  if (cheap.client_id == whole.client_id) return;
  const std::string drawn = std::to_string(whole.client_id);
  if (auto at = whole_result.find(drawn); at != std::string::npos) {
    whole_result.replace(at, drawn.size(), std::to_string(cheap.client_id));
  }
  ASSERT_TRUE(deck_move_to_client_id(whole, cheap.client_id));
}

// One edit of the peer: the deck's own edits, and raw writes that leave no deck behind.
void peer_edit(DeckState& peer, std::mt19937& rng) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  constexpr auto kLocal = EditOrigin::Local;
  switch (pick(16)) {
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
      (void)deck_set_shape_rect(peer, kLocal, test::kSlide, test::kText,
                                ShapeRect{static_cast<int64_t>(pick(9)) * 100, 0, 9000, 900});
      return;
    case 8:
      (void)deck_set_slide_notes(peer, kLocal, test::kSlide, pick(2) ? "notes" : "");
      return;
    case 9:
      (void)deck_insert_slide(peer, kLocal, 0, std::nullopt);
      return;
    case 10:
      (void)deck_move_slide(peer, kLocal, test::kSlide, pick(3));
      return;
    case 11:
      (void)deck_undo_step(peer, false);
      return;
    default:
      break;
  }
  // Characters typed as another editor types them (no attributes given), also past the final
  // mark (damage); a story that is no text, a mark that is no pilcrow, a ghost slide, no
  // fingerprint.
  auto txn = test::raw(peer, "peer");
  crdt::Branch* stories = peer.doc->find_root(kRootStories);
  auto story_text = [&]() -> crdt::Branch* {
    auto v = crdt::map_get(stories, kPeerStory);
    return v && v->type && v->type->type == crdt::TypeRef::Text ? v->type : nullptr;
  };
  switch (pick(8)) {
    case 4: case 5: case 6:
      if (crdt::Branch* text = story_text(); text && text->length > 0) {
        (void)crdt::text_insert(txn, text, pick(static_cast<uint32_t>(text->length)), pick(2) ? "t" : "typed");
      }
      return;
    case 7:
      if (crdt::Branch* text = story_text()) (void)crdt::text_insert(txn, text, text->length, "z");
      return;
    default:
      break;
  }
  crdt::Branch* shapes = peer.doc->find_root(kRootShapes);
  auto record = [&](const char* id) {
    auto v = crdt::map_get(shapes, id);
    return v && v->type && v->type->type == crdt::TypeRef::Map ? v->type : nullptr;
  };
  auto text_stories = [&](const char* id) {
    crdt::Any::Array items;
    if (crdt::Branch* r = record(id)) {
      if (auto ids = deck_map_get_string_list(r, "textStories")) {
        for (const std::string& story : *ids) items.push_back(crdt::Any::string(story));
      }
    }
    return crdt::Input::value(crdt::Any::array(std::move(items)));
  };
  // Members the save relies on: a story listed by the shape it does not belong to, source ids
  // and a source part that no longer address what opening recorded, a required member deleted.
  switch (pick(6)) {
    case 0:
      if (crdt::Branch* r = record(test::kTitle)) (void)crdt::map_set(txn, r, "textStories", text_stories(test::kText));
      return;
    case 1:
      if (crdt::Branch* r = record(test::kText)) (void)deck_put_number(txn, r, "sourceId", pick(2) ? 9999 : 3);
      return;
    case 2:
      if (auto v = crdt::map_get(peer.doc->find_root(kRootSlides), test::kSlide); v && v->type) {
        (void)deck_put_string(txn, v->type, "sourcePartPath", "/ppt/slides/slide2.xml");
      }
      return;
    case 3:
      if (crdt::Branch* r = record(test::kText)) (void)crdt::map_remove(txn, r, pick(2) ? "x" : "sourceId");
      return;
    default:
      break;
  }
  switch (pick(4)) {
    case 0:
      (void)crdt::map_set(txn, stories, kPeerStory, crdt::Input::shared(crdt::TypeRef::Map));
      return;
    case 1:
      if (crdt::Branch* text = story_text()) {
        (void)crdt::text_insert_embed(txn, text, 0, crdt::Input::shared(crdt::TypeRef::Array));
      }
      return;
    case 2:
      (void)crdt::array_insert(txn, peer.doc->find_root(kRootSlideOrder), 0,
                               {crdt::Input::value(crdt::Any::string("ghost"))});
      return;
    default:
      crdt::map_remove(txn, peer.doc->find_root(kRootMeta), "fingerprint");
      return;
  }
}

// The time the replicas' undo reads, in milliseconds. Both replicas of a run must group their local
// edits into the same undo steps; with the system's clock, a round that takes about the capture
// timeout (saves and reopens under a sanitizer) groups them on one replica and not on the other.
uint64_t replica_wall_ms = 1;
uint64_t replica_wall() { return replica_wall_ms; }

// The same local edit on both replicas (same client, so the same structs), half of them long
// enough after the one before to begin an undo step of their own.
void local_edit(DeckState& a, DeckState& b, std::mt19937& rng) {
  const uint32_t what = rng() % 3;
  const uint32_t at = rng() % 4;
  if (at >= 2) replica_wall_ms += 2 * kUndoCaptureTimeoutMs;
  for (DeckState* d : {&a, &b}) {
    if (what == 0) (void)deck_insert_text(*d, EditOrigin::Local, kPeerStory, at, "L", {});
    if (what == 1) (void)deck_undo_step(*d, false);
    if (what == 2) (void)deck_set_shape_rect(*d, EditOrigin::Local, test::kSlide, test::kTitle,
                                             ShapeRect{static_cast<int64_t>(at) * 50, 10, 5000, 700});
  }
}

// Saves the deck and opens the saved bytes again; the failure's text, or empty.
std::string saves_and_reopens(const DeckState& d) {
  auto bytes = save::deck_materialize_and_save(d);
  if (!bytes) return "save: " + bytes.error().message();
  auto package = parse::pptx_package_open(std::span<const uint8_t>(*bytes), xml::ParseLimits{});
  if (!package) return "reopen: " + package.error().message();
  auto again = deck_open_from_package(std::move(*package), "again", 3);
  if (!again) return "reopen: " + again.error().message();
  if (deck_snapshot(*(*again)->doc, *qp::deck::deck_source(**again))->slides.size() !=
      deck_snapshot(*d.doc, *qp::deck::deck_source(d))->slides.size()) {
    return "reopen: the slide count differs";
  }
  return "";
}

struct RoadCounts {
  int on_reach = 0, whole_ok = 0, refused = 0;
};

// Random peer edits through both roads on replicas that `open` makes; with `saves`, every
// accepted update leaves a deck that saves and whose save opens again.
RoadCounts run_roads(const std::function<std::unique_ptr<DeckState>(uint64_t)>& open, int seeds, bool saves) {
  RoadCounts counts;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto cheap = open(5);
    auto whole = open(5);
    auto peer = open(9);
    std::vector<std::string> held_back;
    for (int round = 0; round < 40; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      if (rng() % 5 == 0) local_edit(*cheap, *whole, rng);
      const crdt::StateVector before = crdt::store_state_vector(peer->doc->store());
      peer_edit(*peer, rng);
      std::string update = crdt::encode_state_as_update(*peer->doc, before);
      switch (rng() % 10) {
        case 0: update += '\0'; break;                                            // trailing byte
        case 1: if (update.size() > 4) update[update.size() / 2] ^= 0x5A; break;  // damaged
        case 2: held_back.push_back(update); continue;                            // arrives later
        default: break;
      }
      std::vector<std::string> deliveries{update};
      if (!held_back.empty() && rng() % 3 == 0) {
        deliveries.insert(deliveries.end(), held_back.rbegin(), held_back.rend());
        held_back.clear();
      }
      bool fresh_refused = false;  // the peer's deck reads, but not as the save relies on it
      for (const std::string& u : deliveries) {
        const uint64_t changes_before = cheap->changes();
        const uint64_t whole_before = cheap->whole_proofs;
        const std::string a_result = outcome(deck_adopt_peer_update(*cheap, u));
        // Adopted, and proven on its reach alone (so were the held updates it completed).
        const bool on_reach = a_result == "ok" && cheap->changes() != changes_before && cheap->whole_proofs == whole_before;
        if (on_reach) ++counts.on_reach;
        auto b = oracle::peer_update_apply(*whole, u);
        std::string b_result = b ? "ok" : b.error().message();
        same_fresh_client(*cheap, *whole, b_result);
        const ReplicaView va = view_of(*cheap, a_result);
        const ReplicaView vb = view_of(*whole, b_result);
        EXPECT_EQ(va.result, vb.result) << where;
        EXPECT_EQ(va.state_vector, vb.state_vector) << where;
        EXPECT_TRUE(va.snapshot == vb.snapshot) << where;
        EXPECT_TRUE(va == vb) << where << ": " << va.result;
        if (!(va == vb)) return counts;
        if (!on_reach) (b ? counts.whole_ok : counts.refused) += 1;
        if (&u == &deliveries.front() && a_result.find(" member ") != std::string::npos) fresh_refused = true;
        if (saves && a_result == "ok") {
          EXPECT_EQ(saves_and_reopens(*cheap), "") << where;
          EXPECT_EQ(saves_and_reopens(*whole), "") << where;
        }
        // Not after every update: slides whose stories were only typed in are read again when
        // read, after however many updates.
        if (rng() % 4 == 0) expect_kept_slides_current(*cheap, where);
      }
      // The peer takes back what the replicas refused, so that it goes on from a deck that
      // every replica holds.
      if (!deck_snapshot(*peer->doc, *qp::deck::deck_source(*peer)) || fresh_refused) {
        peer = open(static_cast<uint64_t>(100 * seed + round + 10));
        auto sync = deck_update_since(*cheap->doc, {});
        EXPECT_TRUE(deck_adopt_peer_update(*peer, sync->bytes));
        held_back.clear();
      }
    }
    expect_kept_slides_current(*cheap, "seed " + std::to_string(seed) + " at the end");
  }
  return counts;
}

int diff_seeds() { return qp::testing::env_seeds("QP_PEER_DIFF_SEEDS", 10); }

TEST(PeerUpdateStaged, MatchesTheOracle) {
  const RoadCounts counts = run_roads(
      [](uint64_t client) {
        auto deck = deck_open_from_package(test::tiny_package(), "fp", client, {}, replica_wall);
        EXPECT_TRUE(deck) << deck.error().message();
        return std::move(*deck);
      },
      diff_seeds(), false);
  EXPECT_GT(counts.on_reach, 40);
  EXPECT_GT(counts.whole_ok, 5);
  EXPECT_GT(counts.refused, 10);
}

// The same on a deck opened from package bytes: every update either road accepts leaves a deck
// that saves and opens again.
TEST(PeerUpdateStaged, MatchesTheOracleAndWhatItAcceptsSaves) {
  const auto path = std::filesystem::path(QP_TEST_DATA_DIR) / "deck" / "two_slides.pptx";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << path;
  auto open = [&](uint64_t client) -> std::unique_ptr<DeckState> {
    auto package = parse::pptx_package_open(std::span<const uint8_t>(bytes), xml::ParseLimits{});
    EXPECT_TRUE(package);
    auto deck = deck_open_from_package(std::move(*package), "two-slides", client, {}, replica_wall);
    EXPECT_TRUE(deck);
    return std::move(*deck);
  };
  const RoadCounts counts = run_roads(open, std::max(2, diff_seeds() / 2), true);
  EXPECT_GT(counts.on_reach, 10);
  EXPECT_GT(counts.refused, 5);
}

// A local edit deleted text of a story, so the undo history keeps the story from collection; a
// peer types into the story and removes its shape. The deck adopts it on the update's reach as
// the oracle does on the whole deck. The story is kept when
// the update deletes it, so the typed character stays an item with its content deleted (as in a
// Yjs document whose undo manager keeps the story; a copy of the same state without that history
// collects it whole), and the oracle's copy keeps the story as the replicas do.
TEST(PeerUpdateStaged, MatchesTheOracleOnAStoryTheUndoHistoryKeeps) {
  auto tried = test::open_tiny(5);
  auto whole = test::open_tiny(5);
  auto peer = test::open_tiny(9);
  auto story = [](DeckState& d) { return crdt::map_get(d.doc->find_root(kRootStories), kPeerStory)->type; };
  for (DeckState* d : {tried.get(), whole.get()}) {
    ASSERT_TRUE(deck_delete_text(*d, EditOrigin::Local, kPeerStory, 0, 1));
    ASSERT_TRUE(story(*d)->item->keep);
  }
  const crdt::StateVector before = crdt::store_state_vector(peer->doc->store());
  const crdt::Id typed{peer->client_id, crdt::store_state(peer->doc->store(), peer->client_id)};
  {
    auto txn = test::raw(*peer, "peer");
    crdt::Branch* text = story(*peer);
    ASSERT_TRUE(crdt::text_insert(txn, text, text->length, "z"));
  }
  ASSERT_TRUE(deck_remove_shape(*peer, EditOrigin::Local, test::kSlide, test::kText));
  const std::string update = crdt::encode_state_as_update(*peer->doc, before);

  // The story gone reads as nothing the proof must check, so the deck takes it on the update's
  // reach as the oracle takes it on the whole deck.
  const uint64_t whole_before = tried->whole_proofs;
  ASSERT_TRUE(deck_adopt_peer_update(*tried, update));
  EXPECT_EQ(tried->whole_proofs, whole_before);
  const ReplicaView a = view_of(*tried, "ok");
  const ReplicaView o = view_of(*whole, outcome(oracle::peer_update_apply(*whole, update)));
  EXPECT_EQ(a.result, "ok");
  EXPECT_EQ(a.whole_state.size(), o.whole_state.size());
  EXPECT_TRUE(a == o);
  const crdt::Item* z = crdt::store_find(tried->doc->store(), typed);
  ASSERT_TRUE(z);
  EXPECT_FALSE(z->gc);
  EXPECT_TRUE(std::holds_alternative<crdt::ContentDeleted>(z->content));
}

// The collaboration updates of the fuzz corpus, on fresh replicas, through both roads.
TEST(PeerUpdateStaged, MatchesTheOracleOnTheFuzzCorpus) {
  int ran = 0;
  for (const char* folder : {"crdt_update", "deck_records", "peer_road"}) {
    const auto dir = std::filesystem::path(QP_SOURCE_DIR) / "fuzz" / "corpus" / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The peer-road seeds hold several framed updates for its own small deck.
      const bool framed = std::string(folder) == "peer_road";
      auto cheap = framed ? peer_road::open_deck(5) : test::open_tiny(5);
      auto whole = framed ? peer_road::open_deck(5) : test::open_tiny(5);
      std::vector<std::string_view> updates = framed ? peer_road::split(bytes) : std::vector<std::string_view>{bytes};
      for (std::string_view update : updates) {
        const std::string a = outcome(deck_adopt_peer_update(*cheap, update));
        auto b = oracle::peer_update_apply(*whole, update);
        std::string b_result = b ? "ok" : b.error().message();
        same_fresh_client(*cheap, *whole, b_result);
        EXPECT_EQ(view_of(*cheap, a), view_of(*whole, b_result)) << entry.path().filename();
        expect_kept_slides_current(*cheap, entry.path().filename().string());
      }
      ++ran;
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace qp::deck
