// A peer's keystrokes proven by the narrow road for characters typed into one kept story, against
// the same updates proven with that road switched off (the proof on the reach every other update
// takes): over random edits of a peer replica (plain keystrokes mostly, and the updates that must
// leave the narrow road: a line feed or a formatted insertion, two stories at once, an insertion
// with a deletion, a story no slide shows, an update that waits, a text limit reached) both
// replicas give the same verdict and are left with the same document, kept reads, save counts
// and save bytes.
// The deck's own keystrokes likewise, proven by that road and with it switched off.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/kept_reads_check.h"
#include "deck/door/updates.h"
#include "deck/front/open.h"
#include "deck/front/text_edit.h"
#include "deck/peers/peer_update.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/read_cache.h"
#include "deck/store/source_shapes.h"
#include "deck/undo/undo_step.h"
#include "save/materialize.h"
#include "../seeds.h"

namespace qp::deck {
namespace {

using Opener = std::function<std::unique_ptr<DeckState>(uint64_t client)>;

// Switches the narrow road on for the length of one call, off otherwise.
struct TypedRoad {
  explicit TypedRoad(bool on) { deck_set_typed_peer_road(on); }
  ~TypedRoad() { deck_set_typed_peer_road(true); }
};

std::string verdict(const DeckStatus& status) { return status ? "ok" : status.error().message(); }
template <class T>
std::string verdict(const DeckResult<T>& made) {
  return made ? "ok" : made.error().message();
}

// The stories of the peer's document, by key, with their texts.
std::vector<std::pair<std::string, crdt::Branch*>> story_texts(DeckState& peer) {
  std::vector<std::pair<std::string, crdt::Branch*>> out;
  crdt::Branch* stories = peer.doc->find_root(kRootStories);
  for (const auto& entry : crdt::map_entries(stories)) {
    auto value = crdt::map_get(stories, entry.first);
    if (value && value->type && value->type->type == crdt::TypeRef::Text) out.emplace_back(entry.first, value->type);
  }
  return out;
}

// One edit of the peer, mostly a plain keystroke into a story at a random place.
void peer_edit(DeckState& peer, std::mt19937& rng, int& hidden) {
  auto pick = [&](uint64_t n) { return n == 0 ? uint64_t{0} : rng() % n; };
  auto texts = story_texts(peer);
  if (texts.empty()) return;
  auto some = [&]() -> std::pair<std::string, crdt::Branch*>& { return texts[pick(texts.size())]; };
  static const char* const kTyped[] = {"x", "x", "x", "é", "ab", "<&>", "\xF0\x9F\x98\x80"};
  const uint64_t what = pick(20);
  if (what < 12) {
    auto txn = test::raw(peer, "peer");
    auto& [id, text] = some();
    if (text->length > 0) (void)crdt::text_insert(txn, text, pick(text->length), kTyped[pick(std::size(kTyped))]);
    return;
  }
  switch (what) {
    case 12: {  // a line feed: a paragraph mark
      auto& story = some();
      (void)deck_insert_text(peer, EditOrigin::Local, story.first, static_cast<uint32_t>(pick(story.second->length)), "\n", {});
      return;
    }
    case 13: {  // characters with a formatting mark
      TextStyle bold;
      bold.bold = true;
      auto& story = some();
      (void)deck_insert_text(peer, EditOrigin::Local, story.first, static_cast<uint32_t>(pick(story.second->length)), "B", bold);
      return;
    }
    case 14: {  // two stories in one update
      auto txn = test::raw(peer, "peer");
      for (int k = 0; k < 2; ++k) {
        auto& [id, text] = some();
        if (text->length > 0) (void)crdt::text_insert(txn, text, pick(text->length), "y");
      }
      return;
    }
    case 15: {  // characters typed and others deleted in one update
      auto txn = test::raw(peer, "peer");
      auto& [id, text] = some();
      if (text->length > 2) {
        (void)crdt::text_insert(txn, text, pick(text->length), "z");
        (void)crdt::text_delete(txn, text, pick(text->length - 1), 1);
      }
      return;
    }
    case 16: {  // a deletion alone
      auto& story = some();
      if (story.second->length > 2) (void)deck_delete_text(peer, EditOrigin::Local, story.first, 0, 1);
      return;
    }
    case 17: {  // a story no slide shows, typed into afterwards like any other
      auto txn = test::raw(peer, "peer");
      crdt::Branch* stories = peer.doc->find_root(kRootStories);
      auto made = crdt::map_set(txn, stories, "story:hidden:" + std::to_string(hidden++), crdt::Input::shared(crdt::TypeRef::Text));
      if (made && *made) (void)crdt::text_insert(txn, *made, 0, "hidden");
      return;
    }
    default: {  // a burst of keystrokes into one story in one update
      auto txn = test::raw(peer, "peer");
      auto& [id, text] = some();
      for (int k = 0; k < 3 && text->length > 0; ++k) (void)crdt::text_insert(txn, text, pick(text->length), "w");
      return;
    }
  }
}

// The two replicas alike: document, held updates, proofs taken whole, kept reads and save counts.
void expect_alike(DeckState& fast, DeckState& full, const std::string& where) {
  EXPECT_EQ(crdt::encode_state_as_update(*fast.doc), crdt::encode_state_as_update(*full.doc)) << where;
  EXPECT_EQ(fast.changes(), full.changes()) << where;
  EXPECT_EQ(fast.held_updates, full.held_updates) << where;
  EXPECT_EQ(fast.whole_proofs, full.whole_proofs) << where;
  const DeckReadCache& a = *fast.read_cache;
  const DeckReadCache& b = *full.read_cache;
  EXPECT_EQ(a.complete(), b.complete()) << where;
  const auto& kept_a = a.listed_slides();
  const auto& kept_b = b.listed_slides();
  ASSERT_EQ(kept_a.size(), kept_b.size()) << where;
  for (size_t i = 0; i < kept_a.size(); ++i) {
    ASSERT_EQ(kept_a[i] == nullptr, kept_b[i] == nullptr) << where << " slide " << i;
    if (kept_a[i]) {
      EXPECT_TRUE(*kept_a[i] == *kept_b[i]) << where << " slide " << i;
    }
  }
  EXPECT_EQ(fast.write_counts.total, full.write_counts.total) << where;
  EXPECT_EQ(fast.write_counts.stories, full.write_counts.stories) << where;
}

std::string save_bytes(const DeckState& d) {
  auto bytes = save::deck_materialize_and_save(d);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "refused: " + bytes.error().message();
}

// Random peer edits delivered to both replicas (some held back to arrive late); returns how many
// updates the narrow road proved.
uint64_t run(const Opener& open, const std::string& name, int seeds, int rounds) {
  uint64_t typed = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto fast = open(5);
    auto full = open(5);
    auto peer = open(9);
    if (!fast || !full || !peer) return typed;
    // Both replicas read their slides first, as a caller shown the deck has.
    if (!deck_shared_snapshot(*fast) || !deck_shared_snapshot(*full)) {
      ADD_FAILURE() << name << ": the slides do not read";
      return typed;
    }
    int hidden = 0;
    std::vector<std::string> held_back;
    for (int round = 0; round < rounds; ++round) {
      const std::string where = name + " seed " + std::to_string(seed) + " round " + std::to_string(round);
      const crdt::StateVector before = crdt::store_state_vector(peer->doc->store());
      peer_edit(*peer, rng, hidden);
      std::vector<std::string> deliveries{crdt::encode_state_as_update(*peer->doc, before)};
      if (rng() % 12 == 0) {
        held_back.push_back(std::move(deliveries.back()));
        deliveries.clear();
      } else if (!held_back.empty() && rng() % 2 == 0) {
        deliveries.insert(deliveries.end(), held_back.rbegin(), held_back.rend());
        held_back.clear();
      }
      for (const std::string& update : deliveries) {
        const uint64_t typed_before = fast->typed_road_proofs;
        std::string on, off;
        {
          TypedRoad road(true);
          on = verdict(deck_adopt_peer_update(*fast, update));
        }
        {
          TypedRoad road(false);
          off = verdict(deck_adopt_peer_update(*full, update));
        }
        EXPECT_EQ(full->typed_road_proofs, 0u) << where;
        typed += fast->typed_road_proofs - typed_before;
        EXPECT_EQ(on, off) << where;
        expect_alike(*fast, *full, where);
        if (::testing::Test::HasFailure()) return typed;
      }
      if (rng() % 8 == 0) {
        EXPECT_EQ(save_bytes(*fast), save_bytes(*full)) << where;
        test::expect_kept_slides_current(*fast, where);
      }
      // A peer whose edit the replicas refused starts again from what they hold.
      if (!deck_snapshot(*peer->doc, *deck_source(*peer))) {
        peer = open(static_cast<uint64_t>(100 * seed + round + 10));
        auto sync = deck_update_since(*fast->doc, {});
        if (!sync) {
          ADD_FAILURE() << where << ": no update of the whole state";
          return typed;
        }
        (void)deck_adopt_peer_update(*peer, sync->bytes);
        held_back.clear();
      }
    }
    EXPECT_EQ(save_bytes(*fast), save_bytes(*full)) << name << " seed " << seed;
    test::expect_kept_slides_current(*fast, name + " seed " + std::to_string(seed) + " at the end");
  }
  return typed;
}

std::vector<std::filesystem::path> decks_to_run() {
  std::vector<std::filesystem::path> out;
  const char* all = std::getenv("QP_PEER_CORPUS");
  for (const auto& path : testing::corpus_decks()) {
    const std::string name = path.filename().string();
    if ((all && std::string(all) == "all") || name == "tbl-cell.pptx" || name == "shp-groupshape.pptx" ||
        name == "txt-font-props.pptx") {
      out.push_back(path);
    }
  }
  return out;
}

TEST(TypedPeerRoad, MatchesTheRoadWithoutIt) {
  const uint64_t typed = run([](uint64_t client) { return test::open_tiny(client); }, "tiny",
                             testing::env_seeds("QP_PEER_DIFF_SEEDS", 6), 60);
  EXPECT_GT(typed, 20u);
}

// `each(open, name)` for the corpus decks to run that open, until a failure; false without any.
// Parse limits whose text limit stands some keystrokes above what the deck's text holds; none
// where the deck does not open or has no text count.
std::optional<xml::ParseLimits> limits_a_few_keystrokes_above(const std::vector<uint8_t>& bytes) {
  auto probe = deck_open_from_bytes(bytes, xml::ParseLimits{}, 1);
  if (!probe || !(*probe)->write_counts.total) return std::nullopt;
  xml::ParseLimits limits;
  limits.max_xml_text_bytes = (*probe)->write_counts.total->text_bytes + 4000;
  return limits;
}

bool on_corpus_decks(const std::function<void(const Opener&, const std::string&)>& each) {
  const auto decks = decks_to_run();
  for (const auto& path : decks) {
    const std::vector<uint8_t> bytes = testing::read_file(path);
    const Opener open = [&](uint64_t client) -> std::unique_ptr<DeckState> {
      auto opened = deck_open_from_bytes(bytes, xml::ParseLimits{}, client);
      return opened ? std::move(*opened) : nullptr;
    };
    if (!open(1)) continue;
    each(open, path.filename().string());
    if (::testing::Test::HasFailure()) break;
  }
  return !decks.empty();
}

TEST(TypedPeerRoad, MatchesTheRoadWithoutItOnCorpusDecks) {
  uint64_t typed = 0;
  if (!on_corpus_decks([&](const Opener& open, const std::string& name) { typed += run(open, name, 2, 40); })) {
    GTEST_SKIP() << "corpus absent";
  }
  if (::testing::Test::HasFailure()) return;
  EXPECT_GT(typed, 0u);
}

// A peer's keystrokes, many into the paragraph typed in last, with the characters that change how
// the save writes a run's text (line feeds, tabs, markup characters, "]]>" made and parted): the
// save counts kept keystroke by keystroke are those of a replica that takes the same text in one
// update and counts every story it reached afresh.
TEST(TypedPeerRoad, KeystrokeCountsAreThoseCountedAfresh) {
  for (const char* name : {"tbl-cell.pptx", "txt-font-props.pptx"}) {
    const std::filesystem::path path = std::filesystem::path(QP_CORPUS_DIR) / name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    const std::vector<uint8_t> bytes = testing::read_file(path);
    const Opener open = [&](uint64_t client) -> std::unique_ptr<DeckState> {
      auto opened = deck_open_from_bytes(bytes, xml::ParseLimits{}, client);
      return opened ? std::move(*opened) : nullptr;
    };
    auto typed = open(5);
    auto peer = open(9);
    ASSERT_TRUE(typed && peer);
    ASSERT_TRUE(typed->write_counts.total);
    ASSERT_TRUE(deck_shared_snapshot(*typed));
    auto texts = story_texts(*peer);
    std::erase_if(texts, [&](const auto& story) { return !typed->read_cache->reads_story(story.first); });
    ASSERT_FALSE(texts.empty());
    static const char* const kTyped[] = {"x", "x", "y", "]", "]", ">", "\t", "\n", "&", "é", "x]", "\r"};
    std::mt19937 rng(7);
    crdt::Branch* text = texts.front().second;
    uint64_t at = 0;
    for (int k = 0; k < 240; ++k) {
      const std::string where = std::string(name) + " keystroke " + std::to_string(k);
      // Mostly next to the last keystroke, now and then somewhere else.
      if (rng() % 6 == 0) {
        text = texts[rng() % texts.size()].second;
        at = text->length > 0 ? rng() % text->length : 0;
      }
      const crdt::StateVector before = crdt::store_state_vector(peer->doc->store());
      {
        auto txn = test::raw(*peer, "peer");
        const char* typed_now = kTyped[rng() % std::size(kTyped)];
        ASSERT_TRUE(crdt::text_insert(txn, text, std::min<uint64_t>(at, text->length), typed_now));
        at = std::min<uint64_t>(at, text->length) + (rng() % 2);
      }
      ASSERT_TRUE(deck_adopt_peer_update(*typed, crdt::encode_state_as_update(*peer->doc, before))) << where;
      if (k % 24 != 23) continue;
      auto fresh = open(11);
      ASSERT_TRUE(fresh && deck_shared_snapshot(*fresh));
      auto all = deck_update_since(*typed->doc, {});
      ASSERT_TRUE(all);
      ASSERT_TRUE(deck_adopt_peer_update(*fresh, all->bytes)) << where;
      EXPECT_EQ(typed->write_counts.total, fresh->write_counts.total) << where;
      for (const auto& [id, count] : fresh->write_counts.stories) {
        const auto kept = typed->write_counts.stories.find(id);
        if (kept != typed->write_counts.stories.end()) {
          EXPECT_EQ(kept->second, count) << where << " story " << id;
        }
      }
    }
    EXPECT_GT(typed->typed_road_proofs, 100u) << name;
  }
}

// Replicas opened with a text limit some keystrokes above what the deck holds: the keystroke that
// passes it is refused alike, with the same message, on both roads.
TEST(TypedPeerRoad, RefusesAKeystrokePastALimitAlike) {
  const std::filesystem::path path = std::filesystem::path(QP_CORPUS_DIR) / "tbl-cell.pptx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
  const std::vector<uint8_t> bytes = testing::read_file(path);
  const std::optional<xml::ParseLimits> above = limits_a_few_keystrokes_above(bytes);
  ASSERT_TRUE(above);
  const xml::ParseLimits& limits = *above;
  const Opener open = [&](uint64_t client) -> std::unique_ptr<DeckState> {
    auto opened = deck_open_from_bytes(bytes, limits, client);
    return opened ? std::move(*opened) : nullptr;
  };
  ASSERT_TRUE(open(1));
  auto fast = open(5);
  auto full = open(5);
  auto peer = open(9);
  ASSERT_TRUE(deck_shared_snapshot(*fast));
  ASSERT_TRUE(deck_shared_snapshot(*full));
  // A story a slide shows.
  auto texts = story_texts(*peer);
  std::erase_if(texts, [&](const auto& story) { return !fast->read_cache->reads_story(story.first); });
  ASSERT_FALSE(texts.empty());
  bool refused = false;
  for (int k = 0; k < 400 && !refused; ++k) {
    const crdt::StateVector before = crdt::store_state_vector(peer->doc->store());
    {
      auto txn = test::raw(*peer, "peer");
      crdt::Branch* text = texts.front().second;
      ASSERT_TRUE(crdt::text_insert(txn, text, 0, "typed by a peer, thirty bytes"));
    }
    const std::string update = crdt::encode_state_as_update(*peer->doc, before);
    std::string on, off;
    {
      TypedRoad road(true);
      on = verdict(deck_adopt_peer_update(*fast, update));
    }
    {
      TypedRoad road(false);
      off = verdict(deck_adopt_peer_update(*full, update));
    }
    ASSERT_EQ(on, off) << "keystroke " << k;
    expect_alike(*fast, *full, "keystroke " + std::to_string(k));
    refused = on != "ok";
  }
  EXPECT_TRUE(refused);
  EXPECT_GT(fast->typed_road_proofs, 2u) << "refused at " << fast->changes();
}

// Switches the narrow road for the deck's own keystrokes on for the length of one call, off
// otherwise.
struct TypedKeystrokes {
  explicit TypedKeystrokes(bool on) { deck_set_typed_keystroke_road(on); }
  ~TypedKeystrokes() { deck_set_typed_keystroke_road(true); }
};

// One of the deck's own edits made on both replicas, by the narrow road on `fast` and without it
// on `full`, and the two compared (their save bytes and kept reads one time in ten); false once
// they differ. `typed` counts the edits the narrow road proved.
bool edited_alike(DeckState& fast, DeckState& full, const std::function<std::string(DeckState&)>& edit,
                  std::mt19937& rng, const std::string& where, uint64_t& typed) {
  const uint64_t typed_before = fast.typed_road_proofs;
  std::string on, off;
  {
    TypedKeystrokes road(true);
    on = edit(fast);
  }
  {
    TypedKeystrokes road(false);
    off = edit(full);
  }
  EXPECT_EQ(full.typed_road_proofs, 0u) << where;
  typed += fast.typed_road_proofs - typed_before;
  EXPECT_EQ(on, off) << where;
  expect_alike(fast, full, where);
  if (::testing::Test::HasFailure()) return false;
  if (rng() % 10 == 0) {
    EXPECT_EQ(save_bytes(fast), save_bytes(full)) << where;
    test::expect_kept_slides_current(fast, where);
  }
  return true;
}

using LocalEdit = std::function<std::string(DeckState&)>;
using Story = std::pair<std::string, crdt::Branch*>;

// The deck's own edits made alike on two replicas by `edited_alike`, round by round in a story
// picked at random (of those a kept slide reads, where `shown_only`); `next` picks the round's edit
// of the story.
void run_local_rounds(const Opener& open, const std::string& name, int seeds, int rounds, uint64_t& typed,
                      bool shown_only, const std::function<LocalEdit(std::mt19937&, const Story&)>& next) {
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto fast = open(5);
    auto full = open(5);
    if (!fast || !full) return;
    if (!deck_shared_snapshot(*fast) || !deck_shared_snapshot(*full)) {
      ADD_FAILURE() << name << ": the slides do not read";
      return;
    }
    auto texts = story_texts(*fast);
    if (shown_only) std::erase_if(texts, [&](const Story& story) { return !fast->read_cache->reads_story(story.first); });
    if (texts.empty()) return;
    for (int round = 0; round < rounds; ++round) {
      const std::string where = name + " seed " + std::to_string(seed) + " round " + std::to_string(round);
      const Story& story = texts[rng() % texts.size()];
      if (!edited_alike(*fast, *full, next(rng, story), rng, where, typed)) return;
    }
    EXPECT_EQ(save_bytes(*fast), save_bytes(*full)) << name << " seed " << seed;
    test::expect_kept_slides_current(*fast, name + " seed " + std::to_string(seed) + " at the end");
  }
}

