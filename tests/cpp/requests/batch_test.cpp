#include "requests/batch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/utf.h"
#include "crdt/apply_update.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"
#include "deck/deck_fixture.h"
#include "deck/store/deck_snapshot.h"
#include "deck/oracle.h"
#include "deck/store/deck_state.h"
#include "deck/store/layout.h"
#include "deck/front/open.h"
#include "deck/front/hydrate.h"
#include "deck/store/story.h"
#include "deck/front/text_edit.h"
#include "deck/door/updates.h"
#include "json/json.h"
#include "requests/oracle.h"
#include "requests/request_json.h"
#include "deck/store/source_shapes.h"
#include "../seeds.h"

namespace qp::requests {
namespace {

using deck::test::kPic;
using deck::test::kSlide;
using deck::test::kText;
const std::string kStory = std::string("story:") + kText + ":0";
const std::string kGroupChild = std::string(deck::test::kGroup) + ".0";

// The tiny deck with its text shape holding "0123456789ABCDEFGHIJ" and "Slide 12 of", the
// "12" a slide-number field in bold between plain runs.
std::unique_ptr<deck::DeckState> open_deck() {
  return deck::test::open_tiny_with_field({deck::test::run("0123456789ABCDEFGHIJ")});
}

TextTarget range(uint32_t s, uint32_t e) { return TextTarget{TextRange{kSlide, kText, kStory, s, e}}; }

std::vector<std::string> story_texts(deck::DeckState& d, const std::string& story_id = kStory) {
  auto snap = deck::deck_snapshot(*d.doc, *qp::deck::deck_source(d));
  EXPECT_TRUE(snap.ok());
  std::vector<std::string> out;
  for (const auto& slide : snap->slides) {
    for (const auto* shape : slide_shapes_flatten(slide.shapes)) {
      for (const auto& story : shape->textStories) {
        if (story.id != story_id) continue;
        for (const auto& p : story.paragraphs) {
          std::string t;
          for (const auto& r : p.runs) t += r.text;
          out.push_back(t);
        }
      }
    }
  }
  return out;
}

EditRequest request_for(deck::DeckState& d, std::vector<EditStep> steps, EditHistory history = EditHistory::Separate) {
  EditRequest r;
  r.expectVersion = d.version_token();
  r.history = history;
  r.steps = std::move(steps);
  return r;
}

std::string printed(const BatchRun& run) { return json::value_text(run.result, true); }

// The ranges of the receipts that hold one, in step order.
std::vector<std::pair<uint32_t, uint32_t>> receipt_ranges(const BatchRun& run) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const auto* receipts = run.result.find("receipts");
  for (const auto& r : receipts->items) {
    const auto* t = r.find("target");
    if (t->find("start") == nullptr) continue;
    out.emplace_back(static_cast<uint32_t>(t->find("start")->u), static_cast<uint32_t>(t->find("end")->u));
  }
  return out;
}

// What a caller can see of a deck: its snapshot, state vector, version and undo state.
struct Observed {
  deck::DeckSnapshot snap;
  std::string state_vector;
  std::string version;
  bool can_undo = false, can_redo = false;
  bool operator==(const Observed&) const = default;
};
Observed observe(deck::DeckState& d) {
  return Observed{*deck::deck_snapshot(*d.doc, *qp::deck::deck_source(d)), crdt::encode_state_vector(*d.doc),
                  d.version_token(), d.undo->can_undo(), d.undo->can_redo()};
}

TEST(BatchReceipts, RangesAreRebasedPastTheWholeBatch) {
  struct Case {
    std::string name;
    std::vector<EditStep> steps;
    std::vector<std::pair<uint32_t, uint32_t>> want;
    std::string text;
    bool once = false;  // no story named by two steps
  };
  const EditStep insert_abc{InsertTextStep{range(2, 2), InsertPosition::Start, "abc", {}}};
  const TextTarget child{TextRange{kSlide, kGroupChild, "story:" + kGroupChild + ":0", 0, 0}};
  const EditStep replace_x{ReplaceTextStep{range(10, 12), "x", {}}};
  TextStylePatch bold;
  bold.bold = true;
  const std::vector<Case> cases = {
      {"insert then replace", {insert_abc, replace_x}, {{2, 5}, {13, 14}}, "01abc23456789xCDEFGHIJ"},
      {"replace then insert", {replace_x, insert_abc}, {{13, 14}, {2, 5}}, "01abc23456789xCDEFGHIJ"},
      {"delete and a later insert",
       {EditStep{DeleteTextStep{range(4, 9), {}}}, EditStep{InsertTextStep{range(20, 20), InsertPosition::Start, "x", {}}}},
       {{4, 4}, {15, 16}},
       "01239ABCDEFGHIJx"},
      {"format after an insert",
       {EditStep{FormatTextStep{range(5, 8), bold, {}}}, EditStep{InsertTextStep{range(2, 2), InsertPosition::End, "ab", {}}}},
       {{7, 10}, {2, 4}},
       "01ab23456789ABCDEFGHIJ"},
      {"steps in two stories",
       {EditStep{InsertTextStep{range(15, 15), InsertPosition::Start, "x", {}}},
        EditStep{InsertTextStep{TextTarget{TextRange{kSlide, kGroupChild, "story:" + kGroupChild + ":0", 0, 0}},
                                InsertPosition::Start, "zz", {}}},
        EditStep{DeleteTextStep{range(4, 6), {}}}, insert_abc},
       {{16, 17}, {0, 2}, {7, 7}, {2, 5}},
       "01abc236789ABCDExFGHIJ"},
      {"one replacement", {replace_x}, {{10, 11}}, "0123456789xCDEFGHIJ", true},
      {"one step in each of two stories",
       {insert_abc, EditStep{InsertTextStep{child, InsertPosition::Start, "zz", {}}}},
       {{2, 5}, {0, 2}},
       "01abc23456789ABCDEFGHIJ",
       true},
      {"one deletion", {EditStep{DeleteTextStep{range(4, 9), {}}}}, {{4, 4}}, "01239ABCDEFGHIJ", true},
      {"one format", {EditStep{FormatTextStep{range(5, 8), bold, {}}}}, {{5, 8}}, "0123456789ABCDEFGHIJ", true},
  };
  for (const auto& c : cases) {
    auto d = open_deck();
    // Receipts of a batch whose stories each take one step are those the shifts of every step
    // give.
    auto prepared = batch_prepare(*d, request_for(*d, c.steps));
    ASSERT_TRUE(prepared.ok()) << c.name;
    EXPECT_EQ(prepared->storiesStepOnce, c.once) << c.name;
    PreparedBatch general = *prepared;
    general.storiesStepOnce = false;
    EXPECT_EQ(batch_result_text(batch_rebase_applied_ranges(*prepared, true, "v")),
              batch_result_text(batch_rebase_applied_ranges(general, true, "v")))
        << c.name;
    auto run = batch_apply(*d, request_for(*d, c.steps));
    ASSERT_TRUE(run.ok()) << c.name << ": " << run.error().message();
    ASSERT_TRUE(run->applied) << c.name << ": " << printed(*run);
    EXPECT_EQ(receipt_ranges(*run), c.want) << c.name;
    EXPECT_EQ(story_texts(*d)[0], c.text) << c.name;
  }
}

TEST(BatchResults, AppliedResultPrintsItsKeysInOrder) {
  auto d = open_deck();
  const std::string base = d->version_token();
  auto run = batch_apply(*d, request_for(*d, {EditStep{SetSlideNotesStep{{kSlide}, "new notes", {}}}}));
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(printed(*run), R"({"applied":true,"baseVersion":")" + base +
                               R"(","changedSlides":["slide:0:256"],"changedStories":[],"ok":true,"receipts":[)"
                               R"({"changed":true,"stepIndex":0,"target":{"kind":"slide","slideId":"slide:0:256"}}],)"
                               R"("source":"host","version":")" + d->version_token() + R"("})");
  EXPECT_NE(d->version_token(), base);
}

