#include "deck/front/text_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "deck/door/change.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_reads.h"
#include "deck/store/lookups.h"
#include "deck/store/read_cache.h"
#include "deck/store/story_typing.h"
#include "deck/store/story.h"
#include "base/utf.h"
#include "deck_fixture.h"

namespace qp::deck {
namespace {

using test::error_of;

// A deck with one story "s" of "ab", a mark, "cd", a mark (length 6).
struct TextFixture : ::testing::Test {
  std::unique_ptr<DeckState> deck = test::open_tiny();
  const char* s = "s";
  void SetUp() override {
    auto txn = test::raw(*deck);
    ASSERT_TRUE(story_write_text_body(txn, deck->doc->find_root(kRootStories), s,
                                      test::body({{test::run("ab")}, {test::run("cd")}}).paragraphs, nullptr));
  }
  StorySnapshot read() { return story_read_snapshot(deck_story_text(*deck->doc, s).value(), s).value(); }
  std::string text() {
    std::string out;
    for (auto& p : read().paragraphs) {
      for (auto& r : p.runs) out += r.text;
      out += '|';
    }
    return out;
  }
  std::vector<std::optional<std::string>> alignments() {
    std::vector<std::optional<std::string>> out;
    for (auto& p : read().paragraphs) out.push_back(p.alignment.optional());
    return out;
  }
};

TEST_F(TextFixture, InsertPositionsAndStyle) {
  TextStyle bold;
  bold.bold = true;
  auto e = deck_insert_text(*deck, EditOrigin::Local, s, 2, "X", bold);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (TextEdit{"s", "X", 2, 3}));
  EXPECT_EQ(text(), "abX|cd|");
  EXPECT_EQ(error_of(deck_insert_text(*deck, EditOrigin::Local, s, 7, "Y", {})), "index 7 is outside length 7; text is inserted at 0 to 6, before the story's final paragraph mark");
  EXPECT_EQ(error_of(deck_insert_text(*deck, EditOrigin::Local, s, 7, "", {})), "index 7 is outside length 7; text is inserted at 0 to 6, before the story's final paragraph mark");
  EXPECT_EQ(*deck_insert_text(*deck, EditOrigin::Local, s, 0, "", {}), (TextEdit{"s", "", 0, 0}));
  EXPECT_EQ(deck_insert_text(*deck, EditOrigin::Local, s, 0, "\xF0\x90\x80\x80", {})->end, 2u);
  EXPECT_EQ(error_of(deck_insert_text(*deck, EditOrigin::Local, "nope", 0, "a", {})), "story \"nope\" was not found");
  auto runs = read().paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "\xF0\x90\x80\x80" "ab");
  EXPECT_EQ(runs[0].style.bold, std::nullopt);
  EXPECT_EQ(runs[1].text, "X");
  EXPECT_EQ(runs[1].style.bold, true);
}

TEST_F(TextFixture, ColourStoredNormalised) {
  TextStyle style;
  style.color = "abcdef";
  ASSERT_TRUE(deck_insert_text(*deck, EditOrigin::Local, s, 0, "c", style));
  EXPECT_EQ(read().paragraphs[0].runs[0].style.color, "#ABCDEF");
  TextStylePatch patch;
  patch.color = "#0a0B0c";
  ASSERT_TRUE(deck_format_text(*deck, EditOrigin::Local, s, 0, 1, patch));
  EXPECT_EQ(read().paragraphs[0].runs[0].style.color, "#0A0B0C");
}

