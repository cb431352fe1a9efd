// Updates of another session are refused whole: from a deck opened from other bytes, from any
// peer of such a deck, incremental or waiting for missing changes. Structs under the deck's own
// client id that it did not make are refused too, and the deck moves to a fresh client id.
#include <gtest/gtest.h>

#include "crdt/apply_update.h"
#include "crdt/struct_store.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/oracle.h"
#include "deck/peers/exchange.h"
#include "deck/peers/peer_update.h"
#include "deck/peers/session_guard.h"
#include "deck/store/story.h"
#include "deck/front/text_edit.h"
#include "deck/door/updates.h"

namespace qp::deck {
namespace {

const std::string kSessionStory = std::string("story:") + test::kText + ":0";

std::unique_ptr<DeckState> open_with(const char* fingerprint, uint64_t client) {
  auto deck = deck_open_from_package(test::tiny_package(), fingerprint, client);
  EXPECT_TRUE(deck) << deck.error().message();
  return std::move(*deck);
}

std::string story_of(const DeckState& d) {
  auto text = deck_story_text(*d.doc, kSessionStory);
  EXPECT_TRUE(text);
  return story_range_text(*text, 0, crdt::text_length(*text));
}

void type(DeckState& d, uint32_t at, const char* text) {
  ASSERT_TRUE(deck_insert_text(d, EditOrigin::Local, kSessionStory, at, text, {}));
}

// What a refusal must leave as it was.
struct Kept {
  std::string whole_state;
  std::string version;
  bool can_undo = false;
  size_t held = 0;
  bool operator==(const Kept&) const = default;
};

Kept kept(const DeckState& d) {
  return {crdt::encode_state_as_update(*d.doc), d.version_token(), d.undo->can_undo(), d.held_updates.size()};
}

// Everything `from` has beyond `to`.
std::string diff_to(const DeckState& from, const DeckState& to) {
  return *deck_diff(from, deck_state_vector_bytes(to));
}

void sync(DeckState& a, DeckState& b) {
  const std::string to_b = diff_to(a, b);
  const std::string to_a = diff_to(b, a);
  ASSERT_TRUE(deck_adopt_peer_update(b, to_b));
  ASSERT_TRUE(deck_adopt_peer_update(a, to_a));
}

TEST(SessionGuard, OpeningClientFollowsTheBytes) {
  EXPECT_EQ(deck_opening_client_id("fp"), deck_opening_client_id("fp"));
  EXPECT_NE(deck_opening_client_id("fp"), deck_opening_client_id("fq"));
  for (const char* fingerprint : {"", "fp", "0000", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"}) {
    EXPECT_TRUE(deck_is_opening_client(deck_opening_client_id(fingerprint))) << fingerprint;
  }
  EXPECT_FALSE(deck_is_opening_client(kMaxClientId));
  EXPECT_FALSE(deck_is_opening_client(uint64_t{1} << 53));
  auto a = open_with("fp", 1);
  auto b = open_with("fp", 2);
  EXPECT_EQ(crdt::encode_state_as_update(*a->doc), crdt::encode_state_as_update(*b->doc));
  EXPECT_EQ(deck_doc_opening_client(*a->doc), deck_opening_client_id("fp"));
}

// Every road by which another opening's changes could reach a deck, each refused with the
// deck unchanged: the other deck's whole state or incremental edits (at the start of the story,
// where the edit names only the story, inside it, and inside its own earlier edit), a peer of it
// that joined from its state, a later edit that waits for an earlier one, and a deletion alone.
TEST(SessionGuard, UpdatesOfAnotherOpeningAreRefused) {
  auto other = open_with("saved-copy", 5);
  auto other_peer = open_with("saved-copy", 6);
  sync(*other, *other_peer);

  std::vector<std::pair<std::string, std::string>> updates;  // what, update
  updates.emplace_back("whole state", *deck_encode_state(*other));
  std::string sv = deck_state_vector_bytes(*other);
  type(*other, 0, "Start ");
  updates.emplace_back("edit at the start", *deck_diff(*other, sv));
  sv = deck_state_vector_bytes(*other);
  type(*other, 8, "inside ");
  updates.emplace_back("edit inside", *deck_diff(*other, sv));
  // Inside its own "Start ": it names only the other deck's client, whose clocks came with the
  // edit refused above.
  sv = deck_state_vector_bytes(*other);
  type(*other, 2, "own ");
  updates.emplace_back("edit inside its own edit", *deck_diff(*other, sv));
  ASSERT_TRUE(deck_adopt_peer_update(*other_peer, *deck_encode_state(*other)));
  // Between "Stown art " and the opening "ab"; the later edit follows on the first (which the deck
  // never gets), so it would wait; then the opening "b" deleted.
  sv = deck_state_vector_bytes(*other_peer);
  type(*other_peer, 10, "P1 ");
  const std::string first = *deck_diff(*other_peer, sv);
  sv = deck_state_vector_bytes(*other_peer);
  type(*other_peer, 13, "P2 ");
  updates.emplace_back("peer's edit", first);
  updates.emplace_back("peer's later edit, waiting", *deck_diff(*other_peer, sv));
  ASSERT_EQ(story_range_text(*deck_story_text(*other_peer->doc, kSessionStory), 0, 18), "Stown art P1 P2 ab");
  sv = deck_state_vector_bytes(*other_peer);
  ASSERT_TRUE(deck_delete_text(*other_peer, EditOrigin::Local, kSessionStory, 17, 18));
  updates.emplace_back("deletion", *deck_diff(*other_peer, sv));

  auto deck = open_with("fp", 1);
  auto peer = open_with("fp", 2);
  type(*deck, 0, "Mine ");
  sync(*deck, *peer);
  for (const auto& [what, update] : updates) {
    SCOPED_TRACE(what);
    Kept before = kept(*deck);
    const std::string text = story_of(*deck);
    auto applied = deck_adopt_peer_update(*deck, update);
    if (what == std::string("edit inside its own edit")) {
      // It names only its own client's changes, which the deck never got: nothing tells another
      // session, so it waits (for ever) and the deck is otherwise as it was.
      ASSERT_TRUE(applied) << applied.error().message();
      ++before.held;
      EXPECT_TRUE(kept(*deck) == before);
      continue;
    }
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind, EditError::Kind::InvalidUpdate);
    EXPECT_NE(applied.error().message().find("made on another opening of the deck"), std::string::npos)
        << applied.error().message();
    EXPECT_TRUE(kept(*deck) == before);
    EXPECT_EQ(story_of(*deck), text);
    EXPECT_EQ(deck->client_id, 1u);
    // The oracle's whole-deck road refuses alike.
    auto whole = oracle::peer_update_apply(*deck, update);
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().message().find("made on another opening of the deck"), std::string::npos);
    EXPECT_TRUE(kept(*deck) == before);
  }
  // The other way round too: the deck's own changes are refused by the other opening.
  const Kept before = kept(*other);
  EXPECT_FALSE(deck_adopt_peer_update(*other, diff_to(*deck, *other)));
  EXPECT_TRUE(kept(*other) == before);
  // Replicas of one opening still converge.
  type(*peer, 1, "Peer ");
  sync(*deck, *peer);
  EXPECT_EQ(story_of(*deck), story_of(*peer));
  EXPECT_NE(story_of(*deck).find("Peer "), std::string::npos);
}

// A later edit of another opening that names only its own, unknown client waits; refusing an
// edit of that session that names the other opening leaves the hold and every later decision as
// they were: the guard decides from what each update names, not from what refused ones carried.
TEST(SessionGuard, ARefusalLeavesNoTrace) {
  auto other = open_with("saved-copy", 5);
  std::string sv = deck_state_vector_bytes(*other);
  type(*other, 0, "First ");
  const std::string first = *deck_diff(*other, sv);
  sv = deck_state_vector_bytes(*other);
  type(*other, 3, "later ");
  const std::string later = *deck_diff(*other, sv);

  auto deck = open_with("fp", 1);
  ASSERT_TRUE(deck_adopt_peer_update(*deck, later));
  ASSERT_EQ(deck->held_updates.size(), 1u);
  const Kept before = kept(*deck);
  auto refused = deck_adopt_peer_update(*deck, first);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("made on another opening of the deck"), std::string::npos);
  EXPECT_TRUE(kept(*deck) == before);
  // A genuine peer that happens to use the refused session's client id (5) is still heard by a
  // deck that refused that session's edit.
  deck = open_with("fp", 1);
  ASSERT_FALSE(deck_adopt_peer_update(*deck, first));
  auto peer = open_with("fp", 5);
  sv = deck_state_vector_bytes(*peer);
  type(*peer, 0, "Genuine ");
  ASSERT_TRUE(deck_adopt_peer_update(*deck, *deck_diff(*peer, sv)));
  EXPECT_EQ(story_of(*deck), story_of(*peer));
}

