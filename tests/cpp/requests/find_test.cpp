/*
 * Checks text search from request to answer: JSON is read into a FindRequest, find_text walks a
 * snapshot's slides, shapes and stories for matches, and find_result_text writes them out. Small
 * hand-built snapshots pin down order, limits, the byte budget and refusals. The last two tests
 * search a live deck, whose read cache keeps search texts between finds, and compare each answer
 * with a find over a snapshot taken at that moment. Their steps build on one another: the edits,
 * finds and undos decide what the cache holds at each check.
 */
#include "requests/find.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "deck/store/deck_snapshot.h"
#include "deck/peer_road_deck.h"
#include "deck/front/open.h"
#include "deck/front/text_edit.h"
#include "requests/batch.h"
#include "requests/snapshot_builders.h"
#include "requests/resolve.h"
#include "deck/store/source_shapes.h"
#include "json/json.h"
#include "requests/text_range_json.h"

namespace qp::requests {
namespace {

using deck::ShapeSnapshot;
using deck::StorySnapshot;

using fixtures::shape;
using fixtures::story;

// Offsets are UTF-16 units, with one unit between paragraphs. Story "t" therefore has "aaaa" at
// 0..4, the break at 4 and "ab Ab" from 5, which puts "Ab" at 8-10. In "tg" the line break inside
// the first paragraph is unit 1, and the paragraph breaks are units 3 and 5.
deck::DeckSnapshot fixture() {
  deck::DeckSnapshot snap;
  deck::SlideSnapshot s1;
  s1.id = "s1";
  s1.shapes.push_back(shape("p", {story("t", {"aaaa", "ab Ab"})}));
  // The group has no story of its own; its text lies in its children, so a scope naming "g" has to
  // reach down to them. The clef in "tg1" takes two units and moves the "a" after it to 2.
  s1.shapes.push_back(shape("g", {}, {shape("g.0", {story("tg", {"a\nb", "a", "b"})}),
                                      shape("g.1", {story("tg1", {"\xF0\x9D\x84\x9E" "a"})})}));
  snap.slides.push_back(std::move(s1));
  deck::SlideSnapshot s2;
  s2.id = "s2";
  s2.shapes.push_back(shape("o", {story("to", {"a"})}));
  snap.slides.push_back(std::move(s2));
  return snap;
}

// EXPECT with an empty request to fall back on, because googletest's ASSERT macros work only in
// functions that return void.
FindRequest read(std::string_view text) {
  auto r = find_request_read(text);
  EXPECT_TRUE(r.ok()) << text;
  return r ? *r : FindRequest{};
}

// The array form takes the members by position (text, within, limit) and may stop early. A null
// counts as absent, so it equals a request that leaves the member out.
TEST(FindRequestReader, ReadsObjectsAndArraysAndRefusesTheRest) {
  EXPECT_EQ(read(R"(["a"])"), read(R"({"text":"a"})"));
  EXPECT_EQ(read(R"({"text":"a","within":null,"limit":null})"), (FindRequest{"a", {}, {}}));
  EXPECT_EQ(read(R"(["a",["s","p"],5])"), (FindRequest{"a", FindScope{"s", "p", {}}, 5}));
  struct Case {
    const char* json;
    const char* message;
  };
  // Columns count from 1 and point at the last byte read when the error was found: in the second
  // case the unknown key "max" takes columns 13 to 17, so the error is at 17. A missing member is
  // noticed only at the closing brace.
  const std::vector<Case> refused = {
      {"[]", "invalid length 0, expected struct FindRequest with 3 elements at line 1 column 2"},
      {R"({"text":"a","max":3})", "unknown field `max`, expected one of `text`, `within`, `limit` at line 1 column 17"},
      {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 18"},
      {R"({"limit":1})", "missing field `text` at line 1 column 11"},
      {R"({"text":"a","within":{}})", "missing field `slideId` at line 1 column 23"},
      {R"({"text":"a","within":[]})", "invalid length 0, expected struct FindScope with 3 elements at line 1 column 23"},
      {R"({"text":"a","limit":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"text":7})", "invalid type: integer `7`, expected a string at line 1 column 9"},
  };
  for (const auto& c : refused) {
    auto r = find_request_read(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    // The error is a variant: a JsonError for a text that does not read as a request, an
    // EditReport for one over the byte limit. Callers have to handle both.
    ASSERT_TRUE(std::holds_alternative<json::JsonError>(r.error())) << c.json;
    EXPECT_EQ(std::get<json::JsonError>(r.error()).text(), c.message) << c.json;
  }
  // The compact form keeps the order text, within, limit and skips absent members, here the
  // scope's shapeId.
  EXPECT_EQ(find_request_compact(FindRequest{"a\"", FindScope{"s", {}, "t"}, 3}),
            R"({"text":"a\"","within":{"slideId":"s","storyId":"t"},"limit":3})");
}

TEST(FindRequestReader, RefusesTextsOverTheByteLimitUnread) {
  // Not even JSON: the size is checked first.
  auto r = find_request_read(std::string(kRequestJsonBytes + 1, ' '));
  ASSERT_FALSE(r.ok());
  const auto& report = std::get<EditReport>(r.error());
  EXPECT_EQ(report.code, EditCode::LimitExceeded);
  EXPECT_EQ(report.message, "a request holds at most 16777216 bytes of JSON");
  EXPECT_FALSE(report.target);
  // A text of exactly the limit is read.
  std::string fits = R"({"text":"a"})";
  // Trailing spaces are valid JSON whitespace, so they bring the text to exactly the limit without
  // changing the request.
  fits.resize(kRequestJsonBytes, ' ');
  EXPECT_TRUE(find_request_read(fits).ok());
}

std::vector<std::string> ranges(const FindResult& r) {
  std::vector<std::string> out;
  for (const auto& m : r.matches) {
    out.push_back(m.range.storyId + "@" + std::to_string(m.range.start) + "-" + std::to_string(m.range.end));
  }
  return out;
}

// Matches come in slide, shape and story order, a group's children in the group's place.
// Occurrences may overlap: "aa" in "aaaa" is found at 0, 1 and 2. The flag says that a further
// match was left out, not that the limit was reached, so a limit of 0 truncates "a" but not "zz",
// which occurs nowhere.
TEST(FindText, MatchesInScopeOrder) {
  const auto snap = fixture();
  struct Case {
    FindRequest request;
    std::vector<std::string> want;
    bool truncated = false;
  };
  const FindScope slide1{"s1", {}, {}};
  const std::vector<Case> cases = {
      {{"aa", FindScope{"s1", "p", "t"}, {}}, {"t@0-2", "t@1-3", "t@2-4"}},
      {{"Ab", {}, {}}, {"t@8-10"}},
      {{"a\nb", {}, {}}, {"tg@0-3"}},  // across a line break only, never across paragraphs
      {{"b\na", {}, {}}, {}},
      {{"\xF0\x9D\x84\x9E", {}, {}}, {"tg1@0-2"}},
      {{"a", FindScope{"s1", "g", {}}, {}}, {"tg@0-1", "tg@4-5", "tg1@2-3"}},  // a group scope
      {{"a", slide1, {}}, {"t@0-1", "t@1-2", "t@2-3", "t@3-4", "t@5-6", "tg@0-1", "tg@4-5", "tg1@2-3"}},
      {{"a", {}, {}}, {"t@0-1", "t@1-2", "t@2-3", "t@3-4", "t@5-6", "tg@0-1", "tg@4-5", "tg1@2-3", "to@0-1"}},
      {{"a", {}, 2}, {"t@0-1", "t@1-2"}, true},
      {{"a", {}, 0}, {}, true},
      {{"zz", {}, 0}, {}, false},
      {{"a", FindScope{"s2", {}, {}}, 1}, {"to@0-1"}, false},  // exactly the limit: not truncated
  };
  for (const auto& c : cases) {
    auto r = find_text(snap, {}, c.request);
    ASSERT_TRUE(r.ok()) << c.request.text << ": " << r.error().message;
    EXPECT_EQ(ranges(*r), c.want) << c.request.text;
    EXPECT_EQ(r->truncated, c.truncated) << c.request.text;
  }
}

// Three bounds end a search early: the request's own limit, a ceiling of 10000 matches that no
// larger request lifts, and the byte budget. Without a limit in the request, 100 matches are
// returned.
TEST(FindText, LimitsAreCappedAndTheMatchBudgetTruncates) {
  deck::DeckSnapshot snap;
  deck::SlideSnapshot s;
  s.id = "s";
  s.shapes.push_back(shape("p", {story("t", {std::string(20000, 'a')})}));
  snap.slides.push_back(s);
  auto capped = find_text(snap, {}, FindRequest{"a", {}, 50000});
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->matches.size(), 10000u);
  EXPECT_TRUE(capped->truncated);
  auto dflt = find_text(snap, {}, FindRequest{"a", {}, {}});
  EXPECT_EQ(dflt->matches.size(), 100u);

  // {"text":"a","range":{"slideId":"s","shapeId":"p","storyId":"t","start":0,"end":1}} is 82 bytes.
  auto budgeted = find_text(snap, {}, FindRequest{"a", {}, {}}, 82 * 2 + 81);
  ASSERT_TRUE(budgeted.ok());
  // The budget of 245 bytes pays for two matches of 82 and leaves 81, one short of the third. A
  // match that does not fit is left out whole.
  EXPECT_EQ(budgeted->matches.size(), 2u);
  EXPECT_TRUE(budgeted->truncated);
}

// The budget holds a match exactly when its compact JSON fits what is left, whatever its ids and
// text need escaped as and however many digits its offsets take.
TEST(FindText, TheMatchBudgetCountsEachMatchAsItsJsonWrites) {
  struct Case {
    std::string slide, shape, story, needle, text;
  };
  // The first case has plain ids and one-digit offsets. The second needs quotes, backslashes and
  // control characters escaped and starts its matches at offset 10. The third mixes multi-byte
  // characters, where bytes and UTF-16 units differ, and starts at 95.
  const std::vector<Case> cases = {
      {"s", "p", "t", "a", "aaaa"},
      {"slide:\"0\"", "sh\\ape\x01", "st\tory\x1f\n", "a\"", "xxxxxxxxxxa\"a\"a\"a\"a\"a\""},
      {"sl\xC3\xA9" "de", "\xE2\x82\xAC-sh", "\xF0\x9D\x84\x9E", "\xC3\xA9\\", std::string(95, 'x') + "\xC3\xA9\\\xC3\xA9\\"},
  };
  for (const Case& c : cases) {
    deck::DeckSnapshot snap;
    deck::SlideSnapshot s;
    s.id = c.slide;
    s.shapes.push_back(shape(c.shape, {story(c.story, {c.text})}));
    snap.slides.push_back(s);
    const FindRequest request{c.needle, {}, {}};
    auto all = find_text(snap, {}, request);
    ASSERT_TRUE(all.ok()) << c.text;
    // With at least two matches, both outcomes of the truncated flag are reached below.
    ASSERT_GE(all->matches.size(), 2u) << c.text;
    // Each match's length as the JSON writer writes {"text":…,"range":{…}}.
    std::vector<uint64_t> upto = {0};
    for (const FindMatch& m : all->matches) {
      json::CountingSink quoted;
      json::JsonWriter<json::CountingSink> w(quoted);
      w.string(m.text);
      // The fixed part is 18 bytes. In the first case the quoted "a" adds 3 and the range 61,
      // which makes the 82 bytes of a match.
      const uint64_t bytes = std::string_view(R"({"text":,"range":})").size() + quoted.count + json::compact_length(m.range);
      upto.push_back(upto.back() + bytes);
    }
    // upto[k] is the cost of the first k matches, so that budget must give exactly k of them and
    // one byte less must give k - 1. For "aaaa" the sums are 82, 164, 246 and 328: 164 gives two
    // matches and 163 gives one. Only the full sum leaves nothing out, hence the flag's test for k
    // being the last index.
    for (size_t k = 1; k < upto.size(); ++k) {
      auto exact = find_text(snap, {}, request, upto[k]);
      ASSERT_TRUE(exact.ok());
      EXPECT_EQ(exact->matches.size(), k) << c.text << " budget " << upto[k];
      EXPECT_EQ(exact->truncated, k + 1 < upto.size()) << c.text;
      auto short_by_one = find_text(snap, {}, request, upto[k] - 1);
      ASSERT_TRUE(short_by_one.ok());
      EXPECT_EQ(short_by_one->matches.size(), k - 1) << c.text << " budget " << upto[k] - 1;
      EXPECT_TRUE(short_by_one->truncated) << c.text;
    }
  }
}

// The order of the checks is part of what is tested: an empty text is refused before its unknown
// slide is noticed and carries no target. The other refusals give back the scope as it was asked
// for, even where the shape or story exists under another parent.
TEST(FindText, RefusalsCarryTheScopeAsTarget) {
  const auto snap = fixture();
  struct Case {
    FindRequest request;
    EditCode code;
    std::string message;
    std::optional<EditTarget> target;
  };
  const std::vector<Case> cases = {
      {{"", FindScope{"nope", {}, {}}, {}}, EditCode::InvalidStep, "search text must not be empty", {}},
      // The story scope without a shape is refused before the slide is looked up.
      {{"a", FindScope{"nope", {}, "t"}, {}}, EditCode::InvalidStep, "a story scope needs its shape",
       EditTarget{SlideTarget{"nope"}}},
      {{"a", FindScope{"nope", {}, {}}, {}}, EditCode::MissingTarget, R"(slide "nope" was not found)",
       EditTarget{SlideTarget{"nope"}}},
      {{"a", FindScope{"s1", "o", {}}, {}}, EditCode::InvalidStep, R"(shape "o" belongs to slide "s2", not "s1")",
       EditTarget{ShapeTarget{"s1", "o"}}},
      {{"a", FindScope{"s1", "g", "tg"}, {}}, EditCode::InvalidStep, R"(story "tg" belongs to shape "g.0", not "g")",
       EditTarget{StoryTarget{"s1", "g", "tg"}}},
  };
  for (const auto& c : cases) {
    auto r = find_text(snap, {}, c.request);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().target, c.target) << c.message;
  }
  // A story that cannot be projected refuses the whole find, naming that story.
  auto broken = fixture();
  // The story's text is one unit long, so a length of 9 contradicts it. The matches on the first
  // slide are not returned as a partial answer.
  broken.slides[1].shapes.mut(0).textStories.mut(0).length = 9;
  auto r = find_text(broken, {}, FindRequest{"a", {}, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, EditCode::Unsupported);
  EXPECT_EQ(r.error().target, (EditTarget{StoryTarget{"s2", "o", "to"}}));
}

// Ties the offsets of a find to the resolver that edits use: a found range, handed back as a
// target, must cover the same text. A change in how either side counts units or breaks shows here.
TEST(FindText, EveryMatchResolvesBackToItsText) {
  const auto snap = fixture();
  for (const char* needle : {"a", "aa", "Ab", "\xF0\x9D\x84\x9E", "a\nb"}) {
    auto r = find_text(snap, {}, FindRequest{needle, {}, {}});
    ASSERT_TRUE(r.ok());
    for (const auto& m : r->matches) {
      auto range = target_resolve_story_range(snap, {}, TextTarget{m.range});
      ASSERT_TRUE(range.ok()) << range.error().message;
      // Start and end are UTF-16 units of the projected text, so the cut is made there and only
      // the piece is turned into UTF-8. Cutting the UTF-8 text at these offsets would go wrong
      // after the first non-ASCII character.
      const auto units = std::u16string_view(range->projection.text).substr(range->start, range->end - range->start);
      EXPECT_EQ(utf16_to_utf8(units), needle);
    }
  }
}

// Here members are sorted by name, so "range" comes before "text", unlike the order the budget
// test counts in. Both orders take the same number of bytes for a match.
TEST(FindResultText, PrintsMatchesWithSortedMembers) {
  FindResult found;
  found.matches.push_back(FindMatch{"a\"b", TextRange{"s", "p", "t", 3, 6}});
  found.truncated = true;
  EXPECT_EQ(find_result_text("v-1", found),
            "{\"matches\":[{\"range\":{\"end\":6,\"shapeId\":\"p\",\"slideId\":\"s\",\"start\":3,"
            "\"storyId\":\"t\"},\"text\":\"a\\\"b\"}],\"ok\":true,\"truncated\":true,\"version\":\"v-1\"}");
  EXPECT_EQ(find_result_text("v", FindResult{}), "{\"matches\":[],\"ok\":true,\"truncated\":false,\"version\":\"v\"}");
  // Ids escaped as the writer escapes them, wherever the byte that needs it lies; other bytes,
  // non-ASCII ones among them, as they are.
  FindResult escaped;
  escaped.matches.push_back(
      FindMatch{"\xC3\xA9", TextRange{"slide:01234567\x1f", "sh\"ape", "story:0123456789\\", 10, 12}});
  escaped.matches.push_back(FindMatch{"x", TextRange{"s", "p", "t", 0, 1}});
  EXPECT_EQ(find_result_text("v", escaped),
            "{\"matches\":[{\"range\":{\"end\":12,\"shapeId\":\"sh\\\"ape\",\"slideId\":\"slide:01234567\\u001f\","
            "\"start\":10,\"storyId\":\"story:0123456789\\\\\"},\"text\":\"\xC3\xA9\"},"
            "{\"range\":{\"end\":1,\"shapeId\":\"p\",\"slideId\":\"s\",\"start\":0,\"storyId\":\"t\"},\"text\":\"x\"}],"
            "\"ok\":true,\"truncated\":false,\"version\":\"v\"}");
}

// Finding over the deck itself (kept slides, kept search texts) answers as finding over a fresh
// snapshot does, and an edit of one slide is seen by the next find while the other slide's kept
// search text stays.
TEST(FindTextInDeck, KeptSearchTextsFollowEditsAndMatchAFreshFind) {
  auto d = deck::peer_road::open_deck(1);
  // A find in a deck has two layers of result: the outer one must succeed, the inner one holds the
  // matches or the refusal. Refusals are compared as well, so a kept search text may not change
  // which error is given. A failed ASSERT leaves only this lambda, and the steps after it still
  // run.
  auto both = [&](const FindRequest& request, const std::string& where) {
    auto kept = find_text_in_deck(*d, request);
    auto snap = deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
    ASSERT_TRUE(kept.ok() && snap.ok()) << where;
    auto fresh = find_text(*snap, qp::deck::deck_source(*d)->slides, request);
    ASSERT_EQ(kept->ok(), fresh.ok()) << where;
    if (!fresh) {
      EXPECT_EQ(kept->error(), fresh.error()) << where;
      return;
    }
    EXPECT_EQ((*kept)->matches, fresh->matches) << where;
    EXPECT_EQ((*kept)->truncated, fresh->truncated) << where;
  };
  const auto listed = deck::deck_listed_slide_ids(*d);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ((*listed)->size(), 2u);
  const std::string s0 = (**listed)[0], s1 = (**listed)[1];
  // Besides plain needles the list holds requests that must be refused (empty text, unknown slide
  // or shape, story scope without a shape) and one with a limit of 0.
  const std::vector<FindRequest> requests = {
      {"a", {}, {}},        {"ab", {}, {}},       {"e", {}, {}},         {"x", {}, {}},
      {"", {}, {}},         {"c", {}, 0},         {"x", FindScope{s0, {}, {}}, {}},
      {"x", FindScope{s1, {}, {}}, {}},           {"x", FindScope{"nope", {}, {}}, {}},
      {"x", FindScope{s1, "nope", {}}, {}},       {"x", FindScope{s1, {}, "t"}, {}},
  };
  auto all = [&](const std::string& where) {
    for (size_t i = 0; i < requests.size(); ++i) both(requests[i], where + " request " + std::to_string(i));
  };
  all("opened");
  // The same requests once more with no change between, so that answers from texts already kept
  // are compared too.
  all("again");
  // "a" and "e" each occur once in this deck. Their matches supply the two stories edited below,
  // without spelling out story ids.
  auto a = find_text_in_deck(*d, FindRequest{"a", {}, {}});
  ASSERT_TRUE(a.ok() && a->ok());
  ASSERT_EQ((*a)->matches.size(), 1u);
  const TextRange first = (*a)->matches[0].range;
  const std::string story0 = first.storyId;
  auto found = find_text_in_deck(*d, FindRequest{"e", {}, {}});
  ASSERT_TRUE(found.ok() && found->ok());
  ASSERT_EQ((*found)->matches.size(), 1u);
  const std::string story1 = (*found)->matches[0].range.storyId;

  // The edited slide's matches move; the other slide keeps its read and its search text.
  const auto* other_before = d->read_cache->slide(s1);
  ASSERT_NE(other_before, nullptr);
  ASSERT_FALSE(other_before->derived.empty());
  // The serial is copied out and the slide looked up again after the edit, so the comparison does
  // not read through a pointer taken before the deck changed.
  const auto other_serial = other_before->serial;
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story0, 0, "xx", {}).ok());
  auto x = find_text_in_deck(*d, FindRequest{"x", {}, {}});
  ASSERT_TRUE(x.ok() && x->ok());
  ASSERT_EQ((*x)->matches.size(), 2u);
  // "xx" typed at offset 0 gives matches at 0-1 and 1-2, and this is the second. A search text
  // from before the edit would give none.
  EXPECT_EQ((*x)->matches[1].range, (TextRange{s0, first.shapeId, story0, 1, 2}));
  // An equal serial shows that the second slide was not read again for an edit of the first.
  EXPECT_EQ(d->read_cache->slide(s1)->serial, other_serial);
  all("after an edit of the first slide");
  // An edit of the second slide, and one taken back by undo.
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story1, 3, "ex", {}).ok());
  all("after an edit of the second slide");
  ASSERT_TRUE(d->undo->undo().ok());
  all("after undo");

  // Characters beyond ASCII (one of two units), overlapping occurrences, and a paragraph break a
  // needle would have to run across; a needle cut inside a character matches its bytes.
  const char* beyond_ascii = "\xC3\xA9\xF0\x9F\x98\x80xxx\xC3\xA9";
  // The typed text is six units long up to its last character: one for the accented letter, two
  // for the emoji and three for "xxx". The break at 6 therefore leaves the second accented letter
  // at the start of the new paragraph.
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story0, 0, beyond_ascii, {}).ok());
  ASSERT_TRUE(deck::deck_insert_paragraph_break(*d, deck::EditOrigin::Local, story0, 6).ok());
  for (const char* needle : {"xx", "x", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80x", "x\nx", "xx\xC3\xA9",
                             "\x98\x80", "\xC3\xA9xxab", "b"}) {
    // Limits of 1 and 2 check that the kept search stops at the same match and sets the same
    // truncated flag as the fresh one.
    for (std::optional<uint32_t> limit : {std::optional<uint32_t>{}, std::optional<uint32_t>{1},
                                          std::optional<uint32_t>{2}}) {
      both(FindRequest{needle, {}, limit}, std::string("beyond ASCII, needle ") + needle);
    }
  }
  auto xx = find_text_in_deck(*d, FindRequest{"xx", {}, {}});
  ASSERT_TRUE(xx.ok() && xx->ok());
  // The story now reads "\u00e9\U0001F600xxx" and "\u00e9ab": two overlapping occurrences, none
  // across the break.
  ASSERT_EQ((*xx)->matches.size(), 2u);
  // The first "x" is at unit 3, after one unit for the accented letter and two for the emoji; in
  // UTF-8 bytes it would be at 6.
  EXPECT_EQ((*xx)->matches[0].range.start, 3u);
  EXPECT_EQ((*xx)->matches[1].range.start, 4u);
  // The needle's two characters stand on either side of the paragraph break, so a search over
  // joined paragraphs with no separator would wrongly find it.
  auto across = find_text_in_deck(*d, FindRequest{"x\xC3\xA9", {}, {}});
  ASSERT_TRUE(across.ok() && across->ok());
  EXPECT_TRUE((*across)->matches.empty());
}