TEST(TextChecks, RunFormatLimits) {
  struct Case {
    TextStyle style;
    const char* message;  // null: accepted
  } cases[] = {
      {{.underline = "SNG"}, "invalid text: unrecognized underline type \"SNG\""},
      {{.underline = ""}, "invalid text: unrecognized underline type \"\""},
      {{.underline = "dotDotDashHeavy"}, nullptr},
      {{.color = "#12345"}, "invalid text: color \"#12345\" must be a six-digit hex value"},
      {{.color = "red"}, "invalid text: color \"red\" must be a six-digit hex value"},
      {{.fontSizePt = 4000}, nullptr},
      {{.fontSizePt = 1}, nullptr},
      {{.fontSizePt = 4000.5}, "invalid text: font size 4000.5pt is outside the 1-4000pt range"},
      {{.fontSizePt = 0.99}, "invalid text: font size 0.99pt is outside the 1-4000pt range"},
      {{.fontSizePt = NAN}, "invalid text: font size NaNpt is outside the 1-4000pt range"},
      {{.spacingPt = -4000}, nullptr},
      {{.spacingPt = 4000.5}, "invalid text: letter spacing 4000.5pt is outside the -4000-4000pt range"},
      {{.baselinePct = 2147483.647}, nullptr},
      {{.baselinePct = -2147483.648}, nullptr},
      {{.baselinePct = 2147483.648}, "invalid text: baseline exceeds the signed percentage range"},
      {{.fontFamily = std::string("A\x01", 2)}, "invalid text: character U+0001 cannot be stored in a PPTX file"},
  };
  for (const auto& c : cases) {
    const TextStyle& st = c.style;
    auto r = story_check_run_format(st.fontFamily, st.underline, st.color, st.fontSizePt, st.spacingPt, st.baselinePct);
    EXPECT_EQ(error_of(r), c.message ? c.message : "<ok>");
  }
  EXPECT_EQ(error_of(text_check_xml_chars(std::string("a\0", 2))), "invalid text: character U+0000 cannot be stored in a PPTX file");
  EXPECT_EQ(error_of(text_check_xml_chars("\xEF\xBF\xBE")), "invalid text: character U+FFFE cannot be stored in a PPTX file");
  EXPECT_EQ(error_of(text_check_xml_chars("\x0B")), "invalid text: character U+000B cannot be stored in a PPTX file");
  EXPECT_TRUE(text_check_xml_chars("\t\n\r\xF0\x90\x80\x80"));
}

TEST_F(TextFixture, RefusedArgumentsOpenNoTransaction) {
  uint64_t before = deck->changes();
  TextStyle bad;
  bad.fontSizePt = 0;
  EXPECT_FALSE(deck_insert_text(*deck, EditOrigin::Local, s, 0, "a", bad));
  EXPECT_FALSE(deck_insert_text(*deck, EditOrigin::Local, s, 0, "\x01", {}));
  EXPECT_FALSE(deck_delete_text(*deck, EditOrigin::Local, s, 1, 4));
  EXPECT_EQ(deck->changes(), before);
  EXPECT_EQ(deck->undo->undo_depth(), 0u);
}

TEST_F(TextFixture, DeleteRanges) {
  EXPECT_EQ(error_of(deck_delete_text(*deck, EditOrigin::Local, s, 1, 4)), "text range 1..4 crosses a paragraph boundary");
  EXPECT_EQ(error_of(deck_delete_text(*deck, EditOrigin::Local, s, 2, 3)), "text range 2..3 crosses a paragraph boundary");
  EXPECT_EQ(error_of(deck_delete_text(*deck, EditOrigin::Local, s, 0, 6)), "text range 0..6 crosses a paragraph boundary");
  EXPECT_EQ(error_of(deck_delete_text(*deck, EditOrigin::Local, s, 4, 2)), "range end 2 precedes its start 4");
  EXPECT_EQ(error_of(deck_delete_text(*deck, EditOrigin::Local, s, 2, 9)), "index 9 is outside length 6");
  EXPECT_EQ(deck_delete_text(*deck, EditOrigin::Local, s, 1, 2)->text, "b");
  EXPECT_EQ(text(), "a|cd|");
  EXPECT_EQ(deck_delete_text(*deck, EditOrigin::Local, s, 2, 4)->text, "cd");
  EXPECT_EQ(text(), "a||");
}

// The tiny deck with its text shape holding "a\U0001D11Eb" (a pair at 1..3) and "Slide 12 of",
// the "12" (11..13) a slide-number field where `field`, else a bold run.
std::unique_ptr<DeckState> open_pair_and_number(bool field) {
  if (field) return test::open_tiny_with_field({test::run("a\U0001D11Eb")});
  model::PptxPackage p = test::tiny_package();
  std::get<model::Shape>(p.slides[0].shapes[0].value).text =
      test::body({{test::run("a\U0001D11Eb")}, {test::run("Slide "), test::run("12", true), test::run(" of")}});
  auto deck = deck_open_from_package(std::move(p), "fp", 1);
  EXPECT_TRUE(deck) << deck.error().message();
  return std::move(*deck);
}

