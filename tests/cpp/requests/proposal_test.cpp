/*
 * Tests the life of a proposal on a real deck: filing, previewing, going stale, being accepted or
 * rejected, and being staged for rendering. Edits are JSON fragments that request() reads into a
 * ProposalRequest; proposal_make files it in a ProposalStore under an id such as `p1`, and later
 * calls find it by that id. The deck and the store are the shared state, so the order of calls
 * within a test matters, and observe_proposal compares the deck before and after a call. The first
 * tests state their results outright; the later ones run the library and the oracle side by side
 * on two equal decks.
 */
#include "requests/proposal.h"
#include "requests/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/struct_store.h"
#include "crdt/update_encoder.h"
#include "deck/front/comment_records.h"
#include "deck/deck_fixture.h"
#include "deck/oracle.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/map_access.h"
#include "deck/front/notes_remove.h"
#include "deck/front/open.h"
#include "deck/front/shape_add.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
#include "deck/door/updates.h"
#include "requests/proposal_json.h"
#include "deck/store/source_shapes.h"
#include "../seeds.h"

namespace qp::requests {
namespace {

using deck::test::kGroup;
using deck::test::kPic;
using deck::test::kSlide;
using deck::test::kText;
// A story id is `story:`, the id of the shape holding it, and a number after a colon; the child
// story below belongs to the group's child `.0`.
const std::string kProposalStory = std::string("story:") + kText + ":0";
const std::string kChildStory = std::string("story:") + kGroup + ".0:0";
constexpr auto kLocal = deck::EditOrigin::Local;

// The tiny deck with its text shape holding "ab" plain and "cd" bold, then "Slide 12 of", the
// "12" a slide-number field: offsets 0..4 (mark at 4), then 5..16 with the field at 11..13.
std::unique_ptr<deck::DeckState> open_proposal_deck() {
  return deck::test::open_tiny_with_field({deck::test::run("ab"), deck::test::run("cd", true)});
}

// Uses the array form of a request, with null for the note. Agent and edits are spliced in as raw
// JSON, so an agent of backslash and `t` arrives as a tab. If reading fails, the test is marked
// failed and an empty request is returned.
ProposalRequest request(std::vector<std::string> edits, std::string agent = "bot") {
  std::string text = "[\"" + agent + "\",null,[";
  for (size_t k = 0; k < edits.size(); ++k) text += (k ? "," : "") + edits[k];
  auto r = proposal_request_read(text + "]]");
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return r ? *r : ProposalRequest{};
}

// Only the shape and x vary, which is enough to tell proposals apart; the slide is fixed, so a
// shape on another slide needs its edit written out.
std::string rect_edit(const std::string& shape, int64_t x) {
  return R"({"type":"setShapeRect","slideId":")" + std::string(kSlide) + R"(","shapeId":")" + shape +
         R"(","rect":{"x":)" + std::to_string(x) + R"(,"y":0,"width":10,"height":10}})";
}
// The text goes in unescaped and must already be valid inside a JSON string.
std::string notes_edit(const std::string& text) {
  return R"({"type":"setSlideNotes","slideId":")" + std::string(kSlide) + R"(","text":")" + text + "\"}";
}
// Replaces from `s` up to but not including `e`. It gives no style, so the new text takes the
// formatting found at the start of the range.
std::string replace_edit(uint32_t s, uint32_t e, const std::string& text, const std::string& story = kProposalStory) {
  return R"({"type":"replaceText","storyId":")" + story + R"(","start":)" + std::to_string(s) + ",\"end\":" +
         std::to_string(e) + R"(,"text":")" + text + "\"}";
}

// Reads the document anew at each call, so snapshots taken before and after an operation can be
// compared. The result is dereferenced at once: the read must succeed.
deck::DeckSnapshot snap(deck::DeckState& d) { return *deck::deck_snapshot(*d.doc, *qp::deck::deck_source(d)); }

// Returns a reference into the given snapshot, so the snapshot must outlive its use; a temporary
// is fine within one full expression, as the accept test does. An unknown id gives a static empty
// story rather than a failure.
const deck::StorySnapshot& story_of(const deck::DeckSnapshot& s, const std::string& id) {
  for (const auto& slide : s.slides) {
    for (const auto& shape : slide.shapes) {
      // The finder returns the shape holding the story, which still has to be picked out from
      // among that shape's stories.
      if (const auto* holder = deck::snapshot_find_shape_by_story(shape, id)) {
        for (const auto& story : holder->textStories) {
          if (story.id == id) return story;
        }
      }
    }
  }
  static const deck::StorySnapshot none;
  return none;
}

// A story as a preview's staged deck holds it: in the staged state of the shape that the
// preview's changes record as holding it, which a slide of the staged deck shows as it is.
const deck::StorySnapshot& staged_story(const ProposalPreview& preview, const std::string& id) {
  // The staged deck keeps its slides as written text, which cannot be walked for stories. So the
  // story is read from a change's `after` record, and only once that record's own text is found
  // inside a staged slide. The reference points into the preview, which the caller must keep
  // alive.
  for (const auto& change : preview.proposal.changes) {
    // Notes changes have no shape record, nor does a shape that is gone after the edits.
    if (!change.after) continue;
    const std::string shape = shape_snapshot_view(*change.after);
    bool shown = false;
    for (const auto& slide : preview.staged->slides) shown = shown || slide->find(shape) != std::string::npos;
    if (!shown) continue;
    if (const auto* holder = deck::snapshot_find_shape_by_story(*change.after, id)) {
      for (const auto& story : holder->textStories) {
        if (story.id == id) return story;
      }
    }
  }
  static const deck::StorySnapshot none;
  return none;
}