// A slide of top-level shapes and a group, each shape with a story of one or more paragraphs.
std::unique_ptr<deck::DeckState> open_grouped_deck() {
  model::PptxPackage p;
  p.presentation.partPath = "/ppt/presentation.xml";
  // Paragraphs are taken by value so that their strings can be moved into the runs, one run to a
  // paragraph.
  auto text_shape = [](uint32_t id, std::vector<std::string> paragraphs) {
    model::Shape shape;
    shape.common.id = id;
    shape.common.name = "Box " + std::to_string(id);
    shape.common.transform.width = 100;
    shape.common.transform.height = 100;
    shape.geometry = model::ShapeGeometry::from_text("rect");
    shape.hasPresetGeometry = true;
    shape.text = model::TextBody{};
    for (std::string& t : paragraphs) {
      model::TextParagraph para;
      para.runs.push_back(model::TextRun{});
      para.runs.back().text = std::move(t);
      shape.text->paragraphs.push_back(std::move(para));
    }
    return model::ShapeNode(std::move(shape));
  };
  // Both slides get the same shapes, so a needle found on one is found on the other too. Ids run 2
  // to 7 for the first six shapes, 8 for the group, 9 to 12 for its text children, 13 for the
  // inner group, 14 for the shape in it and 15 for the last.
  for (uint32_t i = 0; i < 2; ++i) {
    const std::string part = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
    p.presentation.slides.push_back(model::SlideReference{256 + i, "rId" + std::to_string(i + 2), part});
    model::Slide slide;
    slide.partPath = part;
    uint32_t id = 2;
    for (uint32_t k = 0; k < 6; ++k) {
      // Each paragraph holds "ab" once. In the third it starts at unit 1 but byte 2, which catches
      // a mix-up of the two counts.
      slide.shapes.push_back(text_shape(id++, {"one ab " + std::to_string(k), "two ab", "\xC3\xA9" "ab"}));
    }
    model::GroupShape group;
    group.common.id = id++;
    group.common.name = "Group";
    for (uint32_t k = 0; k < 4; ++k) group.children.push_back(text_shape(id++, {"in ab " + std::to_string(k)}));
    model::GroupShape inner;
    inner.common.id = id++;
    inner.common.name = "Inner";
    inner.children.push_back(text_shape(id++, {"deep ab", "ab ab"}));
    group.children.push_back(model::ShapeNode(std::move(inner)));
    // The group goes between the third and fourth shape, so slide order differs from id order, and
    // matches have to follow the slide.
    slide.shapes.insert(slide.shapes.begin() + 3, model::ShapeNode(std::move(group)));
    slide.shapes.push_back(text_shape(id++, {"last ab"}));
    p.slides.push_back(std::move(slide));
  }
  // The function returns a deck and so cannot use ASSERT; without a deck no test step would mean
  // anything.
  auto opened = deck::deck_open_from_package(std::move(p), "grouped", 1);
  if (!opened) std::abort();
  return std::move(*opened);
}