// The deck's own edits made alike on two replicas, one proving its keystrokes by the narrow road
// and one by the proof on the reach: plain keystrokes at random places of the stories the slides
// show (at a story's start and end, beside a paragraph mark, into a run of one character), with
// the edits that must leave the narrow road (a line feed, a formatted insertion, a deletion, a
// story no kept slide reads, an undo and a redo), up to and past a text limit. Both give the same
// verdict and are left with the same document, kept reads, save counts and save bytes.
void run_local(const Opener& open, const std::string& name, int seeds, int rounds, uint64_t& typed) {
  run_local_rounds(open, name, seeds, rounds, typed, false, [](std::mt19937& rng, const Story& story) -> LocalEdit {
    static const char* const kTyped[] = {"x", "x", "x", "é", "ab", "<&>", "\xF0\x9F\x98\x80", "]]>", "\t"};
    auto pick = [&](uint64_t n) { return n == 0 ? uint64_t{0} : rng() % n; };
    const uint64_t length = story.second->length;
    const uint64_t what = pick(24);
    const uint32_t at = static_cast<uint32_t>(what == 0 ? 0 : what == 1 ? (length > 0 ? length - 1 : 0) : pick(length));
    const bool redo = pick(3) == 0;
    const std::string id = story.first;
    return [=](DeckState& deck) -> std::string {
      switch (what) {
        case 20: return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, "\n", {}));
        case 21: {
          TextStyle bold;
          bold.bold = true;
          return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, "B", bold));
        }
        case 22: return verdict(deck_delete_text(deck, EditOrigin::Local, id, at, at + (at + 1 < length ? 1 : 0)));
        case 23: {
          auto undone = deck_undo_step(deck, redo);
          return undone ? (*undone ? "done" : "nothing") : undone.error().message();
        }
        default:
          return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, kTyped[what % std::size(kTyped)], {}));
      }
    };
  });
}

