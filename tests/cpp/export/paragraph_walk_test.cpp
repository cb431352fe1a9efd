/*
 * Opens small decks made from XML strings, walks them and checks the paragraphs, runs, lists and
 * links that the export reads from them. Some tests edit the stored text between opening and
 * walking, through the deck's edit functions or directly in the CRDT document, to see what can
 * still be matched with the source paragraph. Ranges count UTF-16 units from the start of the
 * story, with one for a line break and one between paragraphs. The last tests call the run
 * splitter and the text map directly and walk a deck under a byte limit.
 */
#include "export/paragraph_walk.h"

#include <gtest/gtest.h>

#include "crdt/any.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "deck/store/deck_state.h"
#include "deck/store/story.h"
#include "deck/front/text_edit.h"
#include "walk_fixture.h"

namespace qp::exporting {
namespace {

using namespace testing;  // NOLINT

constexpr const char* kNum = "<a:pPr><a:buFont typeface=\"Arial\"/><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
constexpr const char* kNoBullet = "<a:pPr><a:buNone/></a:pPr>";
// The walk cannot represent this element. It becomes an unsupported run of zero length between the
// texts around it.
constexpr const char* kMath = "<a14:m xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\"/>";

std::string link(const char* rel) { return std::string("<a:hlinkClick r:id=\"") + rel + "\"/>"; }

// The result refers into d.shapes, so a test fetches it again after another walk. The at() calls
// throw if the walk produced no shape or story, which ends the test there.
const ExportStory& only_story(const WalkDeck& d) {
  EXPECT_EQ(d.shapes.size(), 1u);
  EXPECT_EQ(d.shapes.at(0).stories.size(), 1u);
  return d.shapes.at(0).stories.at(0);
}

// The empty paragraph shows no number and does not use one up, so "two" gets 2. The paragraph
// without a bullet ends the sequence and "three" starts again at 1. The next one counts on to 2
// even though its scheme differs, but its marker text stays unset because that scheme has no
// formatter.
TEST(ParagraphWalk, NumbersCountAcrossEmptyParagraphsAndRestartAfterOtherParagraphs) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("one"), kNum) + para("", kNum) + para(r("two"), kNum) + para(r("plain"), kNoBullet) +
                                 para(r("three"), kNum) +
                                 para(r("odd"), "<a:pPr><a:buAutoNum type=\"hebrew2Minus\"/></a:pPr>") +
                                 para(r("dot"), "<a:pPr><a:buFont typeface=\"Wingdings\"/><a:buChar char=\"&#167;\"/></a:pPr>"))))
      << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  const auto& paragraphs = only_story(d).paragraphs;
  ASSERT_EQ(paragraphs.size(), 7u);
  struct Expect {
    std::optional<uint32_t> value;
    std::optional<std::string> marker;
  };
  // These are the first six paragraphs; an empty entry means the paragraph has no list. The
  // seventh has a character bullet instead of a number and is checked on its own below.
  const Expect expected[] = {{1, "1."}, {}, {2, "2."}, {}, {1, "1."}, {2, std::nullopt}};
  for (size_t i = 0; i < 6; ++i) {
    const auto& list = paragraphs[i].list;
    ASSERT_EQ(list.has_value(), expected[i].value.has_value()) << i;
    if (!list) continue;
    const auto& number = std::get<NumberMarker>(list->value);
    EXPECT_EQ(number.value, *expected[i].value) << i;
    EXPECT_EQ(number.marker, expected[i].marker) << i;
    EXPECT_EQ(number.startAt, 1u);
  }
  EXPECT_EQ(std::get<NumberMarker>(paragraphs[5].list->value).scheme, "hebrew2Minus");
  EXPECT_EQ(paragraphs[6].list, (ExportList{BulletMarker{"\xC2\xA7", "Wingdings"}}));
  EXPECT_EQ(paragraphs[1].id, only_story(d).id + ".p1");
  EXPECT_EQ(d.messages(),
            std::vector<std::string>{"The numbering scheme hebrew2Minus cannot be formatted; the list marker is left unresolved."});
  EXPECT_EQ(d.state.diagnostics[0].anchor, paragraphs[5].anchor);
}