// After changes that reach some stories of a slide only (a batch of replacements, typing,
// paragraph breaks, several of them between two finds), the slide's search text is brought up to
// date from the one kept for its last read in those stories alone: every find answers as a find
// over a fresh snapshot does, the carried text is used once and then kept as the slide's own.
TEST(FindTextInDeck, SearchTextCarriedThroughStoryChangesMatchesAFreshFind) {
  auto d = open_grouped_deck();
  // Compares three answers: the kept find, the fresh find and the find that writes JSON straight
  // from the deck. The JSON must equal find_result_text of the fresh matches byte for byte. The
  // limit of 3 cuts off frequent needles such as "ab", which covers truncated answers too.
  auto same_as_fresh = [&](const std::string& needle, const std::string& where) {
    for (std::optional<uint32_t> limit : {std::optional<uint32_t>{}, std::optional<uint32_t>{3}}) {
      const FindRequest request{needle, {}, limit};
      auto kept = find_text_in_deck(*d, request);
      auto snap = deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
      ASSERT_TRUE(kept.ok() && snap.ok()) << where;
      auto fresh = find_text(*snap, qp::deck::deck_source(*d)->slides, request);
      ASSERT_TRUE(kept->ok() && fresh.ok()) << where;
      EXPECT_EQ((*kept)->matches, fresh->matches) << where << " " << needle;
      EXPECT_EQ((*kept)->truncated, fresh->truncated) << where << " " << needle;
      auto text = find_text_in_deck_json(*d, request, "v");
      ASSERT_TRUE(text.ok() && text->ok()) << where;
      EXPECT_EQ(**text, find_result_text("v", *fresh)) << where << " " << needle;
    }
  };
  auto all = [&](const std::string& where) {
    // The needles include ones that the edits below bring in ("x"), ones they take away in places
    // ("ab") and ones beyond ASCII. "b a" occurs only across the space in "ab ab".
    for (const char* needle : {"ab", "b a", "x", "\xC3\xA9", "n", "deep"}) same_as_fresh(needle, where);
  };
  const std::string s0 = (**deck::deck_listed_slide_ids(*d))[0];
  // The slide is looked up on each call, since its entry in the read cache may change between
  // checks.
  auto carried = [&]() { return !d->read_cache->slide(s0)->carried.empty(); };
  all("opened");
  ASSERT_FALSE(carried());

  // A batch replacing the first matches of the first slide, some in the group and deeper.
  auto batch = [&](const std::string& needle, const std::string& with, uint32_t limit) {
    auto found = find_text_in_deck(*d, FindRequest{needle, FindScope{s0, {}, {}}, limit});
    ASSERT_TRUE(found.ok() && found->ok());
    EditRequest request;
    request.expectVersion = d->version_token();
    for (const FindMatch& m : (*found)->matches) request.steps.push_back(EditStep{ReplaceTextStep{TextTarget{m.range}, with, {}}});
    auto run = batch_apply(*d, request);
    ASSERT_TRUE(run.ok() && run->applied);
  };
  // Twelve matches are the nine in the three shapes before the group and one in each of the
  // group's first three children. The slide's later stories stay untouched, so their search text
  // can be carried over.
  batch("ab", "xyz", 12);
  // This has to be checked before the next find, which uses up the carried text.
  EXPECT_TRUE(carried());
  all("after a batch");
  EXPECT_FALSE(carried());
  // With the carried text gone, the slide must have a search text of its own, or each later find
  // would have to build one again.
  EXPECT_FALSE(d->read_cache->slide(s0)->derived.empty());

  // Several changes between two finds: their places are carried together.
  auto story_of = [&](const char* needle) {
    auto found = find_text_in_deck(*d, FindRequest{needle, FindScope{s0, {}, {}}, 1});
    EXPECT_TRUE(found.ok() && found->ok() && (*found)->matches.size() == 1u) << needle;
    return (*found)->matches.at(0).range.storyId;
  };
  // Both stories are looked up before the next changes, because these finds would otherwise use up
  // the carried text that is checked after them.
  const std::string deep = story_of("deep"), last = story_of("last");
  // The first two "ab" left on the slide are in the group's fourth child and in the "deep" story.
  // The insertion that follows hits "deep" again, so one story changes twice before the next find.
  batch("ab", "\xF0\x9F\x98\x80", 2);
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, deep, 0, "x x", {}).ok());
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, last, 2, "\xC3\xA9", {}).ok());
  // Three separate changes have passed without a find, and the kept text must still be carried
  // through all of them.
  EXPECT_TRUE(carried());
  all("after several changes");
  // A paragraph break reads its story again, which carries nothing.
  ASSERT_TRUE(deck::deck_insert_paragraph_break(*d, deck::EditOrigin::Local, last, 2).ok());
  all("after a paragraph break");
  ASSERT_TRUE(d->undo->undo().ok());
  // No find runs between the two undos, so the next one has to account for both at once.
  ASSERT_TRUE(d->undo->undo().ok());
  all("after undo");
}

}  // namespace
}  // namespace qp::requests