// The result written straight to text prints as its value does, for every kind of target,
// with ids and texts that need escaping, and for outcomes with nothing changed.
TEST(BatchResults, TextWrittenDirectlyPrintsAsTheValue) {
  const std::string odd = "slide:\"1\"\\\n\x01\u00e9";
  BatchOutcome applied;
  applied.baseVersion = "base";
  applied.version = "next";
  applied.applied = true;
  applied.source = EditSource::Agent;
  applied.changedSlides = {"slide:0:256", odd};
  applied.changedStories = {kStory};
  applied.steps = {
      {EditTarget{TextRange{kSlide, kText, kStory, 3, 7}}, 0, true},
      {EditTarget{SearchTarget{StoryTarget{odd, kText, kStory}, "two\twords"}}, 1, false},
      {EditTarget{StoryTarget{kSlide, kText, kStory}}, 2, true},
      {EditTarget{ShapeTarget{kSlide, odd}}, 3, true},
      {EditTarget{SlideTarget{kSlide}}, 4, false},
  };
  BatchOutcome unchanged;
  unchanged.baseVersion = unchanged.version = "v";
  for (const BatchOutcome& outcome : {applied, unchanged}) {
    EXPECT_EQ(batch_result_text(outcome), json::value_text(batch_result_value(outcome), true));
  }
  // And through a batch on a deck, adopted and refused.
  auto d = open_deck();
  const EditStep insert{InsertTextStep{range(2, 2), InsertPosition::Start, "xy", {}}};
  auto run = batch_apply_text(*d, request_for(*d, {insert}));
  ASSERT_TRUE(run.ok());
  EXPECT_TRUE(run->applied);
  EXPECT_NE(run->text.find(R"("applied":true)"), std::string::npos) << run->text;
  EditRequest stale = request_for(*d, {insert});
  stale.expectVersion = "stale";
  auto refused = batch_apply_text(*d, stale);
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->applied);
  EXPECT_NE(refused->text.find(R"("ok":false)"), std::string::npos) << refused->text;
}