// What a caller can see of a deck: its snapshot, state vector, version and undo state.
struct ProposalObserved {
  // The defaulted comparison covers all four members, so one EXPECT_EQ shows that neither the
  // content, the document's history, the version nor the undo state has moved.
  deck::DeckSnapshot snap;
  std::string state_vector;
  std::string version;
  bool can_undo = false;
  bool operator==(const ProposalObserved&) const = default;
};
ProposalObserved observe_proposal(deck::DeckState& d) {
  // The state vector catches what the snapshot cannot: operations that were added and cancelled
  // each other out would leave the content equal but the vector changed.
  return ProposalObserved{snap(d), crdt::encode_state_vector(*d.doc), d.version_token(), d.undo->can_undo()};
}

// Files four edits in mixed order and checks the three changes recorded for them: the slide's
// notes first, then the text shape, then the group.
TEST(ProposalMake, RecordsSortedChangesAndLeavesTheDeckAlone) {
  auto d = open_proposal_deck();
  ProposalStore store;
  const ProposalObserved before = observe_proposal(*d);
  auto p = proposal_make(store, *d,
                         request({replace_edit(0, 1, "Z"), rect_edit(kGroup, 7), notes_edit("new"), rect_edit(kText, 3)}));
  ASSERT_TRUE(p) << p.error().edit.message() << p.error().text;
  EXPECT_EQ(p->id, "p1");
  ASSERT_EQ(p->changes.size(), 3u);  // two edits of the text shape give one change
  EXPECT_EQ(p->changes[0].shapeId, std::nullopt);
  EXPECT_EQ(p->changes[0].oldText, "source notes");
  EXPECT_EQ(p->changes[0].newText, "new");
  EXPECT_EQ(p->changes[1].shapeId, std::optional<std::string>(kText));
  EXPECT_EQ(p->changes[1].oldText, "abcd\nSlide 12 of");
  // The paragraph mark at offset 4 reads as a line break, and replacing 0..1 turns `abcd` into
  // `Zbcd`. The same change also carries the new x of 3 from the last edit.
  EXPECT_EQ(p->changes[1].newText, "Zbcd\nSlide 12 of");
  EXPECT_EQ(p->changes[1].after->x, 3);
  EXPECT_EQ(p->changes[2].shapeId, std::optional<std::string>(kGroup));
  // A group's record includes its children, which is what lets an edit inside the group make the
  // proposal stale later.
  EXPECT_EQ(p->changes[2].before->children.size(), 2u);
  // Filing works out the changes but must leave no trace in the live deck.
  EXPECT_EQ(observe_proposal(*d), before);
  EXPECT_TRUE(store.pending().back() == *p);
}

// Replaces the bold `cd` twice in separate proposals, once without and once with a style, and
// reads the outcome from the cached previews.
TEST(ProposalMake, ReplaceTakesTheFormattingAtStartBeforeDeleting) {
  auto d = open_proposal_deck();
  ProposalStore store;
  // "cd" is bold; once deleted, the offset would end the plain "ab" run.
  auto p = proposal_make(store, *d, request({replace_edit(2, 4, "X")}));
  ASSERT_TRUE(p);
  // Asked for before the cache is read, so that a preview for the deck's present state is there.
  ASSERT_TRUE(proposal_preview_json(store, *d, "p1"));
  // The preview is a copy: keep it alive while its story is read.
  const auto first = store.cached_preview("p1", d->changes());
  ASSERT_TRUE(first && first->staged);
  const auto& staged = staged_story(*first, kProposalStory);
  // Two runs mean that `X` was not merged into the plain `ab` before it.
  ASSERT_EQ(staged.paragraphs[0].runs.size(), 2u);
  EXPECT_EQ(staged.paragraphs[0].runs[1].text, "X");
  EXPECT_EQ(staged.paragraphs[0].runs[1].style.bold, std::optional<bool>(true));
  // With a style, the style alone.
  auto q = proposal_make(
      store, *d,
      request({R"({"type":"replaceText","storyId":")" + kProposalStory + R"(","start":2,"end":4,"text":"Y","style":{"italic":true}})"}));
  ASSERT_TRUE(q);
  ASSERT_TRUE(proposal_preview_json(store, *d, "p2"));
  const auto second = store.cached_preview("p2", d->changes());
  ASSERT_TRUE(second && second->staged);
  const auto& styled = staged_story(*second, kProposalStory);
  // Bold is unset, not false: a given style replaces the formatting at the start of the range and
  // is not laid over it.
  EXPECT_EQ(styled.paragraphs[0].runs[1].style.bold, std::nullopt);
  EXPECT_EQ(styled.paragraphs[0].runs[1].style.italic, std::optional<bool>(true));
}

