#include "base/utf.h"
#include "deck/store/story.h"

#include <gtest/gtest.h>

#include <functional>

#include "crdt/list_marker.h"
#include "crdt/text.h"
#include "deck_fixture.h"
#include "model/json/bullet_json.h"

namespace qp::deck {
namespace {

using crdt::Any;
using test::error_of;

struct StoryFixture : ::testing::Test {
  std::shared_ptr<crdt::Doc> doc = test::new_doc();
  crdt::Branch* stories = nullptr;
  void SetUp() override { stories = doc->get_or_create_root(kRootStories, crdt::TypeRef::Map).value(); }
  crdt::Branch* text(const std::string& id) { return deck_map_type_text(id); }
  crdt::Branch* deck_map_type_text(const std::string& id) { return deck_story_text(*doc, id).value(); }
  crdt::Branch* write(const std::string& id, const std::vector<model::TextParagraph>& paras,
                      const model::Theme* theme = nullptr) {
    auto txn = doc->transact();
    EXPECT_TRUE(story_write_text_body(*txn, stories, id, paras, theme));
    txn->commit();
    return text(id);
  }
  // ab | cd | as in the edge cases: "ab", a mark, "cd", a mark.
  crdt::Branch* abcd() { return write("s", test::body({{test::run("ab")}, {test::run("cd")}}).paragraphs); }
};

TEST_F(StoryFixture, WrittenBodyReadsBackAsPredicted) {
  model::TextBody b = test::body({{test::run("ab", true), test::run("c", true), test::run("d")},
                                  {},
                                  {test::run("x"), test::run(""), test::run("\n"), test::run("y\xF0\x9F\x98\x80")}});
  b.paragraphs[0].properties.alignment = "ctr";
  b.paragraphs[0].properties.level = 2;
  b.paragraphs[0].properties.bullet = model::Bullet{model::Bullet::Character{"*"}};
  model::ColorValue theme_color;
  theme_color.themeColor = "accent1";
  b.paragraphs[2].runs[0].properties.color = theme_color;
  auto* t = write("st", b.paragraphs);
  auto read = story_read_snapshot(t, "st");
  ASSERT_TRUE(read) << read.error().message();
  auto predicted = story_snapshot_from_text_body("st", b.paragraphs, nullptr);
  ASSERT_TRUE(predicted);
  EXPECT_EQ(*read, *predicted);
  const StorySnapshot& s = *read;
  EXPECT_EQ(s.length, 12u);  // abcd, mark, mark, x LF y and a surrogate pair, mark
  ASSERT_EQ(s.paragraphs.size(), 3u);
  EXPECT_EQ(s.paragraphs[0].id, "para:st:0");
  EXPECT_EQ(s.paragraphs[0].level, 2u);
  EXPECT_EQ(s.paragraphs[0].alignment, "ctr");
  EXPECT_EQ(s.paragraphs[0].bulletJson, R"({"type":"character","value":"*"})");
  ASSERT_EQ(s.paragraphs[0].runs.size(), 2u) << "equal adjacent runs merge";
  EXPECT_EQ(s.paragraphs[0].runs[0].text, "abc");
  EXPECT_TRUE(s.paragraphs[1].runs.empty());
  ASSERT_EQ(s.paragraphs[2].runs.size(), 2u);
  EXPECT_EQ(s.paragraphs[2].runs[0].style.color, "#4472C4") << "theme colour resolved against the built-in scheme";
  EXPECT_EQ(s.paragraphs[2].runs[1].text, "\ny\xF0\x9F\x98\x80");
}

TEST_F(StoryFixture, LongStoriesReadWithWhereEachParagraphStarts) {
  // Both reads of a long story (the document's, the one opening predicts) keep each paragraph's
  // start and number; a short one is measured by the change that needs them.
  for (const size_t count : {kScannedParagraphs, kScannedParagraphs + 1, size_t{300}}) {
    std::vector<std::vector<model::TextRun>> paragraphs(count);
    std::vector<uint64_t> starts;
    uint64_t at = 0;
    for (size_t p = 0; p < count; ++p) {
      starts.push_back(at);
      // Runs of one and of two units a character, and an empty paragraph now and then.
      if (p % 5 != 3) paragraphs[p] = {test::run(std::string(p % 7, 'a'), true), test::run("\xF0\x9F\x98\x80\xC3\xA9")};
      at += p % 5 != 3 ? p % 7 + 3 + 1 : 1;
    }
    starts.push_back(at);
    const model::TextBody b = test::body(paragraphs);
    const std::string id = "long" + std::to_string(count);
    auto read = story_read_snapshot(write(id, b.paragraphs), id);
    ASSERT_TRUE(read) << read.error().message();
    auto predicted = story_snapshot_from_text_body(id, b.paragraphs, nullptr);
    ASSERT_TRUE(predicted);
    for (const StorySnapshot* s : {&*read, &*predicted}) {
      ASSERT_EQ(s->length, at);
      if (count <= kScannedParagraphs) {
        EXPECT_FALSE(s->paragraphStarts);
        EXPECT_FALSE(s->paragraphNumbers);
        continue;
      }
      ASSERT_TRUE(s->paragraphStarts);
      EXPECT_EQ(s->paragraphStarts->values(), starts);
      ASSERT_TRUE(s->paragraphNumbers);
      for (size_t p = 0; p < count; ++p) EXPECT_EQ(s->paragraphNumbers->find(s->paragraphs[p].id), p);
    }
  }
}

TEST_F(StoryFixture, EmptyBodyIsOneMark) {
  auto* t = write("e", {});
  auto s = story_read_snapshot(t, "e").value();
  EXPECT_EQ(s.length, 1u);
  ASSERT_EQ(s.paragraphs.size(), 1u);
  EXPECT_EQ(s.paragraphs[0].id, "para:e:0");
  EXPECT_EQ(s, story_snapshot_from_text_body("e", {}, nullptr).value());
}

TEST_F(StoryFixture, MarkChecks) {
  auto* t = abcd();
  EXPECT_EQ(*story_final_mark_offset(t), 5u);
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::text_insert(*txn, t, 6, "z"));
  }
  // Characters after the last mark read as a last paragraph with a mark the document lacks.
  auto tail = story_read_snapshot(t, "s").value();
  EXPECT_EQ(tail.length, 8u);
  ASSERT_EQ(tail.paragraphs.size(), 3u);
  EXPECT_EQ(tail.paragraphs[1].runs[0].text, "cd");
  EXPECT_EQ(tail.paragraphs[2].id, "para:s:2");
  ASSERT_EQ(tail.paragraphs[2].runs.size(), 1u);
  EXPECT_EQ(tail.paragraphs[2].runs[0].text, "z");
  EXPECT_EQ(error_of(story_final_mark_offset(t)), "invalid deck state: story requested has no final pilcrow");
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::text_delete(*txn, t, 6, 1));
    auto* m = crdt::text_insert_embed(*txn, t, 0, crdt::Input::shared(crdt::TypeRef::Map)).value();
    test::set(*txn, m, "_kind", Any::string("Pilcrow"));
    test::set(*txn, m, "paraId", Any::string("para:peer"));
  }
  // A map of another kind is a mark all the same, as the save writes it.
  auto kinds = story_read_snapshot(t, "s").value();
  EXPECT_EQ(kinds.length, 7u);
  ASSERT_EQ(kinds.paragraphs.size(), 3u);
  EXPECT_EQ(kinds.paragraphs[0].id, "para:peer");
  EXPECT_TRUE(kinds.paragraphs[0].runs.empty());
  EXPECT_EQ(*story_final_mark_offset(t), 6u);

  crdt::Branch* empty;
  {
    auto txn = doc->transact();
    empty = crdt::map_set(*txn, stories, "empty", crdt::Input::shared(crdt::TypeRef::Text)).value();
  }
  // An empty story reads as one empty paragraph, as a story that is gone does.
  EXPECT_EQ(story_read_snapshot(empty, "empty").value(), story_empty_snapshot("empty"));
  EXPECT_EQ(story_empty_snapshot("empty").length, 1u);
  EXPECT_FALSE(story_final_mark_offset(empty));
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::text_insert(*txn, empty, 0, "chars only"));
  }
  auto chars = story_read_snapshot(empty, "empty").value();
  EXPECT_EQ(chars.length, 11u);
  ASSERT_EQ(chars.paragraphs.size(), 1u);
  EXPECT_EQ(chars.paragraphs[0].runs[0].text, "chars only");
  EXPECT_EQ(error_of(deck_story_text(*doc, "nope")), "story \"nope\" was not found");
}

