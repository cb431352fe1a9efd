// Kept story reads brought up to date from a peer's changes of characters, against reading the
// story again: over random peer edits (characters typed anywhere, also past the final mark;
// removals that cut surrogate pairs or take marks; formatting; new paragraphs), delivered one
// or several to an update, the up-to-date read equals a fresh read wherever the change could be
// placed, and a story taken as well formed reads.
#include "deck/store/story_typing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "base/utf.h"
#include "crdt/apply_update.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/store/layout.h"
#include "deck/store/story.h"
#include "deck_fixture.h"
#include "../seeds.h"

namespace qp::deck {
namespace {

const std::string kStory = "story:typed";

struct Replicas {
  std::unique_ptr<crdt::Doc> live;
  std::unique_ptr<crdt::Doc> peer;
};

// A story of runs with and without formatting, an empty paragraph and a surrogate pair (and,
// where `long_run` is given, a run of that many bytes), on a replica that keeps what peers send
// (as a deck does) and on a peer.
Replicas replicas(size_t long_run = 0) {
  crdt::DocOptions keep;
  keep.clean_formatting_after_remote = false;
  Replicas out{crdt::Doc::create(1, keep).value(), crdt::Doc::create(2).value()};
  crdt::Branch* stories = out.live->get_or_create_root(kRootStories, crdt::TypeRef::Map).value();
  std::string long_text;
  while (long_text.size() < long_run) long_text += long_text.size() % 1000 == 0 ? "\xF0\x9F\x98\x80" : "w";
  model::TextBody body = test::body({{test::run("ab", true), test::run("cd"), test::run("\xF0\x9F\x98\x80" "e")},
                                     {},
                                     {test::run("xyz", true)},
                                     {test::run("q")}});
  if (long_run > 0) body.paragraphs[1].runs.push_back(test::run(long_text));
  {
    auto txn = out.live->transact();
    EXPECT_TRUE(story_write_text_body(*txn, stories, kStory, body.paragraphs, nullptr));
  }
  auto txn = out.peer->transact();
  EXPECT_TRUE(crdt::apply_update(*txn, crdt::decode_update(crdt::encode_state_as_update(*out.live)).value()));
  return out;
}

crdt::Branch* story_text(crdt::Doc& doc) {
  auto v = crdt::map_get(doc.find_root(kRootStories), kStory);
  return v && v->type && v->type->type == crdt::TypeRef::Text ? v->type : nullptr;
}

// The story as text for messages: runs in brackets (b: bold, i: italic), paragraphs ended by |.
std::string describe(const StorySnapshot& story) {
  std::string out = std::to_string(story.length) + ": ";
  for (const ParagraphSnapshot& p : story.paragraphs) {
    for (const RunSnapshot& run : p.runs) {
      out += "[" + run.text + (run.style.bold ? "/b" : "") + (run.style.italic ? "/i" : "") + "]";
    }
    out += "|";
  }
  return out;
}

// One random edit; new paragraphs take `new_id` (an id they may share, which places no change
// after their marks).
void peer_edit(crdt::Transaction& txn, crdt::Branch* text, std::mt19937& rng, const std::string& new_id = "para:new") {
  auto pick = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
  const uint64_t length = text->length;
  const char* typed[] = {"k", "xy", "\xF0\x9F\x98\x80", "\xC3\xA9"};
  switch (pick(10)) {
    case 0: case 1: case 2: case 3: case 4:  // as another editor types: no attributes given
      (void)crdt::text_insert(txn, text, pick(length + 1), typed[pick(4)]);
      return;
    case 5: case 6: {
      const uint64_t at = pick(length);
      (void)crdt::text_delete(txn, text, at, std::min<uint64_t>(length - at, 1 + pick(3)));
      return;
    }
    case 7: {
      crdt::TextAttributes bold{{"bold", crdt::Any::boolean(true)}};
      (void)crdt::text_insert(txn, text, pick(length + 1), "B", &bold);
      return;
    }
    case 8: {
      const uint64_t at = pick(length);
      (void)crdt::text_format(txn, text, at, std::min<uint64_t>(length - at, 2), {{"italic", crdt::Any::boolean(true)}});
      return;
    }
    default:
      (void)story_insert_paragraph_mark(txn, text, pick(length), new_id, std::nullopt, 0, std::nullopt);
      return;
  }
}

// Random peer edits of the story (of a run of `long_run` bytes too, where given), `seeds` times
// 200 rounds: the kept read brought up to date equals a fresh read wherever the change was placed.
void follow_character_changes(int seeds, size_t long_run) {
  int patched = 0, read_again = 0, refused = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    Replicas r = replicas(long_run);
    auto kept = story_read_snapshot(story_text(*r.live), kStory);
    ASSERT_TRUE(kept);
    for (int round = 0; round < 200; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      const crdt::StateVector sv = crdt::store_state_vector(r.live->store());
      {
        auto txn = r.peer->transact();
        const uint64_t edits = 1 + rng() % 3;
        for (uint64_t i = 0; i < edits; ++i) {
          // Beside a long run, new paragraphs take ids of their own, so that changes after their
          // marks are placed (the short story is made anew often enough to place them anyway).
          const std::string id = long_run ? "para:new:" + std::to_string(round) + ":" + std::to_string(i) : "para:new";
          peer_edit(*txn, story_text(*r.peer), rng, id);
        }
      }
      const std::string update = crdt::encode_state_as_update(*r.peer, sv);
      auto txn = r.live->transact("remote");
      ASSERT_TRUE(crdt::apply_update(*txn, crdt::decode_update(update).value())) << where;
      const crdt::Branch* stories = r.live->find_root(kRootStories);
      const auto typed = stories_typed_well_formed(*txn, *stories, {kStory});
      auto now = story_read_snapshot(story_text(*r.live), kStory);
      // Well formed: its embedded maps are marks and its last unit is one (a story without that
      // mark reads with one its document lacks, which the kept read does not follow).
      const bool well_formed = now && story_final_mark_offset(story_text(*r.live));
      auto found = typed.find(kStory);
      if (found != typed.end()) {
        ASSERT_TRUE(well_formed) << where << ": taken as well formed, but it is not";
        if (auto up_to_date = story_snapshot_typed(*kept, found->second)) {
          ASSERT_TRUE(*up_to_date == *now) << where << "\nbefore " << describe(*kept) << "\nkept   "
                                            << describe(*up_to_date) << "\nread   " << describe(*now);
          // The paragraph starts kept beside it are those of the story read again; the next
          // round types on the kept read, so that they are carried from change to change.
          ASSERT_TRUE(up_to_date->paragraphStarts) << where;
          std::vector<uint64_t> starts;
          uint64_t at = 0;
          for (const ParagraphSnapshot& paragraph : now->paragraphs) {
            starts.push_back(at);
            for (const RunSnapshot& run : paragraph.runs) at += utf16_length(run.text);
            at += 1;
          }
          starts.push_back(at);
          ASSERT_EQ(up_to_date->paragraphStarts->values(), starts) << where;
          *now = std::move(*up_to_date);
          ++patched;
        } else {
          ++read_again;
        }
      }
      if (!well_formed) {
        ++refused;
        txn->commit();
        r = replicas(long_run);
        kept = story_read_snapshot(story_text(*r.live), kStory);
        continue;
      }
      kept = std::move(now);
    }
  }
  EXPECT_GT(patched, 30 * seeds);
  EXPECT_GT(read_again, 0);
  if (long_run == 0) {
    EXPECT_GT(refused, 0);
  }
}

TEST(StoryTyping, KeptReadFollowsCharacterChangesAsAReadDoes) {
  follow_character_changes(qp::testing::env_seeds("QP_TYPED_STORY_SEEDS", 20), 0);
}

// The same where most edits land in a run long enough to be held in pieces: the pieces an edit
// does not reach are shared, and the run reads as a fresh read gives it.
TEST(StoryTyping, KeptReadFollowsChangesOfARunHeldInPieces) {
  follow_character_changes(qp::testing::env_seeds("QP_TYPED_STORY_SEEDS", 20) / 4 + 1, 3 * RunText::kFlatBytes);
}

TEST(StoryTyping, ALongAdditionIsKeptOnlyWhereItSavesAsItIs) {
  // Characters past the flat bound, typed into a run or between two marks (a run of their own),
  // in one item or several, are tested in the pieces of the text made of them: one character the
  // file cannot hold, at either end or inside, leaves the story to a read (which shows U+FFFD in
  // its place).
  const std::string filler(4 * RunText::kFlatBytes + 5000, 'p');
  const std::string unsaved[] = {"\x01", "\x1F", "\xEF\xBF\xBE", "\xEF\xBF\xBF"};
  struct Case {
    std::string name;
    std::string added;
    bool saves;
  };
  std::vector<Case> cases = {{"plain", filler, true},
                             {"with a replacement character", filler + "\xEF\xBF\xBD" + filler, true},
                             {"with controls that save", "\t\r\n" + filler + "\n", true}};
  for (const std::string& c : unsaved) {
    cases.push_back({"first", c + filler, false});
    cases.push_back({"inside", filler + c + filler, false});
    cases.push_back({"last", filler + c, false});
  }
  for (const Case& c : cases) {
    for (const int way : {0, 1, 2, 3}) {
      const bool own_run = way % 2 == 1;
      const bool several = way >= 2;
      const std::string where =
          c.name + (own_run ? " in a run of its own" : " in a run") + (several ? " in several items" : "");
      Replicas r = replicas();
      auto kept = story_read_snapshot(story_text(*r.live), kStory);
      ASSERT_TRUE(kept);
      const crdt::StateVector sv = crdt::store_state_vector(r.live->store());
      {
        auto txn = r.peer->transact();
        // Unit 8 lies between the first paragraph's mark and the empty one's; unit 1 inside "ab".
        // In several items: the parts typed last first, each before the one typed before it.
        const size_t parts = several ? 5 : 1;
        for (size_t k = parts; k-- > 0;) {
          const size_t from = c.added.size() * k / parts, to = c.added.size() * (k + 1) / parts;
          ASSERT_TRUE(crdt::text_insert(*txn, story_text(*r.peer), own_run ? 8 : 1, c.added.substr(from, to - from)));
        }
      }
      auto txn = r.live->transact("remote");
      ASSERT_TRUE(crdt::apply_update(*txn, crdt::decode_update(crdt::encode_state_as_update(*r.peer, sv)).value()));
      const auto typed = stories_typed_well_formed(*txn, *r.live->find_root(kRootStories), {kStory});
      auto found = typed.find(kStory);
      ASSERT_NE(found, typed.end()) << where;
      auto now = story_read_snapshot(story_text(*r.live), kStory);
      ASSERT_TRUE(now) << where;
      const uint64_t copied = RunText::piece_bytes_made();
      const std::optional<StorySnapshot> up_to_date = story_snapshot_typed(*kept, found->second);
      ASSERT_EQ(up_to_date.has_value(), c.saves) << where;
      if (!up_to_date) continue;
      EXPECT_TRUE(*up_to_date == *now) << where;
      // The read views the addition where the item, or the edit's joined text, holds it, copying a
      // piece or two at its ends.
      EXPECT_LE(RunText::piece_bytes_made() - copied, 2 * RunText::kMaxPieceBytes) << where;
      // The document goes on changing under the read: the item cut, typed into and removed.
      txn->commit();
      {
        auto more = r.live->transact();
        crdt::Branch* live = story_text(*r.live);
        ASSERT_TRUE(crdt::text_insert(*more, live, (own_run ? 8 : 1) + c.added.size() / 2, "mid"));
        ASSERT_TRUE(crdt::text_insert(*more, live, (own_run ? 8 : 1) + c.added.size() + 3, "end"));
        ASSERT_TRUE(crdt::text_delete(*more, live, 4, c.added.size() / 3));
      }
      EXPECT_TRUE(*up_to_date == *now) << where << ": the read changed with the document";
    }
  }
}

// Characters typed with no formatting mark or characters beside them (at the story's start
// before a bold run, into the empty paragraph, at a paragraph's start before a bold run) make a
// run of their own: the kept read is brought up to date, not read again, and equals a read.
TEST(StoryTyping, CharactersBetweenMarksMakeARunOfTheirOwn) {
  struct Case {
    uint64_t at;
    const char* read;  // the story read after typing "k" there
  };
  const Case cases[] = {
      {0, "16: [k][ab/b][cd\xF0\x9F\x98\x80" "e]||[xyz/b]|[q]|"},
      {8, "16: [ab/b][cd\xF0\x9F\x98\x80" "e]|[k]|[xyz/b]|[q]|"},
      {9, "16: [ab/b][cd\xF0\x9F\x98\x80" "e]||[k][xyz/b]|[q]|"},
  };
  for (const Case& c : cases) {
    Replicas r = replicas();
    auto kept = story_read_snapshot(story_text(*r.live), kStory);
    ASSERT_TRUE(kept);
    const crdt::StateVector sv = crdt::store_state_vector(r.live->store());
    {
      auto txn = r.peer->transact();
      ASSERT_TRUE(crdt::text_insert(*txn, story_text(*r.peer), c.at, "k"));
    }
    auto txn = r.live->transact("remote");
    ASSERT_TRUE(crdt::apply_update(*txn, crdt::decode_update(crdt::encode_state_as_update(*r.peer, sv)).value()));
    const auto typed = stories_typed_well_formed(*txn, *r.live->find_root(kRootStories), {kStory});
    ASSERT_TRUE(typed.count(kStory)) << c.at;
    auto up_to_date = story_snapshot_typed(*kept, typed.at(kStory));
    ASSERT_TRUE(up_to_date) << c.at;
    auto now = story_read_snapshot(story_text(*r.live), kStory);
    ASSERT_TRUE(now);
    EXPECT_EQ(describe(*now), c.read) << c.at;
    EXPECT_TRUE(*up_to_date == *now) << c.at << "\nkept " << describe(*up_to_date);
  }
}

// A word replaced (units removed and characters typed at their place, in one change, in either
// order): the patch made for an addition and a removal inside one run is the one the edits give
// in the other order, which takes the general road, and both bring the kept read up to date as a
// read gives it. Replacements across runs, at a paragraph's start or of a surrogate pair are
// covered too: whatever road they take, the read is the same.
TEST(StoryTyping, AWordReplacedInsideARunIsPatchedAsTheGeneralRoadPatchesIt) {
  struct Case {
    uint64_t at, removed;
    const char* text;
    bool insert_first;
  };
  // [ab/b][cd😀e]|  |[xyz/b]|[q]|: units 0-6, marks at 7 and 8, "xyz" 9-11, "q" 13.
  const Case cases[] = {
      {10, 1, "QQ", false}, {10, 1, "QQ", true}, {10, 2, "w", false}, {3, 1, "\xC3\xA9", false},
      {2, 2, "CD", false},  {6, 1, "E", false},  {4, 2, "x", false},  {1, 2, "Z", false},
      {9, 2, "k", false},   {13, 1, "r", true},  {5, 2, "y", false},  {11, 1, "\xF0\x9F\x98\x80", true},
  };
  int patched = 0;
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.at) + "+" + std::to_string(c.removed) + " -> " + c.text +
                              (c.insert_first ? " (typed first)" : "");
    Replicas r = replicas();
    auto kept = story_read_snapshot(story_text(*r.live), kStory);
    ASSERT_TRUE(kept);
    auto txn = r.live->transact();
    crdt::Branch* text = story_text(*r.live);
    if (c.insert_first) {
      ASSERT_TRUE(crdt::text_insert(*txn, text, c.at, c.text));
      ASSERT_TRUE(crdt::text_delete(*txn, text, c.at + utf16_length(c.text), c.removed));
    } else {
      ASSERT_TRUE(crdt::text_delete(*txn, text, c.at, c.removed));
      ASSERT_TRUE(crdt::text_insert(*txn, text, c.at, c.text));
    }
    const auto typed = stories_typed_well_formed(*txn, *r.live->find_root(kRootStories), {kStory});
    auto now = story_read_snapshot(story_text(*r.live), kStory);
    ASSERT_TRUE(now) << where;
    const auto found = typed.find(kStory);
    if (found == typed.end()) continue;  // a surrogate pair cut: left to a read
    TypedStory other_order = found->second;
    std::reverse(other_order.edits.begin(), other_order.edits.end());
    const std::optional<StoryPatch> one = story_patch_typed(*kept, found->second);
    const std::optional<StoryPatch> general = story_patch_typed(*kept, other_order);
    ASSERT_EQ(one.has_value(), general.has_value()) << where;
    if (!one) continue;
    ++patched;
    EXPECT_EQ(one->length, general->length) << where;
    EXPECT_EQ(one->growth, general->growth) << where;
    EXPECT_EQ(one->plain_bytes, general->plain_bytes) << where;
    ASSERT_EQ(one->paragraphs.size(), general->paragraphs.size()) << where;
    for (size_t i = 0; i < one->paragraphs.size(); ++i) {
      EXPECT_EQ(one->paragraphs[i].first, general->paragraphs[i].first) << where;
      EXPECT_TRUE(*one->paragraphs[i].second == *general->paragraphs[i].second) << where;
    }
    const StorySnapshot up_to_date = story_patched(*kept, *one);
    EXPECT_TRUE(up_to_date == *now) << where << "\nkept " << describe(up_to_date) << "\nread " << describe(*now);
    EXPECT_TRUE(story_patched(*kept, *general) == up_to_date) << where;
    ASSERT_TRUE(up_to_date.paragraphStarts) << where;
    EXPECT_EQ(up_to_date.paragraphStarts->values(), story_measured_starts(*now)->values()) << where;
  }
  EXPECT_GE(patched, 8);
}