// Runs every refused request against the same deck and store, so anything a refusal left behind
// would disturb the cases after it or the counts at the end.
TEST(ProposalMake, RefusalsFileNothingAndTakeNoNumber) {
  auto d = open_proposal_deck();
  ProposalStore store;
  struct Case {
    std::vector<std::string> edits;
    ProposalFailure::Kind kind;
    std::string text;  // the reason, or the edit error's message
  };
  // The field stands in the second paragraph, hence the `:1` at the end of the paragraph id.
  const std::string field_reason =
      "saving would turn a field of paragraph \"para:" + kProposalStory + ":1\" into plain text";
  // The range 3..7 crosses the paragraph mark at 4 and comes after a notes edit that had already
  // been staged. The field covers 11..13, so replacing 11..12 or formatting 12..13 touches half of
  // it. An empty expected text means that only the kind of failure is checked.
  const std::vector<Case> cases = {
      {{rect_edit("nope", 0)}, ProposalFailure::Kind::Edit, "shape \"nope\" was not found"},
      {{R"({"type":"setSlideNotes","slideId":"nope","text":""})"}, ProposalFailure::Kind::Edit,
       "slide \"nope\" was not found"},
      {{replace_edit(0, 0, "x", "story:none")}, ProposalFailure::Kind::Edit, "story \"story:none\" was not found"},
      // A target that resolves but an edit the single operation refuses, after others staged.
      {{notes_edit("x"), replace_edit(3, 7, "")}, ProposalFailure::Kind::Edit, ""},
      {{R"({"type":"setShapeFill","slideId":")" + std::string(kSlide) + R"(","shapeId":")" + kText +
        R"(","color":"red"})"},
       ProposalFailure::Kind::Edit, "invalid shape geometry: color \"red\" must be a six-digit hex value"},
      // Edits that would save a field as plain text.
      {{replace_edit(11, 12, "9")}, ProposalFailure::Kind::Invalid, field_reason},
      {{R"({"type":"formatText","storyId":")" + kProposalStory + R"(","start":12,"end":13,"patch":{"italic":true}})"},
       ProposalFailure::Kind::Invalid, field_reason},
  };
  for (const auto& c : cases) {
    auto p = proposal_make(store, *d, request(c.edits));
    ASSERT_FALSE(p) << c.edits[0];
    EXPECT_EQ(p.error().kind, c.kind) << c.edits[0];
    // The reason sits in a different member for each kind: in the edit error when an edit failed,
    // otherwise in the failure's own text.
    const std::string text = c.kind == ProposalFailure::Kind::Edit ? p.error().edit.message() : p.error().text;
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text) << c.edits[0];
    }
  }
  // No proposal is pending and no number was used up, so the first one that succeeds below is
  // still `p1`.
  EXPECT_EQ(store.pending_count(), 0u);
  EXPECT_EQ(store.counter(), 0u);
  // Formatting the whole field, or text beside it, keeps it.
  ASSERT_TRUE(proposal_make(store, *d,
                            request({R"({"type":"formatText","storyId":")" + kProposalStory +
                                     R"(","start":5,"end":16,"patch":{"italic":true}})",
                                     replace_edit(5, 10, "Page")})));
  EXPECT_EQ(store.pending().back().id, "p1");
}

// Files one proposal on the notes, the text shape and the group, changes the deck, and checks
// which targets went stale, first by the plain function and then through acceptance.
TEST(ProposalStaleness, TargetsGoStaleWhenTheirStateMoves) {
  using Mutate = std::function<void(deck::DeckState&)>;
  struct Case {
    std::string name;
    Mutate mutate;
    std::vector<std::string> want;
  };
  // The expected ids follow the order of the recorded changes: slide, text shape, group. Text
  // inserted in the group's child makes the group stale because its record holds its children,
  // while moving the picture, which the proposal does not name, makes nothing stale. Deleting the
  // slide takes all three targets with it.
  const std::vector<Case> cases = {
      {"nothing", [](deck::DeckState&) {}, {}},
      {"notes", [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_set_slide_notes(d, kLocal, kSlide, "other")); },
       {kSlide}},
      {"text shape moved",
       [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_set_shape_rect(d, kLocal, kSlide, kText, {1, 1, 5, 5})); },
       {kText}},
      {"text of the target",
       [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_insert_text(d, kLocal, kProposalStory, 0, "q", {})); },
       {kText}},
      {"child of the target group",
       [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_insert_text(d, kLocal, kChildStory, 0, "q", {})); },
       {kGroup}},
      {"another shape",
       [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_set_shape_rect(d, kLocal, kSlide, kPic, {1, 1, 5, 5})); },
       {}},
      {"shape removed", [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_remove_shape(d, kLocal, kSlide, kText)); },
       {kText}},
      {"slide deleted", [](deck::DeckState& d) { ASSERT_TRUE(deck::deck_delete_slide(d, kLocal, kSlide)); },
       {kSlide, kText, kGroup}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh deck and store, as its change and its acceptance alter both.
    auto d = open_proposal_deck();
    ProposalStore store;
    auto p = proposal_make(store, *d, request({rect_edit(kGroup, 9), notes_edit("n"), rect_edit(kText, 4)}));
    ASSERT_TRUE(p) << c.name;
    c.mutate(*d);
    EXPECT_EQ(proposal_stale_targets(p->changes, snap(*d)), c.want) << c.name;
    auto accepted = proposal_accept(store, *d, "p1", false);
    if (c.want.empty()) {
      EXPECT_TRUE(accepted) << c.name;
    } else {
      ASSERT_FALSE(accepted) << c.name;
      EXPECT_EQ(accepted.error().kind, ProposalFailure::Kind::Stale) << c.name;
      EXPECT_EQ(accepted.error().targets, c.want) << c.name;
      // A stale refusal keeps the proposal pending, so it can still be forced or rejected.
      EXPECT_EQ(store.pending_count(), 1u) << c.name;
    }
  }
}

// Builds the snapshots by hand, since the point is how records are compared and not how a deck
// produces them.
TEST(ProposalStaleness, FloatsCompareExactly) {
  deck::DeckSnapshot current;
  current.slides.push_back(deck::SlideSnapshot{"s", {}, {}, {}, "", {}});
  deck::ShapeSnapshot shape;
  shape.id = "p";
  current.slides[0].shapes.push_back(shape);
  // The record holds its own copy of the shape, so the changes made to `current` below do not
  // reach it.
  ProposalChange change{"s", "p", shape, shape, "", ""};
  EXPECT_FALSE(proposal_change_is_stale(current, change));
  current.slides[0].shapes.mut(0).rotationDeg = -0.0;
  EXPECT_FALSE(proposal_change_is_stale(current, change));  // 0 equals -0
  current.slides[0].shapes.mut(0).adjustValues.mut()["adj"] = std::nan("");
  // NaN is put on both sides, so the records look alike and yet differ under floating-point
  // comparison; the change counts as stale.
  change.before->adjustValues.mut()["adj"] = std::nan("");
  EXPECT_TRUE(proposal_change_is_stale(current, change));  // NaN equals nothing
  // A slide target holding a shape record, or a shape target without one, is stale.
  ProposalChange slide_change{"s", std::nullopt, shape, std::nullopt, "", ""};
  EXPECT_TRUE(proposal_change_is_stale(current, slide_change));
  // With the shape record gone and the text still equal to the slide's empty notes, the slide
  // target is current again.
  slide_change.before.reset();
  EXPECT_FALSE(proposal_change_is_stale(current, slide_change));
  ProposalChange no_record{"s", "p", std::nullopt, std::nullopt, "", ""};
  EXPECT_TRUE(proposal_change_is_stale(current, no_record));
}