TEST(BatchResults, NoOpBatchStagesNothingAndKeepsTheVersion) {
  auto d = open_deck();
  EXPECT_EQ(d->version_token().substr(17), "0");
  const Observed before = observe(*d);
  int stagings = 0;
  StageHooks hooks;
  hooks.beforeReplay = [&](deck::DeckState&) { ++stagings; };
  const std::vector<EditStep> steps = {
      EditStep{InsertTextStep{range(3, 3), InsertPosition::Start, "", {}}},
      EditStep{ReplaceTextStep{range(0, 2), "01", {}}},
      EditStep{SetSlideNotesStep{{kSlide}, "source notes", {}}},
  };
  auto run = batch_apply(*d, request_for(*d, steps), {}, &hooks);
  ASSERT_TRUE(run.ok());
  EXPECT_FALSE(run->applied);
  EXPECT_EQ(stagings, 0);
  EXPECT_EQ(run->result.find("version")->str, run->result.find("baseVersion")->str);
  EXPECT_EQ(receipt_ranges(*run), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 3}, {0, 2}}));
  EXPECT_EQ(observe(*d), before);
  auto validated = batch_validate(*d, request_for(*d, steps), {}, &hooks);
  ASSERT_TRUE(validated.ok());
  EXPECT_EQ(validated->result.find("wouldApply")->b, false);
  EXPECT_EQ(stagings, 0);

  // The first batch that changes a fresh deck names version "-1".
  auto first = batch_apply(*d, request_for(*d, {EditStep{DeleteTextStep{range(0, 1), {}}}}));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->result.find("version")->str.substr(16), "-1");
}

