#include "requests/resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/number_readers.h"
#include "base/utf.h"
#include "requests/snapshot_builders.h"

namespace qp::requests {
namespace {

using deck::ShapeSnapshot;
using deck::StorySnapshot;

using fixtures::shape;
using fixtures::story;

// Groups nested `depth` levels deep; the innermost shape is "deep{depth}".
ShapeSnapshot chain(size_t depth) {
  ShapeSnapshot inner = shape("deep" + std::to_string(depth));
  for (size_t d = depth - 1; d >= 1; --d) inner = shape("deep" + std::to_string(d), {}, {std::move(inner)});
  return inner;
}

deck::DeckSnapshot resolve_fixture() {
  deck::DeckSnapshot snap;
  deck::SlideSnapshot s1;
  s1.id = "s1";
  s1.shapes.push_back(shape("p", {story("t", {"ab", "cd"})}));
  s1.shapes.push_back(shape("g", {}, {shape("g.0", {story("tg", {"aaa", "b", "b"})})}));
  StorySnapshot broken = story("bad", {"x"});
  broken.length = 5;  // holds something the projection does not show
  s1.shapes.push_back(shape("q", {broken, story("sur", {"\xF0\x9D\x84\x9Ez"}), story("empty", {""})}));
  s1.shapes.push_back(chain(33));
  snap.slides.push_back(std::move(s1));
  deck::SlideSnapshot s2;
  s2.id = "s2";
  s2.shapes.push_back(shape("o", {story("to", {"z"})}));
  snap.slides.push_back(std::move(s2));
  return snap;
}

TextTarget range(std::string slide, std::string shp, std::string st, uint32_t start, uint32_t end) {
  return TextTarget{TextRange{std::move(slide), std::move(shp), std::move(st), start, end}};
}
TextTarget search(std::string slide, std::string shp, std::string st, std::string text) {
  return TextTarget{SearchTarget{{std::move(slide), std::move(shp), std::move(st)}, std::move(text)}};
}

TEST(TargetResolution, RefusesInCheckOrderWithCodeMessageAndTarget) {
  const auto snap = resolve_fixture();
  struct Case {
    TextTarget target;
    EditCode code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {range("nope", "p", "t", 0, 0), EditCode::MissingTarget, R"(slide "nope" was not found)"},
      {range("s1", "nope", "t", 0, 0), EditCode::MissingTarget, R"(shape "nope" was not found)"},
      {range("s1", "o", "to", 0, 0), EditCode::InvalidStep, R"(shape "o" belongs to slide "s2", not "s1")"},
      {range("s1", "deep33", "x", 0, 0), EditCode::LimitExceeded,
       "shapes nested deeper than 32 levels are not addressable"},
      {range("s1", "deep32", "x", 0, 0), EditCode::MissingTarget, R"(story "x" was not found)"},
      {range("s1", "g", "tg", 0, 0), EditCode::InvalidStep, R"(story "tg" belongs to shape "g.0", not "g")"},
      {range("s1", "q", "bad", 0, 0), EditCode::Unsupported,
       R"(story "bad" holds content its text projection cannot address)"},
      // End before start is reported even when the end is also past the text.
      {range("s1", "p", "t", 9, 7), EditCode::InvalidStep, "range end 7 precedes its start 9"},
      {range("s1", "p", "t", 2, 6), EditCode::InvalidStep, "offset 6 exceeds the story's text length 5"},
      {range("s1", "q", "sur", 1, 1), EditCode::InvalidStep, "range offsets must not split a surrogate pair"},
      {range("s1", "q", "sur", 0, 1), EditCode::InvalidStep, "range offsets must not split a surrogate pair"},
      // An empty search text is refused before any lookup.
      {search("nope", "p", "t", ""), EditCode::InvalidStep, "search text must not be empty"},
      {search("s1", "g.0", "tg", "aa"), EditCode::AmbiguousTarget, R"(search text "aa" occurs more than once)"},
      {search("s1", "g.0", "tg", "b"), EditCode::AmbiguousTarget, R"(search text "b" occurs more than once)"},
      {search("s1", "p", "t", "B"), EditCode::MissingTarget, R"(search text "B" was not found)"},
      {search("s1", "p", "t", "b\nc"), EditCode::MissingTarget, R"(search text "b\nc" was not found)"},
  };
  for (const auto& c : cases) {
    auto r = target_resolve_story_range(snap, {}, c.target);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().code, c.code) << c.message;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().target, EditTarget::from(c.target)) << c.message;
  }
}