// Two proposals move the same shape; accepting the first changes the state that the second
// recorded.
TEST(ProposalAccept, AdoptsAsOneUndoStepAndRestagesWhenForced) {
  auto d = open_proposal_deck();
  ProposalStore store;
  ASSERT_TRUE(proposal_make(store, *d, request({rect_edit(kText, 4), replace_edit(0, 2, "xy")})));
  ASSERT_TRUE(proposal_make(store, *d, request({rect_edit(kText, 8)})));
  const auto base = snap(*d);
  auto accepted = proposal_accept(store, *d, "p1", false);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(*accepted);
  EXPECT_EQ(story_of(snap(*d), kProposalStory).paragraphs[0].runs[0].text, "xy");
  // Acceptance removes the proposal from the store, so the same id now fails.
  EXPECT_FALSE(proposal_accept(store, *d, "p1", false));  // gone
  // The other proposal on the same shape is now stale; forced, it restages on the current deck.
  auto stale = proposal_accept(store, *d, "p2", false);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().targets, std::vector<std::string>{kText});
  ASSERT_TRUE(proposal_accept(store, *d, "p2", true));
  // The second proposal sets only the rectangle, so the text `xy` from the first must survive the
  // restaging, with x now at 8.
  EXPECT_EQ(story_of(snap(*d), kProposalStory).paragraphs[0].runs[0].text, "xy");
  EXPECT_EQ(deck::snapshot_find_shape_by_story(snap(*d).slides[0].shapes[0], kProposalStory)->x, 8);
  // Two undo steps take both acceptances back.
  ASSERT_TRUE(d->undo->undo());
  // The first acceptance held two edits, yet two undo calls are enough for both proposals: each
  // acceptance is a single step.
  ASSERT_TRUE(d->undo->undo());
  EXPECT_EQ(snap(*d), base);
}

// The proposed notes equal the ones the slide already has, so there is nothing to adopt.
TEST(ProposalAccept, ANoOpIsDroppedWithoutTouchingTheDeck) {
  auto d = open_proposal_deck();
  ProposalStore store;
  ASSERT_TRUE(proposal_make(store, *d, request({notes_edit("source notes")})));
  const ProposalObserved before = observe_proposal(*d);
  auto accepted = proposal_accept(store, *d, "p1", false);
  ASSERT_TRUE(accepted);
  // The call succeeds and its value is false, meaning no change was made; a refusal would have
  // been an error instead. The proposal still leaves the store.
  EXPECT_FALSE(*accepted);
  EXPECT_EQ(store.pending_count(), 0u);
  // Also shows that no undo step was added, which a user would otherwise undo without seeing any
  // effect.
  EXPECT_EQ(observe_proposal(*d), before);
}

// Forcing skips the stale check, not the edits themselves: they are replayed on the current deck,
// where the shape no longer exists. The proposal stays pending.
TEST(ProposalAccept, AForcedProposalWhoseTargetWentFailsInStaging) {
  auto d = open_proposal_deck();
  ProposalStore store;
  ASSERT_TRUE(proposal_make(store, *d, request({rect_edit(kText, 4)})));
  ASSERT_TRUE(deck::deck_remove_shape(*d, kLocal, kSlide, kText));
  auto forced = proposal_accept(store, *d, "p1", true);
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().edit.message(), std::string("shape \"") + kText + "\" was not found");
  EXPECT_EQ(store.pending_count(), 1u);
}

// The field check runs again when a forced proposal is restaged, because a range that was harmless
// at filing may since cover part of a field.
TEST(ProposalAccept, RestagingThatWouldLoseAFieldIsRefused) {
  auto d = open_proposal_deck();
  ProposalStore store;
  ASSERT_TRUE(proposal_make(store, *d, request({replace_edit(5, 10, "Page")})));
  // The field moves into the proposal's range: 9..11 once "Sl" is gone.
  ASSERT_TRUE(deck::deck_delete_text(*d, kLocal, kProposalStory, 5, 7));
  // Taken after the direct deletion. The range 5..10, once `Slide`, now covers `ide 1`, the last
  // character being the first half of the field, so acceptance must refuse and leave the deck at
  // this state.
  const ProposalObserved before = observe_proposal(*d);
  auto forced = proposal_accept(store, *d, "p1", true);
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().kind, ProposalFailure::Kind::Invalid);
  EXPECT_EQ(forced.error().text, "saving would turn a field of paragraph \"para:" + kProposalStory + ":1\" into plain text");
  EXPECT_EQ(store.pending_count(), 1u);
  EXPECT_EQ(observe_proposal(*d), before);
}