TEST(BatchUndo, SeparateIsOneUndoStepAndNoneIsNotUndone) {
  auto d = open_deck();
  const auto pristine = observe(*d).snap;
  auto run = batch_apply(*d, request_for(*d, {EditStep{DeleteTextStep{range(0, 2), {}}},
                                              EditStep{InsertTextStep{range(5, 5), InsertPosition::Start, "z", {}}},
                                              EditStep{SetSlideNotesStep{{kSlide}, "n", {}}}}));
  ASSERT_TRUE(run.ok() && run->applied);
  const auto after_first = observe(*d).snap;
  // An edit right after the batch is its own undo step.
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, kStory, 0, "Q", {}).ok());
  ASSERT_TRUE(d->undo->undo().ok());
  EXPECT_EQ(observe(*d).snap, after_first);
  ASSERT_TRUE(d->undo->undo().ok());
  EXPECT_EQ(observe(*d).snap, pristine);

  // Two batches undo one at a time; a batch under history "none" is not undone.
  auto e = open_deck();
  ASSERT_TRUE(batch_apply(*e, request_for(*e, {EditStep{DeleteTextStep{range(0, 1), {}}}})).value().applied);
  ASSERT_TRUE(batch_apply(*e, request_for(*e, {EditStep{DeleteTextStep{range(0, 1), {}}}})).value().applied);
  ASSERT_TRUE(batch_apply(*e, request_for(*e, {EditStep{DeleteTextStep{range(0, 1), {}}}}, EditHistory::None))
                  .value()
                  .applied);
  EXPECT_EQ(story_texts(*e)[0], "3456789ABCDEFGHIJ");
  ASSERT_TRUE(e->undo->undo().ok());
  EXPECT_EQ(story_texts(*e)[0], "13456789ABCDEFGHIJ");  // the second batch is undone, not the third
  ASSERT_TRUE(e->undo->undo().ok());
  EXPECT_EQ(story_texts(*e)[0], "013456789ABCDEFGHIJ");
  EXPECT_FALSE(e->undo->can_undo());
}

// Offsets of the second paragraph, "Slide 12 of": it starts at 21, the field is [27, 29).
constexpr uint32_t kFieldStart = 27;

// A second replica of `live` (client 99) that made two edits; the update of the second alone
// cannot be integrated by `live` until the first arrives.
std::string out_of_order_update(deck::DeckState& live) {
  auto doc = deck::deck_new_document(99);
  EXPECT_TRUE(deck::deck_hydrate_from_update(**doc, *deck::deck_encode_state(live)).ok());
  auto peer = deck::DeckState::build(std::move(*doc), 99, 0, live.held_package, 7);
  EXPECT_TRUE(peer.ok());
  EXPECT_TRUE(deck::deck_insert_text(**peer, deck::EditOrigin::Local, kStory, 0, "p", {}).ok());
  const auto sv = crdt::store_state_vector((*peer)->doc->store());
  EXPECT_TRUE(deck::deck_insert_text(**peer, deck::EditOrigin::Local, kStory, 0, "q", {}).ok());
  return deck::deck_update_since(*(*peer)->doc, sv).value().bytes;
}

void apply_raw_update(deck::DeckState& d, const std::string& bytes) {
  auto decoded = deck::deck_decode_update(bytes);
  ASSERT_TRUE(decoded.ok());
  auto txn = d.doc->transact("peer");
  ASSERT_TRUE(txn.ok());
  ASSERT_TRUE(crdt::apply_update(*txn, std::move(*decoded)).ok());
}

// A write no edit makes, into the batch's open change where there is one (the live deck's), else
// into the document in a transaction of its own (the oracle's copy).
template <class Write>
void write_raw(deck::DeckState& d, Write&& write) {
  if (d.staging) {
    write(*d.staging);
    return;
  }
  auto txn = d.doc->transact(deck::kOriginSystem);
  ASSERT_TRUE(txn.ok());
  write(*txn);
}