// A replacement made inside a change as one edit refuses, reports, leaves the story and writes
// the update as its deletion and then its insertion made as two edits of that change do: where
// the story's source holds a field (every check made in full) and where it holds none (the field
// checks left out), at ranges that split a surrogate pair, cut a field, cross a paragraph mark or
// pass the end, with text that cannot be stored and in styles of its own.
TEST(ReplaceText, InsideAChangeAsItsDeletionThenItsInsertion) {
  const std::string story = "story:slide:0:256:shape:0:0";
  TextStyle bold_red;
  bold_red.bold = true;
  bold_red.color = "#Ff0000";
  TextStyle named_red;
  named_red.color = "red";
  struct Case {
    uint32_t start, end;
    std::string text;
    TextStyle style;
  } cases[] = {
      {0, 1, "Z", {}},        {1, 3, "Q", {}},         {2, 4, "Q", {}},        {0, 2, "Q", {}},
      {2, 2, "Q", {}},        {3, 3, "", {}},          {0, 4, "", {}},         {1, 3, "", {}},
      {3, 6, "x", {}},        {11, 12, "x", {}},       {11, 13, "x", {}},      {12, 12, "x", {}},
      {12, 13, "", {}},       {13, 14, "x", {}},       {5, 6, "a\x01", {}},    {5, 6, "\xC3", {}},
      {14, 20, "x", {}},      {16, 16, "end", {}},     {17, 17, "x", {}},      {0, 1, "B", bold_red},
      {0, 1, "C", named_red}, {4, 2, "x", {}},
  };
  for (const bool field : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(field) + " " + std::to_string(c.start) + ".." + std::to_string(c.end) + " " + c.text);
      auto one = open_pair_and_number(field);
      auto two = open_pair_and_number(field);
      auto change_one = DeckChange::open(*one, test::batch_spec());
      auto change_two = DeckChange::open(*two, test::batch_spec());
      ASSERT_TRUE(change_one && change_two);
      // A first edit elsewhere, so that the replacement is not the first the change makes.
      for (DeckState* d : {one.get(), two.get()}) ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, story, 16, "!", {}));
      auto replaced = deck_replace_text(*one, EditOrigin::Local, story, c.start, c.end, c.text, c.style);
      auto halves = [&]() -> DeckResult<TextEdit> {
        QP_DECK_TRY(deleted, deck_delete_text(*two, EditOrigin::Local, story, c.start, c.end));
        if (c.text.empty()) return std::move(*deleted);
        return deck_insert_text(*two, EditOrigin::Local, story, c.start, c.text, c.style);
      }();
      ASSERT_EQ(test::error_of(replaced), test::error_of(halves));
      if (replaced) {
        EXPECT_EQ(*replaced, *halves);
      }
      EXPECT_EQ(deck_read_story(*one, story).value(), deck_read_story(*two, story).value());
      EXPECT_EQ(change_one->staging().update_bytes(), change_two->staging().update_bytes());
    }
  }
  // On its own, a replacement is the two edits' changes.
  auto d = open_pair_and_number(false);
  const uint64_t changes = deck_counters(*d).changes;
  ASSERT_TRUE(deck_replace_text(*d, EditOrigin::Local, story, 0, 1, "Z", {}));
  EXPECT_EQ(deck_counters(*d).changes, changes + 2);
  EXPECT_EQ(deck_read_story(*d, story)->paragraphs[0].runs[0].text, "Z\U0001D11Eb");
}

TEST_F(TextFixture, FormatSkipsMarks) {
  TextStylePatch patch;
  patch.bold = true;
  auto e = deck_format_text(*deck, EditOrigin::Local, s, 0, 6, patch);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text, "abcd");
  auto snap = read();
  EXPECT_EQ(snap.paragraphs[0].runs[0].style.bold, true);
  EXPECT_EQ(snap.paragraphs[1].runs[0].style.bold, true);
  TextStylePatch italic;
  italic.italic = false;
  ASSERT_TRUE(deck_format_text(*deck, EditOrigin::Local, s, 0, 2, italic));
  EXPECT_EQ(read().paragraphs[0].runs[0].style.bold, true) << "absent members stay";
  EXPECT_EQ(read().paragraphs[0].runs[0].style.italic, false);
}