TEST(ParagraphWalk, AStoredBulletThatDoesNotReadReadsAsNone) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("one"), kNum)))) << d.error;
  {
    // The braces end the transaction before the walk reads the document.
    auto txn = d.deck->doc->transact(deck::local_origin_bytes(d.deck->client_id));
    ASSERT_TRUE(txn);
    auto text = deck::deck_story_text(*d.deck->doc, "story:" + d.shape_id(0) + ":0");
    ASSERT_TRUE(text);
    const crdt::Branch* mark = nullptr;
    // Returning false stops the walk, so mark ends up as the first nested map of the story, the
    // one that holds the properties of its only paragraph.
    deck::story_walk(*text, [&](const deck::StoryPiece& piece) {
      if (piece.kind == deck::StoryPiece::Kind::NestedMap) mark = piece.map;
      return mark == nullptr;
    });
    ASSERT_NE(mark, nullptr);
    // The text is deliberately not valid JSON. The cast is needed because story pieces hand out
    // their maps as const.
    ASSERT_TRUE(crdt::map_set(*txn, const_cast<crdt::Branch*>(mark), "bulletJson",
                              crdt::Input::value(crdt::Any::string("{bad"))));
  }
  ASSERT_TRUE(d.walk()) << d.error;
  // A bullet text that does not read is no bullet the file can hold: the paragraph reads, as its
  // save writes it, without one of its own, and the number still comes from the source
  // paragraph's own properties.
  const auto& p = only_story(d).paragraphs.at(0);
  EXPECT_EQ(p.bulletJson, std::nullopt);
  ASSERT_TRUE(p.list);
  EXPECT_EQ(std::get<NumberMarker>(p.list->value).marker, "1.");
  EXPECT_TRUE(d.messages().empty());
}

TEST(ParagraphWalk, SplitsRunsAtMarksBreaksAndFields) {
  WalkDeck d;
  const std::string runs = r("Hello ", " b=\"1\"") + r("world", " u=\"sng\"") + "<a:br><a:rPr lang=\"en-US\"/></a:br>" +
                           "<a:fld id=\"{5C5F9E41-0000-4000-8000-000000000001}\" type=\"slidenum\"><a:rPr lang=\"en-US\"/>"
                           "<a:t>7</a:t></a:fld>" +
                           r("x2", " baseline=\"30000\"") +
                           "<a:fld id=\"{5C5F9E41-0000-4000-8000-000000000002}\" type=\"datetime1\"><a:rPr lang=\"en-US\"/></a:fld>";
  // The second paragraph holds one more field, so that the single notice expected below stands for
  // fields in different paragraphs.
  ASSERT_TRUE(d.open(sp(2, para(runs) + para(r("again") +
                                             "<a:fld id=\"{5C5F9E41-0000-4000-8000-000000000003}\" type=\"slidenum\">"
                                             "<a:t>8</a:t></a:fld>"))))
      << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  const auto& p = only_story(d).paragraphs.at(0);
  // The prefixes tell the run kinds apart: t for text, f for a field and b for a line break. The
  // last field has no cached text and still yields a run, with the empty range 15..15.
  EXPECT_EQ(run_texts(p), (std::vector<std::string>{"t:Hello ", "t:world", "b", "f:7", "t:x2", "f:"}));
  EXPECT_EQ(p.runs[0].marks, (std::vector<ExportMark>{ExportMark::of(MarkKind::Bold)}));
  EXPECT_EQ(p.runs[1].marks, (std::vector<ExportMark>{ExportMark::underline("sng")}));
  // The break has an empty list of marks, not a missing one; a missing list is kept for exports
  // without formatting.
  EXPECT_EQ(p.runs[2].marks, std::vector<ExportMark>{});
  EXPECT_EQ(p.runs[4].marks, (std::vector<ExportMark>{ExportMark::of(MarkKind::Superscript)}));
  EXPECT_EQ(std::get<FieldRun>(p.runs[3].kind.value).fieldType, "slidenum");
  EXPECT_EQ(std::get<FieldRun>(p.runs[5].kind.value).fieldType, "datetime1");
  // Anchors cover each run's text: "Hello world" 0..11, the break 11..12, "7" 12..13, "x2" 13..15.
  EXPECT_EQ(range_of(p.runs[2].anchor).start, 11u);
  EXPECT_EQ(range_of(p.runs[3].anchor).start, 12u);
  EXPECT_EQ(range_of(p.runs[5].anchor).start, 15u);
  EXPECT_EQ(range_of(p.runs[5].anchor).end, 15u);
  // One field notice for the whole export, anchored at the first field.
  ASSERT_EQ(d.messages(), std::vector<std::string>{"Fields are exported with their cached results and never evaluated."});
  EXPECT_EQ(range_of(*d.state.diagnostics[0].anchor).start, 12u);

  // Without formatting no run carries marks, the break included.
  ASSERT_TRUE(d.walk(ExportSettings{.includeFormatting = false})) << d.error;
  for (const auto& run : only_story(d).paragraphs.at(0).runs) EXPECT_FALSE(run.marks.has_value());
}