TEST(BatchFailures, LeaveTheDeckAsItWas) {
  struct Case {
    std::string name;
    std::vector<EditStep> steps;
    BatchLimits limits;
    oracle::BatchHooks hooks;
    oracle::BeforeAdopt before_adopt;
    std::string want;  // the refusal's code and message, or the error's message
    bool stale_version = false;
  };
  const EditStep del{DeleteTextStep{range(0, 2), {}}};
  BatchLimits tiny_state;
  tiny_state.stateBytes = 16;
  BatchLimits tiny_update;
  tiny_update.updateBytes = 8;
  oracle::BatchHooks no_story;
  no_story.beforeReplay = [](deck::DeckState& staged) {
    write_raw(staged, [&](crdt::Transaction& txn) { crdt::map_remove(txn, staged.doc->find_root(deck::kRootStories), kStory); });
  };
  // Text written inside the field into the story itself, as no edit may (the deck's own insert
  // refuses it): the field check then finds it cut.
  oracle::BatchHooks split_field;
  split_field.beforeReplay = [](deck::DeckState& staged) {
    EXPECT_EQ(deck::deck_insert_text(staged, deck::EditOrigin::System, kStory, kFieldStart + 1, "x", {}).error().kind,
              deck::EditError::Kind::FieldText);
    auto story = deck::deck_story_text(*staged.doc, kStory);
    ASSERT_TRUE(story);
    write_raw(staged, [&](crdt::Transaction& txn) { ASSERT_TRUE(crdt::text_insert(txn, *story, kFieldStart + 1, "x")); });
  };
  oracle::BatchHooks diverge;
  diverge.afterRehearsalUpdate = [](crdt::Doc& rehearsal) {
    auto txn = rehearsal.transact("test");
    ASSERT_TRUE(
        crdt::map_set(*txn, rehearsal.find_root(deck::kRootMeta), "extra", crdt::Input::value(crdt::Any::string("x"))));
  };
  const std::vector<Case> cases = {
      {"stale version", {del}, {}, {}, {}, "stale-version: the deck changed since the expected version was read", true},
      {"overlap", {EditStep{InsertTextStep{range(3, 3), InsertPosition::Start, "a", {}}},
                   EditStep{InsertTextStep{range(3, 3), InsertPosition::Start, "b", {}}}},
       {}, {}, {}, "overlapping-steps: step 1 conflicts with step 0"},
      {"field split", {EditStep{InsertTextStep{range(kFieldStart - 6, kFieldStart - 6), InsertPosition::Start, "z", {}}}},
       {}, split_field, {}, R"(unsupported: saving would turn a field of paragraph ")" "para:" + kStory + R"(:1" into plain text)"},
      {"deck too large", {del}, tiny_state, {}, {}, "limit-exceeded: batches stage decks of at most 16 bytes"},
      {"update too large", {del}, tiny_update, {}, {}, "limit-exceeded: a batch's update may not exceed 8 bytes"},
      // The story gone reads as an empty one, which holds nothing the step deletes.
      {"staged step", {del}, {}, no_story, {}, "invalid deck state: staged step 0 failed: index 2 is outside length 1"},
      {"rehearsal", {del}, {}, diverge, {}, "invalid yjs update: the rehearsed adoption diverged from the staged edits"},
      {"changed meanwhile", {del}, {}, {},
       [](deck::DeckState& live) {
         ASSERT_TRUE(deck::deck_insert_text(live, deck::EditOrigin::Local, kStory, 15, "m", {}).ok());
       },
       "stale-version: the deck changed while the batch was staged"},
      {"pending meanwhile", {del}, {}, {},
       [](deck::DeckState& live) { apply_raw_update(live, out_of_order_update(live)); },
       "unsupported: the deck holds updates that are not integrated yet"},
  };
  // Both roads: the oracle, rehearsed on a copy (the only one with a rehearsal and a window
  // before adoption), and the staged change.
  for (bool staged : {false, true})
  for (const auto& c : cases) {
    if (staged && (c.before_adopt || c.hooks.afterRehearsalUpdate)) continue;
    auto d = open_deck();
    Observed before = observe(*d);
    EditRequest request = request_for(*d, c.steps);
    if (c.stale_version) request.expectVersion = "0000000000000000-0";
    oracle::BeforeAdopt hook = [&](deck::DeckState& live) {
      if (c.before_adopt) c.before_adopt(live);
      before = observe(live);
    };
    // The staged road named in full: the hooks' type would find the oracle's by its namespace.
    const StageHooks* stage_hooks = &c.hooks;
    auto run = staged ? requests::batch_apply(*d, request, c.limits, stage_hooks)
                        : oracle::batch_apply(*d, request, c.limits, &c.hooks, hook);
    std::string got;
    if (!run.ok()) {
      got = run.error().message();
    } else {
      EXPECT_FALSE(run->applied) << c.name << (staged ? " (staged)" : " (oracle)");
      const auto* failure = run->result.find("failure");
      ASSERT_NE(failure, nullptr) << c.name << ": " << printed(*run);
      got = failure->find("code")->str + ": " + failure->find("message")->str;
      EXPECT_EQ(run->result.find("version")->str, d->version_token()) << c.name;
    }
    EXPECT_EQ(got, c.want) << c.name << (staged ? " (staged)" : " (oracle)");
    EXPECT_TRUE(observe(*d) == before) << c.name;

    // Validation never changes the deck either, whatever it reports.
    const Observed again = observe(*d);
    request.expectVersion = c.stale_version ? request.expectVersion : d->version_token();
    if (staged) (void)requests::batch_validate(*d, request, c.limits, stage_hooks);
    else (void)oracle::batch_validate(*d, request, c.limits, &c.hooks);
    EXPECT_TRUE(observe(*d) == again) << c.name;
  }
}