TEST(TypedKeystrokeRoad, MatchesTheRoadWithoutIt) {
  uint64_t typed = 0;
  run_local([](uint64_t client) { return test::open_tiny(client); }, "tiny", testing::env_seeds("QP_PEER_DIFF_SEEDS", 6),
            80, typed);
  EXPECT_GT(typed, 40u);
}

TEST(TypedKeystrokeRoad, MatchesTheRoadWithoutItOnCorpusDecks) {
  uint64_t typed = 0;
  if (!on_corpus_decks([&](const Opener& open, const std::string& name) { run_local(open, name, 2, 50, typed); })) {
    GTEST_SKIP() << "corpus absent";
  }
  if (::testing::Test::HasFailure()) return;
  EXPECT_GT(typed, 0u);
}

// Replicas opened with a text limit some keystrokes above what the deck holds: the keystroke that
// passes it is refused alike, with the same message, on both roads, and leaves both as they were.
// Each story's kept save count, keystroke by keystroke, against the story counted afresh from its
// source: the deck's own keystrokes at random places (a plain character mostly, into a paragraph
// as opened or typed in before), with line feeds, bold insertions, deletions and undo and redo
// between, and a peer's plain keystrokes; a plain keystroke counts the paragraph it grew from its
// count before or from its figure as opened, and each must give what counting the whole story
// gives.
TEST(TypedKeystrokeRoad, KeptStoryCountsAreThoseCountedAfresh) {
  for (const char* name : {"txt-font-props.pptx", "tbl-cell.pptx"}) {
    const std::filesystem::path path = std::filesystem::path(QP_CORPUS_DIR) / name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    const std::vector<uint8_t> bytes = testing::read_file(path);
    auto opened = deck_open_from_bytes(bytes, xml::ParseLimits{}, 5);
    auto peer_opened = deck_open_from_bytes(bytes, xml::ParseLimits{}, 9);
    ASSERT_TRUE(opened && peer_opened);
    DeckState& deck = **opened;
    DeckState& peer = **peer_opened;
    ASSERT_TRUE(deck.write_counts.total);
    ASSERT_TRUE(deck_shared_snapshot(deck));
    auto texts = story_texts(deck);
    std::erase_if(texts, [&](const auto& story) { return !deck.read_cache->reads_story(story.first); });
    ASSERT_FALSE(texts.empty());
    auto peer_texts = story_texts(peer);
    std::mt19937 rng(11);
    auto pick = [&](uint64_t n) { return n == 0 ? uint64_t{0} : rng() % n; };
    uint64_t checked = 0;
    size_t in_story = 0;
    uint64_t next = 0;
    for (int k = 0; k < 300; ++k) {
      const std::string where = std::string(name) + " edit " + std::to_string(k);
      // Mostly after the last keystroke, now and then somewhere else.
      const bool elsewhere = pick(6) == 0;
      if (elsewhere) in_story = pick(texts.size());
      const auto& story = texts[in_story];
      uint64_t length = 0;
      {
        auto shown = deck_shared_snapshot(deck);
        ASSERT_TRUE(shown) << where;
        for (const auto& slide : *shown->slides) {
          if (const StorySnapshot* now = snapshot_story_find_by_id(slide->shapes, story.first)) length = now->length;
        }
      }
      const uint32_t at = static_cast<uint32_t>(elsewhere || next >= length ? pick(length) : next);
      next = at + 1;
      const uint64_t what = pick(20);
      if (what == 0) {
        ASSERT_TRUE(deck_insert_text(deck, EditOrigin::Local, story.first, at, "\n", {})) << where;
      } else if (what == 1) {
        TextStyle bold;
        bold.bold = true;
        ASSERT_TRUE(deck_insert_text(deck, EditOrigin::Local, story.first, at, "B", bold)) << where;
      } else if (what == 2 && length > 0) {
        // Refused where it would cut a paragraph mark the story cannot lose, or a character's halves.
        const uint32_t from = static_cast<uint32_t>(pick(length));
        (void)deck_delete_text(deck, EditOrigin::Local, story.first, from, from + 1);
      } else if (what == 3) {
        ASSERT_TRUE(deck_undo_step(deck, pick(2) == 0)) << where;
      } else if (what == 4) {
        // A peer's keystroke, the peer first taking what the deck made.
        auto mine = deck_update_since(*deck.doc, crdt::store_state_vector(peer.doc->store()));
        ASSERT_TRUE(mine && deck_adopt_peer_update(peer, mine->bytes)) << where;
        const crdt::StateVector before = crdt::store_state_vector(peer.doc->store());
        for (auto& [id, text] : peer_texts) {
          if (id != story.first) continue;
          auto txn = test::raw(peer, "peer");
          ASSERT_TRUE(crdt::text_insert(txn, text, pick(text->length + 1), "p"));
        }
        ASSERT_TRUE(deck_adopt_peer_update(deck, crdt::encode_state_as_update(*peer.doc, before))) << where;
      } else {
        auto typed = deck_insert_text(deck, EditOrigin::Local, story.first, at, what % 2 ? "x" : "yz", {});
        ASSERT_TRUE(typed) << where << ": " << typed.error().message();
      }
      auto shown = deck_shared_snapshot(deck);
      ASSERT_TRUE(shown) << where;
      for (const auto& slide : *shown->slides) {
        for (const auto& [id, text] : texts) {
          const StorySnapshot* now = snapshot_story_find_by_id(slide->shapes, id);
          const auto kept = deck.write_counts.stories.find(id);
          if (!now || kept == deck.write_counts.stories.end()) continue;
          const StorySource* source = deck.write_counts.sources.find(id);
          EXPECT_EQ(kept->second, write_counts_of_story(source, *now, deck.write_counts.prefix_bytes))
              << where << " story " << id;
          ++checked;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(checked, 300u) << name;
    EXPECT_GT(deck.typed_road_proofs, 100u) << name;
  }
}

// Offsets of a story where typing meets formatting: inside and at both ends of each item of
// characters (so on each side of a formatting mark) and before each paragraph mark.
std::vector<uint32_t> run_edges(const crdt::Branch* text) {
  std::vector<uint32_t> out;
  uint64_t at = 0;
  for (const crdt::Item* n = text->start; n != nullptr; n = n->right) {
    if (n->is_deleted() || !n->countable) continue;
    if (std::holds_alternative<crdt::ContentString>(n->content)) {
      out.push_back(static_cast<uint32_t>(at));
      if (n->length > 1) out.push_back(static_cast<uint32_t>(at + 1));
      if (n->length > 2) out.push_back(static_cast<uint32_t>(at + n->length - 1));
    } else {
      out.push_back(static_cast<uint32_t>(at));  // a paragraph's end
    }
    at += n->length;
  }
  return out;
}

// The deck's own keystrokes into stories holding bold, and bold italic, runs, on two replicas:
// one proving them by the narrow road (plain text typed inside a formatted run goes in with marks
// on both sides), one by the typed walk. Keystrokes go inside runs, at run edges, at paragraph
// ends and after line feeds, with formatted insertions, undo and redo between; both give the same
// verdict and are left with the same document, kept reads, save counts and save bytes.
void run_local_formatted(const Opener& open, const std::string& name, int seeds, int rounds, uint64_t& typed) {
  run_local_rounds(open, name, seeds, rounds, typed, true, [](std::mt19937& rng, const Story& story) -> LocalEdit {
    static const char* const kTyped[] = {"x", "x", "x", "é", "ab", "\xF0\x9F\x98\x80"};
    auto pick = [&](uint64_t n) { return n == 0 ? uint64_t{0} : rng() % n; };
    const std::vector<uint32_t> edges = run_edges(story.second);
    const uint64_t length = story.second->length;
    const uint32_t at = edges.empty() || pick(5) == 0 ? static_cast<uint32_t>(pick(length)) : edges[pick(edges.size())];
    const uint64_t what = pick(20);
    const bool redo = pick(3) == 0;
    const std::string id = story.first;
    return [=](DeckState& deck) -> std::string {
      TextStyle bold;
      bold.bold = true;
      TextStyle bold_italic = bold;
      bold_italic.italic = true;
      switch (what) {
        case 0: case 1: case 2: return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, "BOLD", bold));
        case 3: return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, "BI", bold_italic));
        case 4: return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, "\n", {}));
        case 5: return verdict(deck_delete_text(deck, EditOrigin::Local, id, at, at + (at + 1 < length ? 1 : 0)));
        case 6: {
          auto undone = deck_undo_step(deck, redo);
          return undone ? (*undone ? "done" : "nothing") : undone.error().message();
        }
        case 7: return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, "i", bold));
        default: return verdict(deck_insert_text(deck, EditOrigin::Local, id, at, kTyped[what % std::size(kTyped)], {}));
      }
    };
  });
}