// The text "p " covers 0..2 and the field 2..4, so formatting 3..4 cuts between the digits 1 and
// 2. The walk must join the two pieces again, since they are one field.
TEST(ParagraphWalk, FieldTextSplitByFormattingStaysOneFieldRun) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("p ") + "<a:fld id=\"{5C5F9E41-0000-4000-8000-000000000001}\" type=\"slidenum\">"
                                          "<a:t>12</a:t></a:fld>"))))
      << d.error;
  // The deck's own format refuses to take part of a field; a peer's update can still split one.
  const std::string story_id = "story:" + d.shape_id(0) + ":0";
  deck::TextStylePatch bold;
  bold.bold = true;
  EXPECT_EQ(deck::deck_format_text(*d.deck, deck::EditOrigin::Local, story_id, 3, 4, bold).error().kind,
            deck::EditError::Kind::FieldText);
  {
    auto txn = d.deck->doc->transact(deck::kOriginSystem);
    ASSERT_TRUE(txn);
    auto story = deck::deck_story_text(*d.deck->doc, story_id);
    ASSERT_TRUE(story);
    crdt::TextAttributes attrs;
    attrs.emplace_back("bold", crdt::Any::boolean(true));
    // Here 3 and 1 are a start and a length, while deck_format_text above takes a start and an
    // end; both mean the range 3..4.
    ASSERT_TRUE(crdt::text_format(*txn, *story, 3, 1, attrs));
  }
  ASSERT_TRUE(d.walk()) << d.error;
  const auto& p = only_story(d).paragraphs.at(0);
  EXPECT_EQ(run_texts(p), (std::vector<std::string>{"t:p ", "f:12"}));
  EXPECT_EQ(range_of(p.runs[1].anchor).end, 4u);
}