// Follows the count of stagings made for previews to tell a cached answer from a new one.
TEST(ProposalPreview, CachedWhileTheDeckStandsAndRestagedAfterAnEdit) {
  auto d = open_proposal_deck();
  ProposalStore store;
  auto p = proposal_make(store, *d, request({rect_edit(kText, 4)}));
  ASSERT_TRUE(p);
  auto first = proposal_preview_json(store, *d, "p1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->substr(0, first->find(",\"snapshot\":")), "{\"proposal\":" + proposal_view(*p));
  EXPECT_EQ(*proposal_preview_json(store, *d, "p1"), *first);
  // The count is still 0 after two previews, so filing itself left a preview that fits the
  // unchanged deck.
  EXPECT_EQ(store.preview_stagings, 0u);

  // A direct edit makes the cached preview outdated and the proposal's target stale at once.
  ASSERT_TRUE(deck::deck_set_shape_rect(*d, kLocal, kSlide, kText, {1, 1, 5, 5}));
  auto second = proposal_preview_json(store, *d, "p1");
  ASSERT_TRUE(second);
  EXPECT_EQ(store.preview_stagings, 1u);
  EXPECT_NE(second->find("\"staleTargets\":[\"" + std::string(kText) + "\"]"), std::string::npos);
  // The change now starts from the current state; the stored record keeps its own.
  EXPECT_NE(second->find("\"before\":{\"id\":\"" + std::string(kText) + "\",\"sourceId\":2,\"kind\":\"shape\","
                         "\"name\":\"Text\",\"x\":1,\"y\":1,\"width\":5,\"height\":5"),
            std::string::npos);
  // The restaged record belongs to the preview alone. The stored one must keep its first `before`,
  // or the staleness against the filed state would be lost.
  EXPECT_TRUE(store.pending().back() == *p);
  EXPECT_EQ(*proposal_preview_json(store, *d, "p1"), *second);
  // The new preview was cached in its turn, so asking again does not stage.
  EXPECT_EQ(store.preview_stagings, 1u);
  EXPECT_EQ(proposal_preview_json(store, *d, "p9").error().kind, ProposalFailure::Kind::NotFound);
}

// Fills the store to its limit of 64, then frees one place to see how numbers and order go on.
TEST(ProposalStore, NumbersAndPendingLimit) {
  auto d = open_proposal_deck();
  ProposalStore store;
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(proposal_make(store, *d, request({notes_edit("n")})));
  auto full = proposal_make(store, *d, request({notes_edit("n")}));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text, "64 proposals are already pending");
  EXPECT_TRUE(proposal_reject(store, "p3"));
  EXPECT_FALSE(proposal_reject(store, "p3"));
  auto next = proposal_make(store, *d, request({notes_edit("n")}));
  ASSERT_TRUE(next);
  // The 65th filing was refused and took no number, and the number of the rejected `p3` is not
  // given out again, so the next is `p65`.
  EXPECT_EQ(next->id, "p65");
  // After the rejection the list runs p1, p2, p4, so index 2 holds `p4`.
  EXPECT_EQ(store.pending()[2].id, "p4");  // order kept
  // The store is full again at this point, yet the refusal names the agent: the request is checked
  // before the limit on pending proposals.
  for (const std::string agent : {"", " \\t", "\xE2\x80\x83"}) {  // JSON texts; an em space
    auto blank = proposal_make(store, *d, request({notes_edit("n")}, agent));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().text, "an agent and 1 to 256 edits are required");
  }
}

// ---- The staged change against the oracle ----

// The ids of the differential deck: the field deck with a slide in front holding a text box.
struct DiffIds {
  std::string slide;
  std::string box;
  std::string boxStory;
};

// Must give the same ids on any two freshly opened decks, since one set of ids serves both roads.
// The new slide goes in at index 0, which moves the deck's own slide to second place.
DiffIds diff_setup(deck::DeckState& d) {
  auto slide = deck::deck_insert_slide(d, kLocal, 0, std::nullopt);
  EXPECT_TRUE(slide) << slide.error().message();
  auto box = deck::deck_add_text_box(d, kLocal, slide->slideId, {0, 0, 100, 50}, "Box", "hello world", {});
  EXPECT_TRUE(box) << box.error().message();
  return DiffIds{slide->slideId, box->shapeId, "story:" + box->shapeId + ":0"};
}

// Random edits, valid and not: ranges past the text or across paragraphs, unknown ids, shapes
// that take no styling, malformed colours, alignments and sizes.
ProposalEdit random_edit(std::mt19937& rng, const DiffIds& ids) {
  // Draws are by remainder, so one seed gives one fixed sequence of edits.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const std::string stories[] = {kProposalStory, kChildStory, ids.boxStory, "story:none"};
  const std::string shapes[] = {kText, kGroup, kPic, ids.box, "no-shape"};
  // The last entry, the unknown story, is in reach only one time in eight, and is then one of
  // four: about 1 in 32. The unknown shape below comes up about 1 in 40. Rarer failures let enough
  // proposals be filed.
  const std::string story = stories[pick(pick(8) == 0 ? 4 : 3)];
  const std::string slide = pick(10) == 0 ? "slide:none" : (pick(3) == 0 ? ids.slide : kSlide);
  // Drawn apart from the slide, so a shape is often paired with a slide that does not hold it.
  const std::string shape = shapes[pick(pick(8) == 0 ? 5 : 4)];
  // `a` reaches 17 and `b` 21, while the longest text, the field deck's, ends at 16; short ranges
  // near 4 cross its paragraph mark.
  const uint32_t a = pick(18), b = a + pick(5);
  switch (pick(8)) {
    case 0: {
      const char* texts[] = {"Z", "", "\n", "xy"};
      return ProposalEdit{ReplaceTextEdit{story, a, b, texts[pick(4)], std::nullopt}};
    }
    case 1: {
      deck::TextStylePatch bold;
      bold.bold = pick(2) == 0;
      return ProposalEdit{FormatTextEdit{story, a, b, bold}};
    }
    case 2: {
      std::optional<std::string> alignment;
      // One time in three the alignment stays unset, which is a valid edit; otherwise one in four
      // is the unknown word.
      if (pick(3)) alignment = pick(4) ? "center" : "sideways";
      return ProposalEdit{SetParagraphAlignmentEdit{story, a, b, alignment}};
    }
    case 3: return ProposalEdit{SetShapeRectEdit{slide, shape, deck::ShapeRect{int64_t(pick(4)) * 100, 0, 50, int64_t(pick(3)) * 10}}};
    case 4: {
      std::optional<std::string> color;
      if (pick(4)) color = pick(4) ? "3366CC" : "zz";
      return ProposalEdit{SetShapeFillEdit{slide, shape, color}};
    }
    case 5: {
      deck::ShapeStroke stroke;
      stroke.color = "102030";
      stroke.widthPt = pick(3) ? 2.0 : -1.0;
      return ProposalEdit{SetShapeStrokeEdit{slide, shape, stroke}};
    }
    case 6: return ProposalEdit{SetShapeAdjustEdit{slide, shape, model::AdjustValueMap{{"adj", pick(2) ? 1000.0 : 1e300}}}};
    default: return ProposalEdit{SetSlideNotesEdit{slide, pick(2) ? "n" : ""}};
  }
}