// Changes in the middle of a long story (farther from either end than a walk may go) are placed
// after the paragraph mark on their left: typed, removed and typed into an empty paragraph, one
// after another on the kept read, each brings it up to date as a read gives it.
TEST(StoryTyping, ChangesFarFromBothEndsArePlacedByTheirParagraph) {
  crdt::DocOptions keep;
  keep.clean_formatting_after_remote = false;
  Replicas r{crdt::Doc::create(1, keep).value(), crdt::Doc::create(2).value()};
  std::vector<std::vector<model::TextRun>> paragraphs(20000, {test::run("ab")});
  paragraphs[10001] = {};
  paragraphs[10002] = {test::run("xyz", true)};
  model::TextBody body = test::body(paragraphs);
  {
    auto txn = r.live->transact();
    crdt::Branch* stories = r.live->get_or_create_root(kRootStories, crdt::TypeRef::Map).value();
    ASSERT_TRUE(story_write_text_body(*txn, stories, kStory, body.paragraphs, nullptr));
  }
  {
    auto txn = r.peer->transact();
    ASSERT_TRUE(crdt::apply_update(*txn, crdt::decode_update(crdt::encode_state_as_update(*r.live)).value()));
  }
  auto kept = story_read_snapshot(story_text(*r.live), kStory);
  ASSERT_TRUE(kept);
  // Paragraph 10,000 starts at unit 30,000: "ab" and its mark each.
  struct Step {
    uint64_t at;
    uint64_t removed;
    const char* typed;
  };
  // Typed inside paragraph 10,000, its characters removed, typed into it empty, into the empty
  // paragraph after it, and at the story's start.
  const Step steps[] = {{30001, 0, "k"}, {30000, 3, nullptr}, {30000, 0, "m"}, {30002, 0, "n"}, {0, 0, "s"}};
  for (const Step& step : steps) {
    const std::string where = "at " + std::to_string(step.at);
    const crdt::StateVector sv = crdt::store_state_vector(r.live->store());
    {
      auto txn = r.peer->transact();
      if (step.typed) {
        ASSERT_TRUE(crdt::text_insert(*txn, story_text(*r.peer), step.at, step.typed)) << where;
      } else {
        ASSERT_TRUE(crdt::text_delete(*txn, story_text(*r.peer), step.at, step.removed)) << where;
      }
    }
    auto txn = r.live->transact("remote");
    ASSERT_TRUE(crdt::apply_update(*txn, crdt::decode_update(crdt::encode_state_as_update(*r.peer, sv)).value()));
    const auto typed = stories_typed_well_formed(*txn, *r.live->find_root(kRootStories), {kStory});
    ASSERT_TRUE(typed.count(kStory)) << where;
    auto up_to_date = story_snapshot_typed(*kept, typed.at(kStory));
    ASSERT_TRUE(up_to_date) << where;
    auto now = story_read_snapshot(story_text(*r.live), kStory);
    ASSERT_TRUE(now);
    ASSERT_TRUE(*up_to_date == *now) << where;
    EXPECT_TRUE(up_to_date->paragraphNumbers) << where;
    txn->commit();
    kept = std::move(*up_to_date);
  }
  EXPECT_EQ(kept->paragraphs[10000].runs[0].text, "m");
  EXPECT_EQ(kept->paragraphs[10001].runs[0].text, "n");
  EXPECT_EQ(kept->paragraphs[0].runs[0].text, "sab");
}