TEST_F(StoryFixture, RangeText) {
  auto* t = abcd();
  EXPECT_EQ(story_range_text(t, 1, 4), "bc");
  EXPECT_EQ(story_range_text(t, 0, 6), "abcd");
  EXPECT_EQ(story_range_text(t, 2, 3), "");
  auto* astral = write("a", test::body({{test::run("x\xF0\x9F\x98\x80y")}}).paragraphs);
  EXPECT_EQ(story_range_text(astral, 2, 4), "\xEF\xBF\xBDy") << "a cut surrogate half is U+FFFD";
  EXPECT_EQ(story_read_snapshot(astral, "a")->length, 5u);
}

TEST_F(StoryFixture, InsertedTextInheritsNothing) {
  auto* t = write("b", test::body({{test::run("bold", true)}}).paragraphs);
  {
    auto txn = doc->transact();
    TextStyle italic;
    italic.italic = true;
    ASSERT_TRUE(story_insert_styled_text(*txn, t, 2, "i", italic));
  }
  auto s = story_read_snapshot(t, "b").value();
  ASSERT_EQ(s.paragraphs[0].runs.size(), 3u);
  EXPECT_EQ(s.paragraphs[0].runs[1].text, "i");
  EXPECT_EQ(s.paragraphs[0].runs[1].style.bold, std::nullopt);
  EXPECT_EQ(s.paragraphs[0].runs[1].style.italic, true);
  EXPECT_EQ(s.paragraphs[0].runs[2].style.bold, true);
}