TEST_F(TextFixture, AlignmentSelection) {
  using A = std::vector<std::optional<std::string>>;
  struct Case {
    uint32_t start, end;
    A expect;
  } cases[] = {
      {1, 4, {"ctr", "ctr"}}, {4, 4, {std::nullopt, "ctr"}}, {0, 0, {"ctr", std::nullopt}},
      {3, 3, {std::nullopt, "ctr"}}, {6, 6, {std::nullopt, "ctr"}}, {0, 3, {"ctr", std::nullopt}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(deck_set_paragraph_alignment(*deck, EditOrigin::Local, s, 0, 6, std::nullopt));
    EXPECT_EQ(alignments(), (A{std::nullopt, std::nullopt}));
    ASSERT_TRUE(deck_set_paragraph_alignment(*deck, EditOrigin::Local, s, c.start, c.end, std::string("ctr")));
    EXPECT_EQ(alignments(), c.expect) << c.start << ".." << c.end;
  }
  EXPECT_EQ(error_of(deck_set_paragraph_alignment(*deck, EditOrigin::Local, s, 0, 0, std::string("center"))),
            "invalid text: unrecognized paragraph alignment \"center\"");
  EXPECT_FALSE(deck_set_paragraph_alignment(*deck, EditOrigin::Local, s, 0, 0, std::string("L")));
}

TEST(TextEdits, RunFormatAt) {
  ParagraphSnapshot p;
  RunSnapshot ab{"ab", {}}, cd{"cd", {}};
  ab.style.bold = true;
  cd.style.italic = true;
  p.runs = {ab, cd};
  std::vector<ParagraphSnapshot> paras{p};
  EXPECT_EQ(story_run_format_at(paras, 0).bold, true);
  EXPECT_EQ(story_run_format_at(paras, 1).bold, true);
  EXPECT_EQ(story_run_format_at(paras, 2).italic, true);
  EXPECT_EQ(story_run_format_at(paras, 4).italic, true);
  EXPECT_EQ(story_run_format_at(paras, 9).italic, true);
  EXPECT_EQ(story_run_format_at({}, 0), TextStyle{});
}

// Where each paragraph of a story starts as its runs measure them, the length last.
std::vector<uint64_t> measured_starts(const StorySnapshot& story) {
  std::vector<uint64_t> out;
  uint64_t at = 0;
  for (const ParagraphSnapshot& paragraph : story.paragraphs) {
    out.push_back(at);
    for (const RunSnapshot& run : paragraph.runs) at += utf16_length(run.text);
    at += 1;
  }
  out.push_back(at);
  return out;
}

// `story` brought up to date by `patch` both ways the deck does it: into a story made anew, and in
// place in a copy of it (sharing its paragraphs and starts, as a kept read shares them with values
// handed out). Both read as `fresh` does, with their starts where its runs put them, and the story
// patched is left as it was.
void expect_patched_as_read(const StorySnapshot& story, const StoryPatch& patch, const StorySnapshot& fresh) {
  const StorySnapshot was = story;
  const std::vector<uint64_t> starts_was = story.paragraphStarts ? story.paragraphStarts->values() : std::vector<uint64_t>{};
  const StorySnapshot made = story_patched(story, patch);
  StorySnapshot in_place = story;
  story_patch_in_place(in_place, patch);
  for (const StorySnapshot* now : {&made, static_cast<const StorySnapshot*>(&in_place)}) {
    EXPECT_EQ(*now, fresh);
    ASSERT_TRUE(now->paragraphStarts);
    EXPECT_EQ(now->paragraphStarts->values(), measured_starts(fresh));
  }
  EXPECT_EQ(story, was);
  if (story.paragraphStarts) {
    EXPECT_EQ(story.paragraphStarts->values(), starts_was);
  }
}

// What a keystroke that opened its change notes of its typing brings the kept story up to date
// as the typed walk's finding does, to what reading the story gives, made anew or in place: at
// every place of the story, typed unformatted or bold (and, where `line_feeds`, a line feed typed
// as a character). It notes typing only where the characters went right after characters, and
// only the story typed. Where it notes none (a keystroke styled apart from its neighbours writes
// formatting marks around it), what the walk finds, where it places the typing, brings the kept
// story up to date the same way; `split` counts those keystrokes. Gives the keystrokes that noted
// their typing.
size_t expect_every_keystroke_patched_as_read(DeckState& deck, const std::string& story, bool line_feeds,
                                              size_t* split = nullptr) {
  const uint32_t length = deck_read_story(deck, story)->length;
  size_t noted = 0, refused = 0;
  for (const char* typed : {"x", "B", "\n"}) {
    if (*typed == '\n' && !line_feeds) continue;
    TextStyle style;
    if (*typed == 'B') style.bold = true;
    for (uint32_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::to_string(at) + " " + typed);
      const StorySnapshot* kept = snapshot_story_find_by_id(deck.read_cache->slide(test::kSlide)->snapshot->shapes, story);
      EXPECT_TRUE(kept);
      if (!kept) return noted;
      auto change = DeckChange::open(deck, test::batch_spec());
      EXPECT_TRUE(change);
      // No keystroke may cut a field: inside one, or typed into its run, it is refused.
      if (auto made = deck_insert_text(deck, EditOrigin::Local, story, at, typed, style); !made) {
        EXPECT_NE(made.error().message().find("field"), std::string::npos) << made.error().message();
        ++refused;
        continue;
      }
      EXPECT_TRUE(deck.known_reach);
      if (!deck.known_reach) return noted;
      EXPECT_EQ(std::vector<std::string>(deck.known_reach->reach->stories.begin(), deck.known_reach->reach->stories.end()),
                std::vector<std::string>{story});
      if (!deck.known_reach->typed) {
        const ChangeReach reach = deck_change_reach(change->txn(), change->txn().delete_set());
        const auto walked = kept_stories_typed(change->txn(), *deck.doc->find_root(kRootStories), reach, *deck.read_cache);
        if (walked.size() != 1 || !walked.begin()->second.placed) continue;
        const auto fresh = story_read_snapshot(deck_story_text(*deck.doc, story).value(), story);
        EXPECT_TRUE(fresh);
        const auto patch = story_patch_typed(*kept, walked.begin()->second);
        if (!patch || !fresh) continue;
        expect_patched_as_read(*kept, *patch, *fresh);
        if (split) ++*split;
        continue;
      }
      ++noted;
      const auto& known = *deck.known_reach->typed;
      EXPECT_EQ(known.size(), 1u);
      EXPECT_EQ(known.begin()->first, story);
      const ChangeReach reach = deck_change_reach(change->txn(), change->txn().delete_set());
      const auto walked = kept_stories_typed(change->txn(), *deck.doc->find_root(kRootStories), reach, *deck.read_cache);
      EXPECT_EQ(walked.size(), 1u);
      const auto fresh = story_read_snapshot(deck_story_text(*deck.doc, story).value(), story);
      EXPECT_TRUE(fresh);
      if (walked.size() != 1 || !fresh) continue;
      for (const TypedStory* found : {&known.begin()->second, &walked.begin()->second}) {
        const auto patch = story_patch_typed(*kept, *found);
        EXPECT_TRUE(patch);
        if (patch) expect_patched_as_read(*kept, *patch, *fresh);
        const auto made = story_snapshot_typed(*kept, *found);
        EXPECT_TRUE(made && *made == *fresh);
      }
    }
  }
  // Refused only at the few places beside and inside the fields.
  EXPECT_LT(refused, length / 4);
  return noted;
}