// A changed run is written straight as UTF-8: the result is what the run's UTF-16 units with the
// edits made give. Characters after a four-byte character land after it; a position between the
// halves of a pair is left to a read; pairs added on either side of a removal stay whole, and a
// run's U+FFFD is a character like any other.
TEST(StoryTyping, ChangedRunsAreTheirUnitsWithTheEditsMade) {
  auto add = [](uint64_t offset, std::string_view text) { return TypedEdit{offset, 0, text, utf16_length(text), true}; };
  auto remove = [](uint64_t offset, uint64_t units) { return TypedEdit{offset, units, {}, 0, true}; };
  struct Case {
    const char* name;
    const char* run;  // one run of one paragraph
    std::vector<TypedEdit> edits;
    const char* result;  // none: left to a read
  };
  const Case cases[] = {
      {"after a pair", "\xC3\xA9\xF0\x9F\x98\x80" "b", {add(3, "k\xC3\xA9")},
       "\xC3\xA9\xF0\x9F\x98\x80k\xC3\xA9" "b"},
      {"removal after ASCII", "abcdefghijklmnop\xC3\xA9xyz", {remove(9, 8), add(18, "Q")}, "abcdefghixQyz"},
      {"between the halves", "a\xF0\x9F\x98\x80" "b", {add(2, "k")}, nullptr},
      {"before a two-byte character", "a\xC3\xA9", {add(1, "k")}, "ak\xC3\xA9"},
      {"after a pair at the run's end", "\xF0\x9F\x98\x80", {add(2, "k\xC3\xA9")}, "\xF0\x9F\x98\x80k\xC3\xA9"},
      {"removal ending between the halves", "a\xF0\x9F\x98\x80" "b", {remove(0, 2)}, nullptr},
      {"pairs around a removal", "abc", {add(1, "x\xF0\x9F\x98\x80"), remove(1, 1), add(2, "\xF0\x9F\x98\x81y")},
       "ax\xF0\x9F\x98\x80\xF0\x9F\x98\x81yc"},
      {"U+FFFD in the run", "a\xEF\xBF\xBD" "b", {add(2, "k")}, "a\xEF\xBF\xBDkb"},
      {"all removed", "\xF0\x9F\x98\x80", {remove(0, 2)}, ""},
  };
  for (const Case& c : cases) {
    StorySnapshot before;
    before.paragraphs.emplace_back().runs.push_back(RunSnapshot{c.run, {}});
    before.paragraphs.emplace_back().runs.push_back(RunSnapshot{"z", {}});
    before.length = static_cast<uint32_t>(utf16_length(c.run) + 3);
    TypedStory typed{true, before.length, c.edits};
    auto now = story_snapshot_typed(before, typed);
    if (!c.result) {
      EXPECT_FALSE(now) << c.name;
      continue;
    }
    ASSERT_TRUE(now) << c.name;
    StorySnapshot expected = before;
    if (*c.result) {
      expected.paragraphs.mut(0).runs[0].text = c.result;
    } else {
      expected.paragraphs.mut(0).runs.clear();
    }
    expected.length = static_cast<uint32_t>(utf16_length(c.result) + 3);
    EXPECT_TRUE(*now == expected) << c.name << ": " << describe(*now);
  }
}

}  // namespace
}  // namespace qp::deck