// The quick test for a style without members agrees with comparing against the empty style,
// member by member: a style with any one member set (false, zero and empty included) is set.
TEST(StoryStyles, UnsetStyleIsTheEmptyStyle) {
  const std::vector<std::function<void(TextStyle&)>> members = {
      [](TextStyle& s) { s.bold = false; },          [](TextStyle& s) { s.italic = false; },
      [](TextStyle& s) { s.fontSizePt = 0.0; },      [](TextStyle& s) { s.color = ""; },
      [](TextStyle& s) { s.fontFamily = ""; },       [](TextStyle& s) { s.underline = ""; },
      [](TextStyle& s) { s.spacingPt = 0.0; },       [](TextStyle& s) { s.baselinePct = 0.0; },
      [](TextStyle& s) { s.caps = model::TextCaps{}; }};
  EXPECT_TRUE(text_style_unset(TextStyle{}));
  for (size_t i = 0; i < members.size(); ++i) {
    TextStyle style;
    members[i](style);
    EXPECT_FALSE(style == TextStyle{}) << i;
    EXPECT_FALSE(text_style_unset(style)) << i;
  }
}

TEST_F(StoryFixture, ReadsMembersOfEveryKindByTheRules) {
  crdt::Branch* t;
  {
    auto txn = doc->transact();
    t = crdt::map_set(*txn, stories, "k", crdt::Input::shared(crdt::TypeRef::Text)).value();
    crdt::TextAttributes attrs = {{"bold", Any::number(1)}, {"caps", Any::string("ALL")},
                                  {"fontSize", Any::integer(12)}, {"spacing", Any::float64(NAN)},
                                  {"baseline", Any::bigint(3)}, {"unknown", Any::string("x")}};
    ASSERT_TRUE(crdt::text_insert(*txn, t, 0, "r", &attrs));
    for (Any level : {Any::float64(2.7), Any::number(-1), Any::number(5e9), Any::string("2")}) {
      auto* m = crdt::text_insert_embed(*txn, t, crdt::text_length(t), crdt::Input::shared(crdt::TypeRef::Map)).value();
      test::set(*txn, m, "_kind", Any::string("pilcrow"));
      test::set(*txn, m, "level", level);
    }
  }
  auto s = story_read_snapshot(t, "k").value();
  ASSERT_EQ(s.paragraphs.size(), 4u);
  const TextStyle& style = s.paragraphs[0].runs[0].style;
  EXPECT_EQ(style.bold, std::nullopt);
  EXPECT_EQ(style.caps, std::nullopt);
  EXPECT_EQ(style.fontSizePt, 12.0);
  EXPECT_EQ(style.spacingPt, std::nullopt);
  EXPECT_EQ(style.baselinePct, 3.0);
  EXPECT_EQ(s.paragraphs[0].id, "para:k:0") << "a mark without paraId reads under the id of its place";
  EXPECT_EQ(s.paragraphs[0].level, 2u);
  EXPECT_EQ(s.paragraphs[1].level, 0u);
  EXPECT_EQ(s.paragraphs[2].level, 4294967295u);
  EXPECT_EQ(s.paragraphs[3].level, 0u);
}