// An update that builds on changes under the deck's own id that the deck never made comes from
// another replica writing under that id, even when it carries no struct under it.
TEST(SessionGuard, ReferencesBeyondWhatTheDeckMadeAreACollision) {
  auto a = open_with("fp", 1);
  auto b = open_with("fp", 1);
  auto c = open_with("fp", 2);
  type(*b, 0, "Dup ");
  ASSERT_TRUE(deck_adopt_peer_update(*c, diff_to(*b, *c)));
  std::string sv = deck_state_vector_bytes(*c);
  type(*c, 2, "c");  // inside b's text: its origins name client 1
  const std::string from_c = *deck_diff(*c, sv);
  const Kept before = kept(*a);
  auto refused = deck_adopt_peer_update(*a, from_c);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("client id 1 that this deck did not make"), std::string::npos)
      << refused.error().message();
  EXPECT_NE(refused.error().message().find("apply this deck's state_as_update()"), std::string::npos);
  EXPECT_TRUE(kept(*a) == before);
  EXPECT_NE(a->client_id, 1u);
}

TEST(SessionGuard, SharedClientIdIsDetectedAndTheDeckMovesOn) {
  auto a = open_with("fp", 1);
  auto b = open_with("fp", 1);
  type(*a, 0, "Bob ");
  type(*b, 0, "Dup Dup ");
  const uint64_t made = crdt::store_state(a->doc->store(), 1);
  const std::string from_b = diff_to(*b, *a);
  const Kept before = kept(*a);
  const std::string text = story_of(*a);
  auto refused = deck_adopt_peer_update(*a, from_b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditError::Kind::InvalidUpdate);
  const std::string message = refused.error().message();
  EXPECT_NE(message.find("changes under client id 1 that this deck did not make"), std::string::npos) << message;
  EXPECT_NE(message.find("client id " + std::to_string(a->client_id) + " from now on"), std::string::npos)
      << message;
  EXPECT_TRUE(kept(*a) == before);
  EXPECT_EQ(story_of(*a), text);

  // The next edits go under the fresh id, one the document does not hold, and undo still
  // takes them back.
  const uint64_t fresh = a->client_id;
  EXPECT_NE(fresh, 1u);
  EXPECT_LE(fresh, kMaxClientId);
  EXPECT_EQ(crdt::store_state(a->doc->store(), fresh), 0u);
  deck_add_undo_barrier(*a);
  type(*a, 0, "Next ");
  EXPECT_GT(crdt::store_state(a->doc->store(), fresh), 0u);
  EXPECT_EQ(crdt::store_state(a->doc->store(), 1), made) << "nothing more under the shared id";
  ASSERT_TRUE(a->undo->can_undo());
  ASSERT_TRUE(a->undo->undo());
  EXPECT_EQ(story_of(*a), text);

  // The other replica's changes under the shared id stay refused; the id moves only once.
  auto again = deck_adopt_peer_update(*a, from_b);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("wrote under that id before (" + std::to_string(made) + " changes)"),
            std::string::npos)
      << again.error().message();
  EXPECT_EQ(a->client_id, fresh);
}