TEST(OracleDeckCopy, CopiesTheStateAndSharesThePackage) {
  auto d = open_deck();
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, kStory, 0, "x", {}).ok());
  d->id_counter.store(41);
  auto copy = oracle::deck_copy(*d);
  ASSERT_TRUE(copy.ok()) << copy.error().message();
  deck::DeckState& f = **copy;
  EXPECT_EQ(crdt::encode_state_vector(*f.doc), crdt::encode_state_vector(*d->doc));
  EXPECT_EQ(f.client_id, d->client_id);
  EXPECT_EQ(f.id_counter.load(), 41u);
  EXPECT_EQ(f.opening_seed, 0u);
  EXPECT_EQ(f.changes(), 0u);
  EXPECT_EQ(qp::deck::deck_source(f), qp::deck::deck_source(*d));
  EXPECT_NE(f.doc->options().guid, d->doc->options().guid);
  EXPECT_EQ(*deck::deck_snapshot(*f.doc, *qp::deck::deck_source(f)), *deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d)));
  // Edits of the copy never reach the live deck.
  ASSERT_TRUE(deck::deck_insert_text(f, deck::EditOrigin::Local, kStory, 0, "y", {}).ok());
  EXPECT_EQ(story_texts(*d)[0], "x0123456789ABCDEFGHIJ");
  EXPECT_EQ(story_texts(f)[0], "yx0123456789ABCDEFGHIJ");
}

}  // namespace
}  // namespace qp::requests