TEST_F(StoryFixture, RunsReadAsTheSaveWritesThem) {
  struct Case {
    crdt::TextAttributes attrs;
    std::function<void(const TextStyle&)> check;
  } cases[] = {
      {{{"color", Any::string("#ab12cd")}}, [](const TextStyle& s) { EXPECT_EQ(s.color, "#AB12CD"); }},
      {{{"color", Any::string("00ff00")}}, [](const TextStyle& s) { EXPECT_EQ(s.color, "#00FF00"); }},
      {{{"color", Any::string("red")}}, [](const TextStyle& s) { EXPECT_EQ(s.color, std::nullopt); }},
      {{{"color", Any::string("#12345")}}, [](const TextStyle& s) { EXPECT_EQ(s.color, std::nullopt); }},
      {{{"spacing", Any::number(4001)}}, [](const TextStyle& s) { EXPECT_EQ(s.spacingPt, 4000.0); }},
      {{{"spacing", Any::number(-1e300)}}, [](const TextStyle& s) { EXPECT_EQ(s.spacingPt, -4000.0); }},
      {{{"spacing", Any::number(1.234)}}, [](const TextStyle& s) { EXPECT_EQ(s.spacingPt, 1.23); }},
      {{{"baseline", Any::number(1e12)}}, [](const TextStyle& s) { EXPECT_EQ(s.baselinePct, 2147483.647); }},
      {{{"baseline", Any::number(-1e12)}}, [](const TextStyle& s) { EXPECT_EQ(s.baselinePct, -2147483.648); }},
      {{{"fontSize", Any::number(10.126)}}, [](const TextStyle& s) { EXPECT_EQ(s.fontSizePt, 10.13); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "r" + std::to_string(n++);
    crdt::Branch* t;
    {
      auto txn = doc->transact();
      t = crdt::map_set(*txn, stories, id, crdt::Input::shared(crdt::TypeRef::Text)).value();
      ASSERT_TRUE(crdt::text_insert(*txn, t, 0, "r", &c.attrs));
      auto* m = crdt::text_insert_embed(*txn, t, 1, crdt::Input::shared(crdt::TypeRef::Map)).value();
      test::set(*txn, m, "_kind", Any::string("pilcrow"));
    }
    SCOPED_TRACE(id);
    c.check(story_read_snapshot(t, id).value().paragraphs[0].runs[0].style);
  }
}

TEST_F(StoryFixture, CharactersTheFileCannotHoldReadAsTheReplacementTheSaveWrites) {
  auto* t = write("c", test::body({{test::run("a\x01" "b\tc\xEF\xBF\xBE" "d\x1F")}}).paragraphs);
  auto s = story_read_snapshot(t, "c").value();
  EXPECT_EQ(s.paragraphs[0].runs[0].text, "a\xEF\xBF\xBD" "b\tc\xEF\xBF\xBD" "d\xEF\xBF\xBD");
  EXPECT_EQ(s.length, 9u) << "one unit for one: offsets stay";
  EXPECT_EQ(story_range_text(t, 0, 3), "a\xEF\xBF\xBD" "b");
  std::string plain = "no change \r\n";
  story_text_as_saved(plain);
  EXPECT_EQ(plain, "no change \r\n");
}

TEST(StoryUnits, LongTextIsTestedBlockByBlock) {
  // Each character at several places of a long text: the first byte, inside a block of 16, the
  // last byte of a block of 32 (U+FFFE runs past it), and the tail past the last whole block.
  struct Case {
    char16_t unit;
    bool saves;
  };
  const Case cases[] = {{u'\t', true},   {u'\n', true},   {u'\r', true},   {0x1F, false},  {0x00, false},
                        {0x20, true},     {0xFFFD, true},   {0xFFFE, false},  {0xFFFF, false}, {0xFEFF, true},
                        {0x7F, true},     {0x0B, false},    {0xE9, true},     {0x4E2D, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(story_unit_saves_as_is(c.unit), c.saves) << static_cast<int>(c.unit);
    const std::string one = utf16_to_utf8(std::u16string(1, c.unit));
    for (size_t at : {size_t{0}, size_t{5}, size_t{31}, size_t{96}, size_t{100}}) {
      std::string text(101, 'x');
      text.replace(at, 1, one);
      EXPECT_EQ(story_text_saves_as_is(text), c.saves) << static_cast<int>(c.unit) << " at " << at;
    }
  }
  EXPECT_TRUE(story_text_saves_as_is(""));
}

// Whether an offset splits a surrogate pair, and whether the story's last unit is a mark, read
// the same whatever road finds the unit: a short text without markers is walked from its head, a
// longer one or one with markers asks the list's lookup. Each text holds deleted characters,
// formatting marks and pairs; the answers are told from the units themselves.
TEST_F(StoryFixture, UnitLookupsAgreeWithTheUnits) {
  struct Case {
    const char* name;
    int pieces;         // characters inserted one at a time, each its own item
    bool marked;        // a lookup gives the text markers before the checks
    bool ends_in_mark;  // the story's final mark stays its last unit
  };
  const Case cases[] = {{"short", 3, false, true},  {"short-open", 3, false, false}, {"long", 40, false, true},
                        {"long-open", 40, false, false}, {"short-marked", 3, true, true}, {"long-marked", 40, true, true}};
  for (const Case& c : cases) {
    auto* t = write(c.name, test::body({{test::run("ab")}}).paragraphs);
    {
      auto txn = doc->transact();
      // Pieces that do not join (pairs, characters typed away from the last), a deleted
      // character among them and a formatting mark.
      for (int i = 0; i < c.pieces; ++i) {
        ASSERT_TRUE(crdt::text_insert(*txn, t, 1, i % 3 == 0 ? "\xF0\x9F\x98\x80" : "x"));
      }
      ASSERT_TRUE(crdt::text_delete(*txn, t, 3, 1));
      ASSERT_TRUE(crdt::text_format(*txn, t, 1, 2, {{"bold", Any::boolean(true)}}));
      if (!c.ends_in_mark) {
        ASSERT_TRUE(crdt::text_insert(*txn, t, crdt::text_length(t), "z"));
      }
    }
    // As opened (no lookup has made markers yet), or after a lookup made them.
    t->markers.reset();
    if (c.marked) crdt::list_find(t, crdt::text_length(t) - 1);
    ASSERT_EQ(t->markers != nullptr, c.marked) << c.name;
    // The units of the story, its marks as U+FFFC.
    std::u16string all;
    for (const crdt::Item* n = t->start; n; n = n->right) {
      if (n->deleted || !n->countable) continue;
      if (const auto* chars = std::get_if<crdt::ContentString>(&n->content)) all += chars->text.units();
      else all += std::u16string(n->length, u'\uFFFC');
    }
    ASSERT_EQ(all.size(), crdt::text_length(t)) << c.name;
    for (size_t at = 0; at <= all.size(); ++at) {
      const bool splits = at > 0 && at < all.size() && all[at] >= 0xDC00 && all[at] <= 0xDFFF &&
                          all[at - 1] >= 0xD800 && all[at - 1] <= 0xDBFF;
      EXPECT_EQ(story_offset_splits_pair(t, at), splits) << c.name << " at " << at;
    }
    EXPECT_EQ(story_ends_with_mark(t), c.ends_in_mark) << c.name;
    EXPECT_EQ(story_ends_with_mark(t), all.back() == u'\uFFFC') << c.name;
  }
}

// The runs and paragraph ids of a story as the text's chunks (Yjs's delta) give them: the read
// walks the items in place and must come to the same.
std::vector<std::pair<std::string, std::vector<RunSnapshot>>> read_through_chunks(const crdt::Branch* text) {
  std::vector<std::pair<std::string, std::vector<RunSnapshot>>> out;
  std::vector<RunSnapshot> runs;
  for (const crdt::TextChunk& chunk : crdt::text_chunks(text)) {
    if (!chunk.is_embed) {
      TextStyle style = text_style_from_attributes(chunk.attributes);
      std::string chars = chunk.text;
      story_text_as_saved(chars);
      if (!runs.empty() && runs.back().style == style) {
        runs.back().text = RunText(std::string(runs.back().text.view()) + chars);
      } else {
        runs.push_back(RunSnapshot{RunText(std::move(chars)), std::move(style)});
      }
      continue;
    }
    std::vector<RunSnapshot> done = std::move(runs);
    runs.clear();
    if (chunk.embed.kind != crdt::Value::Kind::Type || chunk.embed.type->type != crdt::TypeRef::Map) continue;
    out.emplace_back(nested_map_get_string(chunk.embed.type, "paraId").value_or(""), std::move(done));
  }
  if (!runs.empty()) out.emplace_back("", std::move(runs));
  return out;
}

TEST_F(StoryFixture, FormattingMarksReadAsTheChunksGiveThem) {
  crdt::Branch* t;
  {
    auto txn = doc->transact();
    t = crdt::map_set(*txn, stories, "f", crdt::Input::shared(crdt::TypeRef::Text)).value();
    const crdt::TextAttributes bold = {{"bold", Any::boolean(true)}, {"fontSize", Any::number(12)}};
    ASSERT_TRUE(crdt::text_insert(*txn, t, 0, "abcdefgh", &bold));
    auto* m = crdt::text_insert_embed(*txn, t, 8, crdt::Input::shared(crdt::TypeRef::Map)).value();
    test::set(*txn, m, "paraId", Any::string("para:f:first"));
    ASSERT_TRUE(crdt::text_insert(*txn, t, 9, "ijkl"));
    // Formats set over, cleared (null) and set again: runs split where the style changes and
    // join where a change reads alike (a size on the same grid step).
    ASSERT_TRUE(crdt::text_format(*txn, t, 1, 3, {{"italic", Any::boolean(true)}, {"color", Any::string("ff0000")}}));
    ASSERT_TRUE(crdt::text_format(*txn, t, 2, 4, {{"bold", Any::null()}}));
    ASSERT_TRUE(crdt::text_format(*txn, t, 5, 2, {{"fontSize", Any::number(12.001)}}));
    ASSERT_TRUE(crdt::text_format(*txn, t, 9, 2, {{"caps", Any::string("small")}, {"underline", Any::string("sng")}}));
    ASSERT_TRUE(crdt::text_format(*txn, t, 10, 1, {{"caps", Any::null()}}));
    ASSERT_TRUE(crdt::text_delete(*txn, t, 3, 1));
    // An embed that is no mark ends the characters before it without a paragraph of their own.
    ASSERT_TRUE(crdt::text_insert_embed(*txn, t, 12, crdt::Input::value(Any::number(7))));
    ASSERT_TRUE(crdt::text_insert(*txn, t, 13, "mn"));
    ASSERT_TRUE(crdt::text_insert_embed(*txn, t, 15, crdt::Input::shared(crdt::TypeRef::Array)));
    ASSERT_TRUE(crdt::text_insert(*txn, t, 16, "op"));
    auto* last = crdt::text_insert_embed(*txn, t, 18, crdt::Input::shared(crdt::TypeRef::Map)).value();
    test::set(*txn, last, "paraId", Any::string("para:f:last"));
    ASSERT_TRUE(crdt::text_insert(*txn, t, 19, "tail"));
    txn->commit();
  }
  const auto expected = read_through_chunks(t);
  const StorySnapshot s = story_read_snapshot(t, "f").value();
  ASSERT_EQ(s.paragraphs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (!expected[i].first.empty()) {
      EXPECT_EQ(s.paragraphs[i].id, expected[i].first);
    }
    ASSERT_EQ(s.paragraphs[i].runs.size(), expected[i].second.size());
    for (size_t r = 0; r < expected[i].second.size(); ++r) EXPECT_EQ(s.paragraphs[i].runs[r], expected[i].second[r]);
  }
  // The case is not trivial: several runs and styles; "ijkl" and "mn" end at embeds that are no
  // marks; the characters after the last mark are a paragraph of their own.
  ASSERT_EQ(s.paragraphs.size(), 3u);
  EXPECT_GE(s.paragraphs[0].runs.size(), 4u);
  ASSERT_EQ(s.paragraphs[1].runs.size(), 1u);
  EXPECT_EQ(s.paragraphs[1].runs[0].text, "op");
  EXPECT_EQ(s.paragraphs[2].runs[0].text, "tail");
}

TEST_F(StoryFixture, SingleParagraphStory) {
  {
    auto txn = doc->transact();
    TextStyle style;
    style.fontSizePt = 18;
    ASSERT_TRUE(story_create_single_paragraph(*txn, stories, "n", "para:1:0", "hello", style));
  }
  auto s = story_read_snapshot(text("n"), "n").value();
  EXPECT_EQ(s.length, 6u);
  EXPECT_EQ(s.paragraphs[0].id, "para:1:0");
  EXPECT_EQ(s.paragraphs[0].runs[0].style.fontSizePt, 18.0);
}

}  // namespace
}  // namespace qp::deck