// A deck that has made nothing under its id loses nothing: it is told, moves to a fresh id, and
// the same update is then adopted.
// A single keystroke of a replica under the deck's own id that follows right on the deck's last
// change (the one update a deck takes without an outline) is refused the same way.
TEST(SessionGuard, AKeystrokeFollowingTheDecksOwnClocksIsACollision) {
  auto a = open_with("fp", 1);
  auto b = open_with("fp", 2);
  type(*a, 0, "Bob ");
  ASSERT_TRUE(deck_adopt_peer_update(*b, diff_to(*a, *b)));
  // The replica then writes under the same id, on from the deck's last change.
  ASSERT_TRUE(deck_move_to_client_id(*b, 1));
  type(*b, 4, "x");
  const std::string keystroke = diff_to(*b, *a);
  auto decoded = deck_decode_update(keystroke);
  ASSERT_TRUE(decoded);
  ASSERT_NE(crdt::ready_lone_item(*a->doc, *decoded), nullptr) << "one item the deck would take at once";
  const Kept before = kept(*a);
  const std::string text = story_of(*a);
  auto refused = deck_adopt_peer_update(*a, keystroke);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("changes under client id 1 that this deck did not make"), std::string::npos)
      << refused.error().message();
  EXPECT_NE(a->client_id, 1u);
  EXPECT_TRUE(kept(*a) == before);
  EXPECT_EQ(story_of(*a), text);
}