TEST(TextEdit, AKeystrokeNotesTheTypingTheWalkFinds) {
  auto deck = test::open_tiny();
  const std::string story = shape_story_id(test::kText);
  ASSERT_TRUE(deck_insert_text(*deck, EditOrigin::Local, story, 2, "cdef", {}));
  ASSERT_TRUE(deck_insert_paragraph_break(*deck, EditOrigin::Local, story, 4));
  TextStylePatch bold;
  bold.bold = true;
  ASSERT_TRUE(deck_format_text(*deck, EditOrigin::Local, story, 1, 3, bold));
  ASSERT_TRUE(deck_shared_snapshot(*deck));
  EXPECT_GT(expect_every_keystroke_patched_as_read(*deck, story, false), 4u);
}

// The same over a story of 70 paragraphs (past the starts held in the story's read itself and
// over two chunks of paragraphs): runs in and out of bold, empty paragraphs, a line break and a
// slide-number field between runs, first and last paragraphs typed in too. Then keystrokes adopted
// one after another, each typed, a line feed typed, a paragraph split by a new mark and a run
// removed among them: the kept read follows, read as the story reads, while a value handed out
// holds it (it stays as it was) and once nothing else does (brought up to date in place).
TEST(TextEdit, KeystrokesInALongStoryPatchItsParagraphsAsAReadGivesThem) {
  model::PptxPackage package = test::tiny_package();
  std::vector<std::vector<model::TextRun>> paragraphs;
  for (int i = 0; i < 70; ++i) {
    switch (i % 5) {
      case 0:
        paragraphs.push_back({test::run("p" + std::to_string(i)), test::run("B", true), test::run("q")});
        break;
      case 1:
        paragraphs.push_back({});
        break;
      case 2: {
        model::TextRun line_break = test::run("");
        line_break.lineBreak = true;
        paragraphs.push_back({test::run("ab"), line_break, test::run("cd")});
        break;
      }
      case 3: {
        model::TextRun field = test::run("12", true);
        field.fieldId = std::string("{F" + std::to_string(i) + "}");
        field.fieldType = std::string("slidenum");
        paragraphs.push_back({test::run("n "), field, test::run(" of")});
        break;
      }
      default:
        paragraphs.push_back({test::run("plain " + std::to_string(i))});
    }
  }
  std::get<model::Shape>(package.slides[0].shapes[0].value).text = test::body(std::move(paragraphs));
  auto opened = deck_open_from_package(std::move(package), "fp", 1);
  ASSERT_TRUE(opened) << opened.error().message();
  DeckState& deck = **opened;
  const std::string story = shape_story_id(test::kText);
  ASSERT_TRUE(deck_shared_snapshot(deck));
  size_t split = 0;
  EXPECT_GT(expect_every_keystroke_patched_as_read(deck, story, true, &split), 100u);
  // A bold keystroke inside each plain run of more than one character splits it.
  EXPECT_GT(split, 40u);

  auto kept = [&] { return snapshot_story_find_by_id(deck.read_cache->slide(test::kSlide)->snapshot->shapes, story); };
  // A story brought up to date by typing keeps its starts beside it (a story read again has none):
  // counted in `with_starts`.
  size_t with_starts = 0;
  auto expect_kept_as_read = [&](const std::string& where) {
    SCOPED_TRACE(where);
    const StorySnapshot* now = kept();
    ASSERT_TRUE(now);
    const auto fresh = story_read_snapshot(deck_story_text(*deck.doc, story).value(), story);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*now, *fresh);
    if (now->paragraphStarts) {
      EXPECT_EQ(now->paragraphStarts->values(), measured_starts(*fresh));
      ++with_starts;
    }
  };
  std::mt19937 rng(7);
  for (const bool held : {true, false}) {
    // A value handed out shares the kept read: it must not see the keystrokes.
    const std::shared_ptr<const SlideSnapshot> value = held ? deck.read_cache->slide(test::kSlide)->snapshot : nullptr;
    const std::optional<StorySnapshot> value_was = held ? std::optional<StorySnapshot>(*kept()) : std::nullopt;
    size_t kept_in_place = 0;
    with_starts = 0;
    for (int k = 0; k < 120; ++k) {
      const SlideSnapshot* read_before = deck.read_cache->slide(test::kSlide)->snapshot.get();
      const uint32_t length = kept()->length;
      const uint32_t at = k < 4 ? (k % 2 ? length - 1 : 0) : static_cast<uint32_t>(rng() % length);
      const std::string where = std::string(held ? "held " : "alone ") + std::to_string(k) + " at " + std::to_string(at);
      if (k % 17 == 16) {
        (void)deck_insert_paragraph_break(deck, EditOrigin::Local, story, at);
      } else if (k % 11 == 10) {
        (void)deck_insert_text(deck, EditOrigin::Local, story, at, "\n", {});
      } else if (k % 7 == 6 && at + 1 < length && deck_delete_text(deck, EditOrigin::Local, story, at, at + 1)) {
      } else {
        TextStyle style;
        if (k % 3 == 0) style.bold = true;
        auto made = deck_insert_text(deck, EditOrigin::Local, story, at, "k", style);
        if (!made) {
          ASSERT_NE(made.error().message().find("field"), std::string::npos) << where << made.error().message();
        }
      }
      expect_kept_as_read(where);
      kept_in_place += deck.read_cache->slide(test::kSlide)->snapshot.get() == read_before;
    }
    if (held) {
      const StorySnapshot* in_value = snapshot_story_find_by_id(value->shapes, story);
      ASSERT_TRUE(in_value);
      EXPECT_EQ(*in_value, *value_was);
    }
    EXPECT_GT(with_starts, 60u);
    if (!held) {
      // Typed keystrokes brought the read nothing else held up to date where it was.
      EXPECT_GT(kept_in_place, 60u);
    }
  }
}

}  // namespace
}  // namespace qp::deck