// The kind's number comes first, which lets the differential test count stale refusals by the
// prefix `failure 2`. That prefix depends on the order of the kinds.
std::string failure_text(const ProposalFailure& f) {
  std::string out = std::to_string(static_cast<int>(f.kind)) + "|" + f.edit.message() + "|" + f.text;
  for (const auto& t : f.targets) out += "|" + t;
  return out;
}

// Callers name `T` themselves, because it cannot be deduced from a lambda passed as a
// std::function.
template <class T>
std::string outcome_text(const ProposalResult<T>& r, const std::function<std::string(const T&)>& show) {
  return r ? show(*r) : "failure " + failure_text(r.error());
}

// One road's deck and store.
struct DiffRoad {
  // Each road owns its deck and store, so the two never influence each other; `staged` chooses
  // between the library and the oracle for the three calls that have both forms. Results come back
  // as text so that values and failures compare alike.
  std::unique_ptr<deck::DeckState> deck = open_proposal_deck();
  ProposalStore store;
  bool staged = false;

  std::string make(ProposalRequest r) {
    auto made = staged ? proposal_make(store, *deck, std::move(r)) : oracle::proposal_make(store, *deck, std::move(r));
    return outcome_text<Proposal>(made, [](const Proposal& p) { return proposal_view(p); });
  }
  std::string preview(const std::string& id) {
    auto shown = staged ? proposal_preview_json(store, *deck, id) : oracle::proposal_preview_json(store, *deck, id);
    return outcome_text<std::string>(shown, [](const std::string& t) { return t; });
  }
  std::string accept(const std::string& id, bool force) {
    auto done = staged ? proposal_accept(store, *deck, id, force) : oracle::proposal_accept(store, *deck, id, force);
    return outcome_text<bool>(done, [](const bool& changed) { return changed ? "changed" : "unchanged"; });
  }
  // Gathers what must agree after each step: the listing, content, state vector, version count,
  // both undo depths and the id counter. Comparing the counter shows at once a difference that
  // would otherwise appear only in later ids.
  std::string seen() {
    auto listed = proposals_list_json(store, *deck);
    const ProposalObserved o = observe_proposal(*deck);
    // The version without its opening seed, which differs between the two decks.
    const std::string count = o.version.substr(o.version.find('-'));
    return (listed ? *listed : "failure " + failure_text(listed.error())) + "|" + deck_snapshot_view(o.snap) + "|" +
           o.state_vector + "|" + count + "|" + std::to_string(deck->undo->undo_depth()) + "/" +
           std::to_string(deck->undo->redo_depth()) + "|" +
           std::to_string(deck->id_counter.load());
  }
};