TEST(TypedKeystrokeRoad, MatchesTheWalkInFormattedRuns) {
  uint64_t typed = 0;
  run_local_formatted([](uint64_t client) { return test::open_tiny(client); }, "tiny",
                      testing::env_seeds("QP_PEER_DIFF_SEEDS", 6), 120, typed);
  // Plain keystrokes into a formatted run are proven by the narrow road too.
  EXPECT_GT(typed, 250u);
  if (::testing::Test::HasFailure()) return;
  uint64_t on_corpus = 0;
  on_corpus_decks([&](const Opener& open, const std::string& name) { run_local_formatted(open, name, 1, 60, on_corpus); });
}

TEST(TypedKeystrokeRoad, RefusesAKeystrokePastALimitAlike) {
  const std::filesystem::path path = std::filesystem::path(QP_CORPUS_DIR) / "tbl-cell.pptx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
  const std::vector<uint8_t> bytes = testing::read_file(path);
  const std::optional<xml::ParseLimits> above = limits_a_few_keystrokes_above(bytes);
  ASSERT_TRUE(above);
  const xml::ParseLimits& limits = *above;
  auto fast = deck_open_from_bytes(bytes, limits, 5);
  auto full = deck_open_from_bytes(bytes, limits, 5);
  ASSERT_TRUE(fast && full);
  ASSERT_TRUE(deck_shared_snapshot(**fast));
  ASSERT_TRUE(deck_shared_snapshot(**full));
  auto texts = story_texts(**fast);
  // A story a slide shows, typed into after its first character (joining the run that holds it).
  std::erase_if(texts, [&](const auto& story) {
    return !(*fast)->read_cache->reads_story(story.first) || story.second->length < 2;
  });
  ASSERT_FALSE(texts.empty());
  bool refused = false;
  for (int k = 0; k < 400 && !refused; ++k) {
    std::string on, off;
    {
      TypedKeystrokes road(true);
      on = verdict(deck_insert_text(**fast, EditOrigin::Local, texts.front().first, 1, "typed here, thirty bytes long", {}));
    }
    {
      TypedKeystrokes road(false);
      off = verdict(deck_insert_text(**full, EditOrigin::Local, texts.front().first, 1, "typed here, thirty bytes long", {}));
    }
    ASSERT_EQ(on, off) << "keystroke " << k;
    expect_alike(**fast, **full, "keystroke " + std::to_string(k));
    refused = on != "ok";
  }
  EXPECT_TRUE(refused);
  EXPECT_GT((*fast)->typed_road_proofs, 2u) << "refused at " << (*fast)->changes();
}

}  // namespace
}  // namespace qp::deck