namespace qp::requests {
namespace {

// The version tokens of two decks differ in their opening seed: compare what follows it.
std::string without_seeds(std::string text, const deck::DeckState& d) {
  const std::string seed = d.version_token().substr(0, 16);
  for (size_t at = text.find(seed); at != std::string::npos; at = text.find(seed, at)) text.replace(at, 16, "S");
  return text;
}

struct RoadOutcome {
  std::string result;  // the printed result, or the error's message
  Observed seen;
  uint64_t id_counter = 0;
  bool operator==(const RoadOutcome&) const = default;
};

RoadOutcome run_road(deck::DeckState& d, EditRequest request, bool validate, bool staged) {
  request.expectVersion = request.expectVersion.empty() ? d.version_token() : request.expectVersion;
  auto run = validate ? (staged ? batch_validate(d, request) : oracle::batch_validate(d, request))
                      : (staged ? batch_apply(d, request) : oracle::batch_apply(d, request));
  RoadOutcome out;
  out.result = run ? without_seeds(printed(*run), d) : "error: " + run.error().message();
  out.seen = observe(d);
  out.seen.version = without_seeds(out.seen.version, d);
  out.id_counter = d.id_counter.load();
  return out;
}

// Random steps, valid and not: offsets past the text or across paragraphs, unknown ids,
// malformed colours and alignments, conflicting steps.
EditStep random_step(std::mt19937& rng) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint32_t a = pick(36), b = a + pick(6);
  TextRange r{kSlide, kText, kStory, a, b};
  if (pick(24) == 0) r.storyId = "story:none";
  if (pick(32) == 0) r.slideId = "slide:none";
  const TextTarget t{r};
  const std::string shape = pick(3) == 0 ? kGroupChild : (pick(6) == 0 ? "no-shape" : kText);
  TextStylePatch bold;
  bold.bold = pick(2) == 0;
  switch (pick(9)) {
    case 0: return EditStep{InsertTextStep{TextTarget{TextRange{r.slideId, r.shapeId, r.storyId, a, a}},
                                           InsertPosition::Start, pick(4) ? "xy" : "\n", {}}};
    case 1: return EditStep{ReplaceTextStep{t, pick(3) ? "Q" : "", {}}};
    case 2: return EditStep{DeleteTextStep{t, {}}};
    case 3: return EditStep{FormatTextStep{t, bold, {}}};
    case 4: return EditStep{SetParagraphAlignmentStep{t, Nullable<std::string>{pick(4) ? "center" : "sideways"}, {}}};
    case 5: return EditStep{SetSlideNotesStep{{pick(8) ? kSlide : "slide:none"}, pick(2) ? "n" : "", {}}};
    case 6: return EditStep{SetShapeRectStep{{kSlide, shape}, ShapeRect{int64_t(pick(5)) * 1000, 0, 5000, int64_t(pick(3)) * 100}, {}}};
    case 7: return EditStep{SetShapeFillStep{{kSlide, shape}, Nullable<std::string>{pick(4) ? "3366CC" : "zz"}, {}}};
    default: {
      ShapeStroke stroke;
      stroke.color = "102030";
      stroke.widthPt = pick(3) ? 2.0 : -1.0;
      return EditStep{SetShapeStrokeStep{{kSlide, shape}, stroke, {}}};
    }
  }
}

// Every slide the deck keeps between reads (those an adopted batch's proof read included) equals
// a fresh read of it.
void expect_kept_slides_fresh(deck::DeckState& d, const std::string& where) {
  auto fresh = deck::deck_snapshot(*d.doc, *qp::deck::deck_source(d));
  auto kept = deck::deck_shared_snapshot(d);
  ASSERT_EQ(bool(fresh), bool(kept)) << where;
  if (!fresh) return;
  ASSERT_EQ(fresh->slides.size(), kept->slides->size()) << where;
  for (size_t i = 0; i < fresh->slides.size(); ++i) {
    EXPECT_TRUE(fresh->slides[i] == *(*kept->slides)[i]) << where << " slide " << i;
  }
}

// A staged batch refuses, fails and adopts exactly what the oracle does, with the same results,
// and leaves the deck alike (snapshot, state vector, version, undo, id counter).
TEST(BatchStaged, MatchesTheOracle) {
  const int seeds = qp::testing::env_seeds("QP_BATCH_DIFF_SEEDS", 12);
  int applied = 0, refused = 0, runs = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    // Direct text edits between batches, from their own generator: a slide that the deck kept
    // is then read again only in the stories they changed.
    std::mt19937 direct_rng(static_cast<uint32_t>(seed) * 7919u);
    auto cheap = open_deck();
    auto whole = open_deck();
    for (int round = 0; round < 24; ++round) {
      // One or two edits, in one story or in two, before a round in three.
      const uint32_t direct_edits = direct_rng() % 3 == 0 ? 1 + direct_rng() % 2 : 0;
      for (uint32_t e = 0; e < direct_edits; ++e) {
        const std::string at = "direct edit " + std::to_string(e) + " at seed " + std::to_string(seed) + " round " +
                               std::to_string(round);
        const uint32_t start = direct_rng() % 30, end = start + direct_rng() % 4;
        const uint32_t kind = direct_rng() % 3;
        const std::string story = direct_rng() % 2 ? kStory : "story:" + kGroupChild + ":0";
        TextStylePatch bold;
        bold.bold = true;
        auto edit = [&](deck::DeckState& d) {
          return kind == 0   ? deck::deck_insert_text(d, deck::EditOrigin::Local, story, start, "d", {})
                 : kind == 1 ? deck::deck_delete_text(d, deck::EditOrigin::Local, story, start, end)
                             : deck::deck_format_text(d, deck::EditOrigin::Local, story, start, end, bold);
        };
        ASSERT_EQ(bool(edit(*cheap)), bool(edit(*whole))) << at;
        // Read now, after the next edit or by the next batch: either way the kept slide must
        // equal a fresh read.
        if (direct_rng() % 3 == 0) expect_kept_slides_fresh(*cheap, at);
      }
      EditRequest request;
      request.history = rng() % 4 == 0 ? EditHistory::None : EditHistory::Separate;
      const size_t steps = 1 + rng() % 3;
      for (size_t k = 0; k < steps; ++k) request.steps.push_back(random_step(rng));
      const bool validate = rng() % 3 == 0;
      const RoadOutcome a = run_road(*cheap, request, validate, true);
      const RoadOutcome b = run_road(*whole, request, validate, false);
      ASSERT_EQ(a.result, b.result) << "seed " << seed << " round " << round;
      ASSERT_TRUE(a == b) << "seed " << seed << " round " << round << ": " << a.result;
      // An adopted batch leaves the slide it named kept, as its proof read it.
      if (!validate && a.result.find(R"("applied":true)") != std::string::npos) {
        EXPECT_NE(cheap->read_cache->slide(kSlide), nullptr) << "seed " << seed << " round " << round;
      }
      expect_kept_slides_fresh(*cheap, "seed " + std::to_string(seed) + " round " + std::to_string(round));
      ++runs;
      applied += a.result.find(R"("applied":true)") != std::string::npos;
      refused += a.result.find(R"("ok":false)") != std::string::npos;
      if (rng() % 5 == 0 && cheap->undo->can_undo()) {
        ASSERT_TRUE(cheap->undo->undo().ok());
        ASSERT_TRUE(whole->undo->undo().ok());
        ASSERT_EQ(observe(*cheap).snap, observe(*whole).snap) << "seed " << seed << " round " << round;
        expect_kept_slides_fresh(*cheap, "undo at seed " + std::to_string(seed) + " round " + std::to_string(round));
      }
    }
  }
  // Both kinds of outcome are well represented.
  EXPECT_GT(applied, runs / 10);
  EXPECT_GT(refused, runs / 10);
}