// Whether one item the deck would take at once is of this session, from the clients it names
// alone: the opening client only up to what the deck holds of it, no other opening client, and
// neither an id the deck wrote under before nor its current one past what it made there.
TEST(SessionGuard, ALoneItemIsTestedByTheClientsItNames) {
  auto a = open_with("fp", 1);
  type(*a, 0, "Bob ");
  const uint64_t made = crdt::store_state(a->doc->store(), 1);
  ASSERT_TRUE(deck_move_to_client_id(*a, 5));
  const uint64_t own = *deck_doc_opening_client(*a->doc);
  const uint64_t opening_made = crdt::store_state(a->doc->store(), own);
  const uint64_t other = deck_opening_client_id("other bytes");
  ASSERT_NE(other, own);
  ASSERT_GT(opening_made, 0u);
  struct Case {
    const char* what;
    crdt::Id id;
    std::optional<crdt::Id> origin;
    std::optional<crdt::Id> right_origin;
    bool in_session;
  };
  const Case cases[] = {
      {"a peer's item naming nothing", {9, 0}, std::nullopt, std::nullopt, true},
      {"after opening content", {9, 0}, crdt::Id{own, opening_made - 1}, std::nullopt, true},
      {"past the opening content", {9, 0}, crdt::Id{own, opening_made}, std::nullopt, false},
      {"before opening content of other bytes", {9, 0}, std::nullopt, crdt::Id{other, 0}, false},
      {"the item under another opening's client", {other, 0}, std::nullopt, std::nullopt, false},
      {"after a change under the id written before", {9, 0}, crdt::Id{1, made - 1}, std::nullopt, true},
      {"past what the deck made under that id", {9, 0}, std::nullopt, crdt::Id{1, made}, false},
      {"the item under the deck's current id", {5, 0}, std::nullopt, std::nullopt, false},
      {"before what the current id did not make", {9, 0}, crdt::Id{9, 0}, crdt::Id{5, 0}, false},
  };
  for (const Case& c : cases) {
    crdt::BlockRef item;
    item.id = c.id;
    item.length = 1;
    item.origin = c.origin;
    item.right_origin = c.right_origin;
    EXPECT_EQ(deck_lone_item_in_session(*a, item), c.in_session) << c.what;
  }
}

TEST(SessionGuard, SharedIdOfADeckThatMadeNothing) {
  auto a = open_with("fp", 3);
  auto b = open_with("fp", 3);
  type(*b, 0, "Only b ");
  const std::string from_b = diff_to(*b, *a);
  ASSERT_FALSE(deck_adopt_peer_update(*a, from_b));
  EXPECT_NE(a->client_id, 3u);
  ASSERT_TRUE(deck_adopt_peer_update(*a, from_b));
  EXPECT_EQ(story_of(*a), story_of(*b));
}

}  // namespace
}  // namespace qp::deck