TEST(TargetResolution, ResolvesRangesAndSearches) {
  const auto snap = resolve_fixture();
  struct Case {
    TextTarget target;
    uint32_t start, end;
  };
  const std::vector<Case> cases = {
      {range("s1", "p", "t", 2, 2), 2, 2},  // the end of the first paragraph
      {range("s1", "p", "t", 0, 5), 0, 5},
      {range("s1", "q", "sur", 0, 2), 0, 2},
      {range("s1", "q", "sur", 2, 3), 2, 3},
      {range("s1", "q", "empty", 0, 0), 0, 0},
      {search("s1", "p", "t", "cd"), 3, 5},
      {search("s1", "q", "sur", "\xF0\x9D\x84\x9E"), 0, 2},  // a non-BMP needle spans 2 units
      {search("s1", "q", "sur", "z"), 2, 3},
      {search("s2", "o", "to", "z"), 0, 1},
  };
  for (const auto& c : cases) {
    auto r = target_resolve_story_range(snap, {}, c.target);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->start, c.start);
    EXPECT_EQ(r->end, c.end);
  }
  auto deep = target_resolve_shape(snap, ShapeTarget{"s1", "deep32"}, nullptr);
  ASSERT_TRUE(deep.ok());
  EXPECT_FALSE(deep->topLevel);
  auto top = target_resolve_shape(snap, ShapeTarget{"s1", "p"}, nullptr);
  ASSERT_TRUE(top.ok());
  EXPECT_TRUE(top->topLevel);
}

TEST(TargetResolution, ProjectionSpansLineBreaksAndTouchedParagraphs) {
  const auto snap = resolve_fixture();
  auto p = target_resolve_story(snap, {}, StoryTarget{"s1", "p", "t"}, nullptr);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->text, u"ab\ncd");
  ASSERT_EQ(p->paragraphs.size(), 2u);
  EXPECT_EQ(p->paragraphs[0].start, 0u);
  EXPECT_EQ(p->paragraphs[0].end, 2u);
  EXPECT_EQ(p->paragraphs[1].start, 3u);
  EXPECT_EQ(p->paragraphs[1].end, 5u);

  deck::SlideSnapshot slide;
  slide.id = "s";
  const ShapeSnapshot holder = shape("h");
  auto lb = story_text_index_build({}, slide, holder, story("lb", {"a\nb"}));
  ASSERT_TRUE(lb.ok());
  EXPECT_EQ(lb->paragraphs[0].lineBreaks, std::vector<uint32_t>{1});
  EXPECT_EQ(lb->paragraphs[0].end, 3u);

  struct Touch {
    uint32_t start, end;
    std::vector<size_t> paragraphs;
  };
  const std::vector<Touch> touches = {{0, 0, {0}}, {2, 2, {0}}, {3, 3, {1}}, {2, 3, {0}},
                                      {2, 4, {0, 1}}, {1, 5, {0, 1}}, {4, 5, {1}}};
  for (const auto& t : touches) {
    ResolvedStoryRange r{*p, t.start, t.end};
    std::vector<size_t> got;
    for (const ParagraphSpan* s : projection_paragraphs_touching(r)) got.push_back(s == &r.projection.paragraphs[0] ? 0 : 1);
    EXPECT_EQ(got, t.paragraphs) << t.start << "-" << t.end;
  }
}

TEST(StoryText, IdentifierIndexesAndCommonPrefixSuffix) {
  EXPECT_EQ(parse_u64("12"), 12u);
  EXPECT_EQ(parse_u64("+3"), 3u);
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-", "-1", "1a", "++1", "18446744073709551616"}) {
    EXPECT_FALSE(parse_u64(bad)) << bad;
  }
  using PS = std::pair<size_t, size_t>;
  EXPECT_EQ(text_common_prefix_suffix("", "abc"), PS(0, 0));
  EXPECT_EQ(text_common_prefix_suffix("abc", "abc"), PS(3, 0));
  EXPECT_EQ(text_common_prefix_suffix("aXc", "aYYc"), PS(1, 1));
  EXPECT_EQ(text_common_prefix_suffix("aa", "aaa"), PS(2, 0));
  // "é" and "è" share their first byte: neither cut may fall inside a character.
  EXPECT_EQ(text_common_prefix_suffix("x\xC3\xA9", "x\xC3\xA8"), PS(1, 0));
  EXPECT_EQ(text_common_prefix_suffix("\xC3\xA9y", "\xC3\xA8y"), PS(0, 1));
}

// A source slide whose one text shape has a paragraph "Slide " + slide-number field "3" + " of".
struct FieldFixture {
  std::vector<model::Slide> source;
  deck::SlideSnapshot slide;
  ShapeSnapshot holder;