// The edit requests of the fuzz corpus, on fresh decks, through both roads.
TEST(BatchStaged, MatchesTheOracleOnTheFuzzCorpus) {
  const std::filesystem::path dir = std::filesystem::path(QP_SOURCE_DIR) / "fuzz" / "corpus" / "requests_fuzz";
  int ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || static_cast<uint8_t>(bytes[0]) < 0xF0) continue;
    auto request = edit_request_read(std::string_view(bytes).substr(1));
    if (!request) continue;
    for (bool validate : {true, false}) {
      for (bool current : {true, false}) {
        EditRequest r = *request;
        if (current) r.expectVersion.clear();  // run_road fills in the deck's version
        auto cheap = open_deck();
        auto whole = open_deck();
        EXPECT_EQ(run_road(*cheap, r, validate, true), run_road(*whole, r, validate, false))
            << entry.path().filename();
        ++ran;
      }
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace qp::requests

namespace qp::requests {
namespace {

// The size bound carried through adopted batches never lets a deck over the limit through: a
// limit one byte under the state's real size refuses the next batch, one at its size admits it.
TEST(BatchStaged, StateLimitHoldsAfterAdoptedBatches) {
  auto d = open_deck();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(batch_apply(*d, request_for(*d, {EditStep{DeleteTextStep{range(0, 1), {}}}})).value().applied);
  }
  const uint64_t real = crdt::encode_state_as_update(*d->doc).size();
  BatchLimits under;
  under.stateBytes = real - 1;
  auto refused = batch_apply(*d, request_for(*d, {EditStep{DeleteTextStep{range(0, 1), {}}}}), under);
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->applied);
  EXPECT_EQ(refused->result.find("failure")->find("message")->str,
            "batches stage decks of at most " + std::to_string(real - 1) + " bytes");
  BatchLimits exact;
  exact.stateBytes = real;
  EXPECT_TRUE(batch_apply(*d, request_for(*d, {EditStep{DeleteTextStep{range(0, 1), {}}}}), exact).value().applied);
}

}  // namespace
}  // namespace qp::requests