// The source text is "AAA mid BBB!": the links cover 0..3 and 8..11, and the inline element sits
// at 11. A link whose range lies wholly before or after the edit is kept, moved if necessary; one
// that the edit touches is dropped with a warning while its text stays.
TEST(ParagraphWalk, LinksAreKeptMovedOrDroppedAfterTextEdits) {
  // The first target closes its attribute early and adds TargetMode to it, because the value is
  // placed in the relationship XML as it stands.
  const std::vector<Rel> rels = {{"rId5", "hyperlink", "https://example.com/a\" TargetMode=\"External"},
                                 {"rId6", "slide", "slide2.xml"}};
  const std::string text = para(r("AAA", "", link("rId5")) + r(" mid ") + r("BBB", "", link("rId6")) + kMath + r("!"));
  struct Case {
    const char* name;
    uint32_t at;      // where text is inserted (nothing when del_end > 0)
    uint32_t del_end;  // deletes [at, del_end) instead
    std::vector<std::string> runs;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"unedited", 0, 0, {"t:AAA", "t: mid ", "t:BBB", "u:a14:m", "t:!"}, {}},
      {"edit between the links", 5, 0, {"t:AAA", "t: mXXid ", "t:BBB", "u:a14:m", "t:!"}, {}},
      {"edit inside the first link", 1, 4, {"t:Amid ", "t:BBB", "u:a14:m", "t:!"},
       {"Links in this paragraph could not be located after edits; their text is exported without them."}},
      {"edit after the inline element", 12, 0, {"t:AAA", "t: mid ", "t:BBB", "u:a14:m", "t:!XX"}, {}},
      {"edit over the inline element", 10, 12, {"t:AAA", "t: mid BB", "u:a14:m"},
       {"Links in this paragraph could not be located after edits; their text is exported without them."}},
  };
  for (const Case& c : cases) {
    WalkDeck d;
    ASSERT_TRUE(d.open(sp(2, text), rels)) << d.error;
    const std::string story = "story:" + d.shape_id(0) + ":0";
    if (c.del_end > 0) {
      ASSERT_TRUE(deck::deck_delete_text(*d.deck, deck::EditOrigin::Local, story, c.at, c.del_end)) << c.name;
    } else if (std::string(c.name) != "unedited") {
      ASSERT_TRUE(deck::deck_insert_text(*d.deck, deck::EditOrigin::Local, story, c.at, "XX", {})) << c.name;
    }
    ASSERT_TRUE(d.walk()) << d.error;
    const auto& p = only_story(d).paragraphs.at(0);
    EXPECT_EQ(run_texts(p), c.runs) << c.name;
    std::vector<std::string> warnings;
    for (const auto& diag : d.state.diagnostics) {
      // The inline element raises a notice of its own in each case, so only the warnings about
      // lost links are collected.
      if (diag.code == DiagnosticCode::ProvenanceUnavailable) warnings.push_back(diag.message);
    }
    EXPECT_EQ(warnings, c.warnings) << c.name;
    for (const auto& run : p.runs) {
      const auto* t = std::get_if<TextRun>(&run.kind.value);
      if (t == nullptr) continue;
      if (t->text.starts_with("AAA")) {
        EXPECT_EQ(run.link, (ExportLink{"https://example.com/a", true})) << c.name;
      }
      // After the deletion at 10..12 the text is "BB" within a longer run, so this check does not
      // apply and the one below expects no link.
      if (t->text == "BBB") {
        ASSERT_TRUE(run.link) << c.name;
        EXPECT_FALSE(run.link->external);
        EXPECT_TRUE(run.link->href.ends_with("slides/slide2.xml")) << run.link->href;
      }
      if (!t->text.starts_with("AAA") && t->text != "BBB") {
        EXPECT_FALSE(run.link) << c.name << " " << t->text;
      }
    }
  }
}

TEST(ParagraphWalk, InlineElementsAndUnresolvedLinksAreReported) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("ab") + kMath + r("cd", "", link("rId99")))))) << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  const auto& p = only_story(d).paragraphs.at(0);
  EXPECT_EQ(run_texts(p), (std::vector<std::string>{"t:ab", "u:a14:m", "t:cd"}));
  EXPECT_EQ(range_of(p.runs[1].anchor).start, 2u);
  EXPECT_EQ(range_of(p.runs[1].anchor).end, 2u);
  EXPECT_EQ(p.runs[1].marks, std::vector<ExportMark>{});
  EXPECT_FALSE(p.runs[2].link);
  // The link's notice comes first although the element stands before it in the text: links are
  // resolved before the inline elements are reported.
  EXPECT_EQ(d.messages(), (std::vector<std::string>{
                              "A hyperlink's relationship could not be resolved; its text is exported without it.",
                              "a14:m in this paragraph is not represented in the export."}));
}