// Filing, previewing and accepting staged give exactly what the oracle gives: the same records,
// previews, refusals (stale, invalid, failing edits) and the same deck after.
TEST(ProposalStaged, MatchesTheOracle) {
  // The number of seeds can be raised through the environment; without it ten are run.
  const int seeds = qp::testing::env_seeds("QP_PROPOSAL_DIFF_SEEDS", 10);
  // Ten seeds of 40 rounds make 400 runs, so the checks at the end ask for more than 10 filed and
  // more than 10 refused proposals, and at least one accepted and one stale. With no such check
  // the roads could agree on failures alone.
  int filed = 0, refused = 0, accepted = 0, stale = 0, runs = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    DiffRoad cheap, whole;
    cheap.staged = true;
    const DiffIds ids = diff_setup(*cheap.deck);
    // Equal ids are a precondition of the comparison: the random edits are built once from `ids`
    // and given to both roads.
    ASSERT_EQ(diff_setup(*whole.deck).box, ids.box);
    ASSERT_EQ(snap(*cheap.deck).slides.size(), 2u);
    for (int round = 0; round < 40; ++round) {
      const std::string at = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      // Ranges from `p1` to one past the last number given, so ids never filed, rejected or
      // already accepted are tried as well.
      const std::string id = "p" + std::to_string(1 + rng() % (cheap.store.counter() + 1));
      std::string a, b;
      // Of ten draws, four file, two preview, two accept, one rejects and one edits the deck
      // directly.
      switch (rng() % 10) {
        case 0: case 1: case 2: case 3: {
          ProposalRequest r;
          r.agentId = "bot";
          const size_t n = 1 + rng() % 2;
          for (size_t k = 0; k < n; ++k) r.edits.push_back(random_edit(rng, ids));
          a = cheap.make(r);
          b = whole.make(r);
          filed += a.rfind("failure", 0) != 0;
          refused += a.rfind("failure", 0) == 0;
          break;
        }
        case 4: case 5:
          a = cheap.preview(id);
          b = whole.preview(id);
          break;
        case 6: case 7: {
          const bool force = rng() % 3 == 0;
          a = cheap.accept(id, force);
          b = whole.accept(id, force);
          accepted += a == "changed";
          stale += a.rfind("failure 2", 0) == 0;
          break;
        }
        case 8:
          a = proposal_reject(cheap.store, id) ? "rejected" : "none";
          b = proposal_reject(whole.store, id) ? "rejected" : "none";
          break;
        default: {
          // A direct edit, so that pending proposals go stale.
          const int64_t x = rng() % 3;
          const std::string story = rng() % 2 ? kProposalStory : ids.boxStory;
          // Points at `a` for the first road and is moved to `b` at the end of that pass, so both
          // outcomes go through the comparison below.
          std::string* out = &a;
          for (DiffRoad* road : {&cheap, &whole}) {
            auto& d = *road->deck;
            if (x == 0 && d.undo->can_undo()) {
              *out = d.undo->undo().ok() ? "undone" : "undo failed";
            } else if (x == 1) {
              *out = deck::deck_set_shape_rect(d, kLocal, kSlide, kText, {x, 1, 5, 5}) ? "moved" : "not moved";
            } else {
              *out = deck::deck_insert_text(d, kLocal, story, 1, "q", {}) ? "inserted" : "not inserted";
            }
            out = &b;
          }
        }
      }
      ASSERT_EQ(a, b) << at;
      const std::string seen_cheap = cheap.seen(), seen_whole = whole.seen();
      // The texts are long, so on a difference only the surroundings are printed: 400 characters,
      // starting 200 before the first one that differs.
      if (seen_cheap != seen_whole) {
        size_t k = 0;
        while (k < seen_cheap.size() && seen_cheap[k] == seen_whole[k]) ++k;
        FAIL() << at << " after " << a << ": the decks differ from\n" << seen_cheap.substr(k > 200 ? k - 200 : 0, 400)
               << "\n" << seen_whole.substr(k > 200 ? k - 200 : 0, 400);
      }
      ++runs;
    }
  }
  // Every kind of outcome is represented.
  EXPECT_GT(filed, runs / 40);
  EXPECT_GT(refused, runs / 40);
  EXPECT_GT(accepted, 0);
  EXPECT_GT(stale, 0);
}

// Staged previews against the oracle where the preview shows the deck's comments,
// and where a change reaches slides the proposal does not name: a shape listed on both slides
// (each shows it; its story is placed on the first), which only the whole staged deck shows
// right. Each preview is asked again after a direct edit and, with comments, after a new one.
TEST(ProposalStaged, PreviewsShowTheCommentsAndEverySlideAChangeReaches) {
  const deck::CommentInput note{"Ann", "A", "look", "2024-01-01T00:00:00Z"};
  struct Case {
    const char* name;
    bool comments;
  };
  // One case tests comments in previews, the other a change that reaches a slide the proposal does
  // not name.
  for (const Case c : {Case{"modern comments", true}, Case{"a shape on two slides", false}}) {
    SCOPED_TRACE(c.name);
    DiffRoad cheap, whole;
    cheap.staged = true;
    const DiffIds ids = diff_setup(*cheap.deck);
    ASSERT_EQ(diff_setup(*whole.deck).box, ids.box);
    for (DiffRoad* road : {&cheap, &whole}) {
      deck::DeckState& d = *road->deck;
      if (c.comments) {
        ASSERT_TRUE(deck::deck_set_comment_flavor(d, kLocal, model::CommentFlavor::Modern));
        ASSERT_TRUE(deck::deck_add_comment(d, kLocal, kSlide, note, 1, 2));
      } else {
        // Writes straight into the document: the text shape's id goes into the shape order of the
        // front slide, after the box at index 0, and so stands on both slides. The transaction
        // ends with this block, before any proposal is filed.
        auto txn = deck::test::raw(d);
        crdt::Branch* slide = deck::deck_map_type(d.doc->find_root(deck::kRootSlides), ids.slide, crdt::TypeRef::Map);
        crdt::Branch* order = deck::deck_map_type(slide, "shapes", crdt::TypeRef::Array);
        ASSERT_TRUE(crdt::array_insert(txn, order, 1, {crdt::Input::value(crdt::Any::string(kText))}));
      }
    }
    // The edits touch the shape's rectangle, its text, the box on the front slide and the notes,
    // so in the second case the first two change what both slides show.
    const std::string edits[] = {
        rect_edit(kText, 7),
        replace_edit(0, 1, "Q"),
        R"({"type":"setShapeFill","slideId":")" + ids.slide + R"(","shapeId":")" + ids.box + R"(","color":"3366CC"})",
        notes_edit("n"),
    };
    for (const std::string& edit : edits) {
      SCOPED_TRACE(edit);
      ASSERT_EQ(cheap.make(request({edit})), whole.make(request({edit})));
      // The proposal just filed has the counter's value as its number.
      const std::string id = "p" + std::to_string(cheap.store.counter());
      const std::string shown = cheap.preview(id);
      EXPECT_EQ(shown, whole.preview(id));
      // Works in both directions: comments must be shown in the first case and must not appear in
      // the second.
      EXPECT_EQ(shown.find("\"commentFlavor\":\"modern\",\"comments\":[{\"id\":") != std::string::npos, c.comments);
      for (DiffRoad* road : {&cheap, &whole}) {
        // Changes the box on the front slide, so the preview made before no longer fits the deck
        // and both roads must make it anew.
        ASSERT_TRUE(deck::deck_insert_text(*road->deck, kLocal, ids.boxStory, 1, "q", {}));
      }
      EXPECT_EQ(cheap.preview(id), whole.preview(id));
      if (!c.comments) continue;
      for (DiffRoad* road : {&cheap, &whole}) {
        // The new comment goes to the other slide and changes no shape, yet the preview must show
        // it.
        ASSERT_TRUE(deck::deck_add_comment(*road->deck, kLocal, ids.slide, note, 3, 4));
      }
      EXPECT_EQ(cheap.preview(id), whole.preview(id));
      EXPECT_EQ(cheap.seen(), whole.seen());
    }
  }
}