  explicit FieldFixture(std::string field_text = "3") {
    model::TextParagraph para;
    para.runs.push_back(model::TextRun{});
    para.runs.back().text = "Slide ";
    para.runs.push_back(model::TextRun{});
    para.runs.back().text = field_text;
    para.runs.back().fieldId = std::string("{F}");
    para.runs.back().fieldType = std::string("slidenum");
    para.runs.push_back(model::TextRun{});
    para.runs.back().text = " of";
    model::Shape sh;
    sh.common.id = 7;
    sh.text = model::TextBody{};
    sh.text->paragraphs.push_back(para);
    model::Slide src;
    src.partPath = "/ppt/slides/slide1.xml";
    src.shapes.push_back(model::ShapeNode(std::move(sh)));
    source.push_back(std::move(src));
    slide.id = "slide:0:256";
    slide.sourcePartPath = "/ppt/slides/slide1.xml";
    holder = shape("slide:0:256:shape:0");
    holder.sourceId = 7;
  }

  Result<StoryProjection, std::string> project(const std::string& current) const {
    const std::string id = "story:slide:0:256:shape:0:0";
    return story_text_index_build(source, slide, holder, story(id, {current}, "para:" + id + ":"));
  }
};

TEST(StoryText, FieldsFollowTheTextOrAreGoneWithIt) {
  const FieldFixture fx;
  struct Case {
    std::string current;
    bool editable;
    std::vector<FieldSpan> fields;
  };
  const std::vector<Case> cases = {
      {"Slide 3 of", true, {{"slidenum", 6, 7}}},
      {"Page 3 of", true, {{"slidenum", 5, 6}}},           // changed before the field: it moves
      {"Slide 3 of 9", true, {{"slidenum", 6, 7}}},        // changed after it: it stays
      {"\xF0\x9D\x84\x9E 3 of", true, {{"slidenum", 3, 4}}},  // offsets count UTF-16 units
      // A field whose text is deleted, in part, whole or with text around it, or replaced, is
      // no longer a field (the save writes what is left of it as plain text): the paragraph
      // reads as its save reopens, without the field and editable.
      {"Slide 4 of", true, {}},
      {"Slide  of", true, {}},
      {"Slid", true, {}},
      {"Slide 3", true, {{"slidenum", 6, 7}}},  // only text after it deleted: it stays
  };
  for (const auto& c : cases) {
    auto p = fx.project(c.current);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->paragraphs[0].editable, c.editable) << c.current;
    EXPECT_EQ(p->paragraphs[0].fields, c.fields) << c.current;
  }

  // A field whose cached text is empty cannot be kept through a text change.
  const FieldFixture empty_field("");
  auto p = empty_field.project("Slide  of");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->paragraphs[0].editable);

  // Without a source (a slide added later, or a shape whose source id differs) nothing is
  // located and every paragraph stays editable.
  FieldFixture added;
  added.slide.sourcePartPath.reset();
  FieldFixture moved;
  moved.holder.sourceId = 8;
  for (const auto* f : {&added, &moved}) {
    auto q = f->project("Slide 4 of");
    ASSERT_TRUE(q.ok());
    EXPECT_TRUE(q->paragraphs[0].editable);
    EXPECT_TRUE(q->paragraphs[0].fields.empty());
  }
}

// The finder walks a slide for its first lookups and then looks ids up in an index of the slide:
// both give what a walk gives, the first shape of an id in pre-order with its depth, and no shape
// for an id the slide lacks, however many lookups come before.
TEST(ShapeFinding, IndexedLookupsGiveTheWalksAnswer) {
  deck::SlideSnapshot slide;
  slide.id = "s";
  slide.shapes.push_back(shape("a"));
  slide.shapes.push_back(shape("g", {}, {shape("dup"), shape("g2", {}, {shape("inner"), shape("a")})}));
  slide.shapes.push_back(shape("dup"));
  for (int k = 0; k < 40; ++k) slide.shapes.push_back(shape("x" + std::to_string(k)));
  // Long ids that differ only in their last bytes, as a deck's own ids do.
  for (int k = 0; k < 20; ++k) slide.shapes.push_back(shape("slide:0:256:shape:" + std::to_string(k)));
  slide.shapes.push_back(chain(5));
  std::vector<std::string> ids = {"a",   "g",   "dup", "g2", "inner", "deep1", "deep5", "missing", "", "x39", "x7",
                                  "slide:0:256:shape:3", "slide:0:256:shape:19", "slide:0:256:shape:", "12345678"};
  ShapeFinder finder;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& id : ids) {
      const auto walked = shape_find_in_tree(slide.shapes, id);
      const auto found = finder.find(slide, id);
      ASSERT_EQ(found.has_value(), walked.has_value()) << id << " round " << round;
      if (!walked) continue;
      EXPECT_EQ(found->first, walked->first) << id;
      EXPECT_EQ(found->second, walked->second) << id;
    }
  }
  // The first "dup" in pre-order is the group's child, at depth 2; "a" is the top-level one.
  EXPECT_EQ(finder.find(slide, "dup")->second, 2u);
  EXPECT_EQ(finder.find(slide, "a")->first, &slide.shapes[0]);
  EXPECT_EQ(finder.find(slide, "deep5")->second, 5u);
}

}  // namespace
}  // namespace qp::requests