TEST(ParagraphWalk, OnlyParagraphsWithASourceIdFindTheirSourceContent) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("one ") + kMath + r("two", "", link("rId99")))))) << d.error;
  // A paragraph break at 4 ends "one " with a new mark, whose id the source does not know; the
  // rest keeps the source paragraph's mark and finds its inline element and link again.
  ASSERT_TRUE(deck::deck_insert_paragraph_break(*d.deck, deck::EditOrigin::Local, "story:" + d.shape_id(0) + ":0", 4));
  ASSERT_TRUE(d.walk()) << d.error;
  const auto& paragraphs = only_story(d).paragraphs;
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(run_texts(paragraphs[0]), (std::vector<std::string>{"t:one "}));
  EXPECT_EQ(run_texts(paragraphs[1]), (std::vector<std::string>{"u:a14:m", "t:two"}));
  // The first paragraph covers 0..4 and the new break takes position 4, so the second paragraph
  // and its element start at 5.
  EXPECT_EQ(range_of(paragraphs[1].runs[0].anchor).start, 5u);
  EXPECT_EQ(d.messages(), (std::vector<std::string>{
                              "A hyperlink's relationship could not be resolved; its text is exported without it.",
                              "a14:m in this paragraph is not represented in the export."}));
}

// The covers span 0..2, 2..4 and 4..6, and the links 1..2 and 2..3. Cutting at each change gives
// a, b with the first link, c with the second, d and the italic ef. The cut between b and c
// remains only because their links differ, as their marks are equal.
TEST(ParagraphWalk, RunSplitJoinsEqualNeighboursAndSeparatesLinks) {
  ParagraphPieces p;
  p.start = 0;
  p.end = 6;
  p.runs = {RunCover{2, {}}, RunCover{2, {}}, RunCover{2, {ExportMark::of(MarkKind::Italic)}}};
  p.links = {LinkSpan{1, 2, ExportLink{"a", true}}, LinkSpan{2, 3, ExportLink{"b", true}}};
  const std::u16string text = u"abcdef";
  auto runs = paragraph_runs_split(p, text, true, "s", "h", "t");
  std::vector<std::string> texts;
  for (const auto& run : runs) texts.push_back(std::get<TextRun>(run.kind.value).text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d", "ef"}));
  EXPECT_EQ(runs[1].link->href, "a");
  EXPECT_EQ(runs[2].link->href, "b");
  EXPECT_FALSE(runs[3].link);
}

TEST(ParagraphWalk, TextMapPlacesRangesAroundTheEdit) {
  // "abcXYZdef" became "abcQdef": prefix 3, suffix 3.
  const ParagraphTextMap map("abcXYZdef", "abcQdef");
  EXPECT_EQ(map.map(0, 3), std::make_pair(size_t{0}, size_t{3}));
  EXPECT_EQ(map.map(6, 9), std::make_pair(size_t{4}, size_t{7}));
  EXPECT_EQ(map.map(2, 4), std::nullopt);
  EXPECT_EQ(map.map(4, 4), std::nullopt);
  EXPECT_EQ(json_string_content_length("a\"\n\x01\xC3\xA9"), 1u + 2 + 2 + 6 + 2);
}

TEST(ParagraphWalk, BudgetStopsBeforeAParagraphThatCannotFit) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("first")) + para(r(std::string(200, 'x')))))) << d.error;
  ASSERT_TRUE(d.prepare()) << d.error;
  // Room for the shape, its story and the first paragraph, not for the second one's text.
  ASSERT_TRUE(d.walk()) << d.error;
  uint64_t full = d.state.bytesUsed;
  ASSERT_TRUE(d.prepare());
  // The second paragraph costs at least its 200 characters, so taking 150 off the full size leaves
  // too little for it but enough for everything before it.
  d.state.byteLimit = full - 150;
  // The walk is called directly on the prepared state, after its limit has been set. Running out
  // of budget is not an error: the call succeeds and the truncated flag reports the cut.
  ASSERT_TRUE(structured_walk_shapes(d.state, d.shapes, d.header.shapeIds, 0, d.source, d.scope));
  EXPECT_TRUE(d.state.truncated);
  ASSERT_EQ(d.shapes.size(), 1u);
  EXPECT_EQ(d.shapes[0].stories.at(0).paragraphs.size(), 1u);
  EXPECT_LE(d.state.bytesUsed, d.state.byteLimit);
}

}  // namespace
}  // namespace qp::exporting