// Rendering reads the deck with the proposal's edits staged in it; once the view goes, the change
// is taken back whole: content, state vector, version, undo and id counter. A proposal whose
// target went fails with the deck as it was.
TEST(ProposalStaged, RenderReadsTheStagedDeckAndTakesItBack) {
  auto d = open_proposal_deck();
  ProposalStore store;
  ASSERT_TRUE(proposal_make(store, *d, request({replace_edit(0, 1, "Z"), rect_edit(kText, 7)})));
  ASSERT_TRUE(proposal_make(store, *d, request({rect_edit(kPic, 3)})));
  const ProposalObserved before = observe_proposal(*d);
  const uint64_t ids = d->id_counter.load();
  {
    auto view = proposal_stage_for_render(store, *d, "p1");
    ASSERT_TRUE(view) << view.error().edit.message();
    // The first star opens the result and the second the view, which gives the deck with the edits
    // in it.
    const deck::DeckState& staged = **view;
    const auto read = deck::deck_snapshot(*staged.doc, *qp::deck::deck_source(staged));
    ASSERT_TRUE(read);
    const auto* shape = deck::snapshot_shape_find_by_id(read->slides[0].shapes, kText);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->x, 7);
    // The replacement puts `Z` at offset 0, so the first run starts with it while the view lives.
    EXPECT_EQ(shape->textStories[0].paragraphs[0].runs[0].text.str().substr(0, 1), "Z");
  }
  EXPECT_EQ(observe_proposal(*d), before);
  // Compared separately, as the id counter is not part of ProposalObserved; ids drawn during
  // staging must be given back.
  EXPECT_EQ(d->id_counter.load(), ids);

  ASSERT_TRUE(deck::deck_remove_shape(*d, kLocal, kSlide, kPic));
  // Taken anew, since removing the picture has changed the deck; the failed staging must return to
  // this state and not to the earlier one.
  const ProposalObserved after_removal = observe_proposal(*d);
  auto gone = proposal_stage_for_render(store, *d, "p2");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().edit.message(), deck::EditError::shape_not_found(kPic).message());
  EXPECT_EQ(observe_proposal(*d), after_removal);
  EXPECT_FALSE(proposal_stage_for_render(store, *d, "p9"));
}

// A deck holding an update that waits for an earlier one: the proof on the named slides leaves
// such a deck to the whole-deck proof, which stages in the same live deck and gives what the
// oracle gives, for filing, previewing, accepting and refusing alike.
TEST(ProposalStaged, MatchesTheOracleOnADeckHoldingAWaitingUpdate) {
  DiffRoad cheap, whole;
  cheap.staged = true;
  for (DiffRoad* road : {&cheap, &whole}) {
    deck::DeckState& live = *road->deck;
    // A peer starts from the live deck's whole state under its own client id and makes two
    // insertions, of which the live deck will get just the second.
    auto doc = deck::deck_new_document(99);
    ASSERT_TRUE(deck::deck_hydrate_from_update(**doc, *deck::deck_encode_state(live)));
    auto peer = deck::DeckState::build(std::move(*doc), 99, 0, live.held_package, 7);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(deck::deck_insert_text(**peer, kLocal, kProposalStory, 0, "p", {}));
    // Taken between the two insertions, so the update encoded from it holds `q` but not `p`.
    const auto sv = crdt::store_state_vector((*peer)->doc->store());
    ASSERT_TRUE(deck::deck_insert_text(**peer, kLocal, kProposalStory, 0, "q", {}));
    auto update = deck::deck_update_since(*(*peer)->doc, sv);
    ASSERT_TRUE(update);
    auto txn = live.doc->transact("peer");
    ASSERT_TRUE(txn);
    // `q` follows `p` in the peer's own sequence, so the live document cannot place it and holds
    // it as pending.
    ASSERT_TRUE(crdt::apply_update(*txn, std::move(update->decoded)));
  }
  ASSERT_TRUE(crdt::has_pending(*cheap.deck->doc));
  // Two requests that can be filed and two that cannot: an unknown shape, and a range ending at 99
  // in a text that ends at 16. So `p1` and `p2` exist below and `p9` does not.
  const std::vector<std::vector<std::string>> requests = {
      {replace_edit(0, 1, "Z"), rect_edit(kText, 7)},
      {notes_edit("new")},
      {rect_edit("no-shape", 1)},
      {replace_edit(0, 99, "Z")},
  };
  for (const auto& edits : requests) {
    ASSERT_EQ(cheap.make(request(edits)), whole.make(request(edits)));
    ASSERT_EQ(cheap.seen(), whole.seen());
  }
  for (const char* id : {"p1", "p2", "p9"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(cheap.preview(id), whole.preview(id));
    // Accepting `p1` changes the deck before `p2` is previewed, so that preview is compared on a
    // deck that has moved since filing.
    EXPECT_EQ(cheap.accept(id, false), whole.accept(id, false));
    EXPECT_EQ(cheap.seen(), whole.seen());
  }
  // The missing insertion never arrives, so the update must still be waiting after the
  // acceptances, neither applied nor dropped.
  EXPECT_TRUE(crdt::has_pending(*cheap.deck->doc));
}

}  // namespace
}  // namespace qp::requests
