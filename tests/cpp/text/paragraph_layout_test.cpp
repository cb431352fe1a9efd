/*
 * Lays out small paragraphs and checks line positions, sizes, breaks and glyph runs against values
 * worked out by hand. Most cases build a LayoutParagraph, wrap it in a body with one() and pass it
 * to layout_paragraphs through lay(), which bypasses the layout cache. Sizes go in as points and
 * come out as pixels at 96/72, so the fixture's 20 pt style is 26.67 px and a single-spaced line
 * is 32 px high. The last test feeds hand-made segments straight to build_line_glyph_runs, so its
 * widths do not depend on a font.
 */
#include "text/paragraph_layout.h"

#include <cmath>

#include <gtest/gtest.h>

#include "layout_fixtures.h"
#include "text/glyph_runs.h"
#include "text/layout_cache.h"

namespace qp::text {
namespace {

using testing::paragraph_of;
using testing::plain_style;

class ParagraphLayout : public testing::SansStore {
 protected:
  // A failed layout is recorded as a test failure and yields an empty result, so a caller should
  // check the line count before indexing into the lines.
  LaidOutText lay(const LayoutBody& body, LayoutBox box = {0, 0, 400, 300}, bool wrap = true, float scale = 1.0f,
                  bool stacked = false) {
    auto r = layout_paragraphs(store, body, box, stacked, wrap, scale);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : LaidOutText{};
  }
  LayoutBody one(LayoutParagraph p) {
    LayoutBody b;
    b.paragraphs.push_back(std::move(p));
    return b;
  }
};

// Four ways to set the height of a 20 pt line. 24 pt is 24 * 96 / 72 = 32 px, the same as 100
// percent, which is 1.2 times the 26.67 px font size. With no rule set, a reduction of 0.2 leaves
// 32 * 0.8 = 25.6 px.
TEST_F(ParagraphLayout, LineSpacingRules) {
  struct Case {
    SpacingRule rule;
    float reduction;
    float height;
  } cases[] = {
      {{SpacingRule::Kind::Points, 24}, 0.0f, 32.0f},
      {{SpacingRule::Kind::Percent, 1.0}, 0.0f, 32.0f},
      {{}, 0.2f, 25.6f},
      {{SpacingRule::Kind::Points, 24}, 0.5f, 32.0f},  // the reduction leaves points alone
  };
  for (const Case& c : cases) {
    LayoutParagraph p = paragraph_of({{"Hello", style}});
    p.line_spacing = c.rule;
    p.line_spacing_reduction = c.reduction;
    LaidOutText t = lay(one(p));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_NEAR(t.lines[0].height, c.height, 1e-4);
  }
}

// The left margin sets where the tab begins. Explicit stops are tried first, then multiples of the
// default size, and the stop must lie beyond the current position: from 90 the tab reaches 96, but
// from exactly 96 it goes on to 192.
TEST_F(ParagraphLayout, TabsAdvanceToTheNextStop) {
  struct Case {
    float margin;
    std::vector<float> stops;
    float default_size;
    float tab_end;  // x where the text after the tab starts, from the content box
  } cases[] = {
      {90, {}, 96, 96},
      {96, {}, 96, 192},
      {95.995f, {96}, 200, 200},  // the stop at 96 is not more than 0.01 beyond the position
      {50, {60, 80}, 96, 60},
  };
  for (const Case& c : cases) {
    LayoutParagraph p = paragraph_of({{"\tx", style}});
    p.margin_left = c.margin;
    p.tab_stops = c.stops;
    p.default_tab_size = c.default_size;
    LaidOutText t = lay(one(p));
    ASSERT_EQ(t.lines.size(), 1u);
    // Three caret stops: before the tab, between tab and "x", and after "x". The middle one is
    // therefore where the tab ended.
    ASSERT_EQ(t.lines[0].caret_stops.size(), 3u);
    EXPECT_NEAR(t.lines[0].caret_stops[1].x, c.tab_end, 1e-3) << c.margin;
  }
}

TEST_F(ParagraphLayout, FontScaleRoundsSizesToWholePoints) {
  // Scaling by 0.5 turns 11 pt into 5.5, which rounds to 6 pt or 8 px, and 1 pt into 0.5, which
  // becomes 1 pt rather than 0.
  LaidOutText t = lay(one(paragraph_of({{"a", plain_style(0, 11)}, {"b", plain_style(0, 1)}})), {0, 0, 400, 300},
                      true, 0.5f);
  ASSERT_EQ(t.lines[0].runs.size(), 2u);
  EXPECT_FLOAT_EQ(t.lines[0].runs[0].font_size_px, 6.0f * 96 / 72);
  EXPECT_FLOAT_EQ(t.lines[0].runs[1].font_size_px, 1.0f * 96 / 72);
}

TEST_F(ParagraphLayout, SpaceAfterAndBeforeAdd) {
  LayoutParagraph a = paragraph_of({{"One", style}});
  a.space_after = {SpacingRule::Kind::Points, 12};
  // "One" covers units 0 to 3, and starting the next paragraph at 4 leaves one unit between the
  // two.
  LayoutParagraph b = paragraph_of({{"Two", style}}, 4);
  b.space_before = {SpacingRule::Kind::Points, 6};
  LayoutBody body;
  body.paragraphs = {a, b};
  LaidOutText t = lay(body);
  ASSERT_EQ(t.lines.size(), 2u);
  // The two spaces are summed, not collapsed to the larger: 12 + 6 = 18 pt, which is 24 px.
  EXPECT_FLOAT_EQ(t.lines[1].y - (t.lines[0].y + t.lines[0].height), 24.0f);
  // Outer spacing adds the first space before and the last space after.
  body.outer_spacing = true;
  body.paragraphs[0].space_before = {SpacingRule::Kind::Points, 3};
  LaidOutText outer = lay(body);
  EXPECT_FLOAT_EQ(outer.lines[0].y, 4.0f);
  // Only the 3 pt before the first paragraph adds height, 4 px, since the last paragraph has no
  // space after it.
  EXPECT_FLOAT_EQ(outer.height, t.height + 4.0f);
}

TEST_F(ParagraphLayout, EmptyParagraphGivesOneBareLine) {
  LayoutParagraph p = paragraph_of({{"", style}}, 7);
  p.bullet_text = "\xE2\x80\xA2";
  p.bullet_style = style;
  p.margin_left = 10;
  LaidOutText t = lay(one(p), {5, 0, 400, 300});
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0].width, 0.0f);
  EXPECT_TRUE(t.lines[0].runs.empty());  // no bullet either
  ASSERT_EQ(t.lines[0].caret_stops.size(), 1u);
  // The single caret keeps the paragraph's start offset, 7, and sits at box x 5 plus margin 10.
  EXPECT_EQ(t.lines[0].caret_stops[0], (CaretStop{7, 15.0f}));
  EXPECT_NEAR(t.lines[0].height, 32.0f, 1e-4);
}

TEST_F(ParagraphLayout, FittingBreaksWordsAndHangsSpaces) {
  // A word wider than the box breaks between clusters; every line holds at least one.
  LaidOutText t = lay(one(paragraph_of({{"WWWWWWWWWW", style}})), {0, 0, 60, 300});
  ASSERT_GT(t.lines.size(), 2u);
  for (const LaidOutLine& l : t.lines) EXPECT_LE(l.width, 60.0f + 19.0f);
  // The last line must end at unit 10, so no cluster is lost when the word is split.
  EXPECT_EQ(t.lines.back().end, 10u);
  // Trailing spaces stay on the line and do not move centred text.
  LayoutParagraph centred = paragraph_of({{"ab", style}});
  centred.alignment = 1;
  LayoutParagraph spaced = paragraph_of({{"ab      ", style}});
  spaced.alignment = 1;
  LaidOutText c1 = lay(one(centred)), c2 = lay(one(spaced));
  ASSERT_EQ(c2.lines.size(), 1u);
  // Centring measures "ab" without its trailing spaces, so both lines start at the same x, while
  // the reported width still includes the spaces.
  EXPECT_FLOAT_EQ(c1.lines[0].x, c2.lines[0].x);
  EXPECT_GT(c2.lines[0].width, c1.lines[0].width);
}

TEST_F(ParagraphLayout, WrapOffBreaksOnlyWhereALineMustEnd) {
  const std::string words = "many words that would never fit in a narrow box";
  EXPECT_EQ(lay(one(paragraph_of({{words, style}})), {0, 0, 80, 300}, false).lines.size(), 1u);
  // The text holds U+2028, a line separator, which ends a line even with wrapping off.
  EXPECT_EQ(lay(one(paragraph_of({{"one\xE2\x80\xA8two", style}})), {0, 0, 80, 300}, false).lines.size(), 2u);
  // A paragraph ending in a line feed shows an empty last line; a lone line feed is one line.
  LaidOutText t = lay(one(paragraph_of({{"end\n", style}})));
  ASSERT_EQ(t.lines.size(), 2u);
  // The empty line starts at 3, the offset of the line feed itself, not at 4 behind it.
  EXPECT_EQ(t.lines[1].start, 3u);
  EXPECT_EQ(lay(one(paragraph_of({{"\n", style}}))).lines.size(), 1u);
}

TEST_F(ParagraphLayout, JustifiedLinesSpanTheWidth) {
  LayoutParagraph p = paragraph_of({{"the quick brown fox jumps over the lazy dog again and again", style}});
  p.alignment = 3;
  p.justify = true;
  LaidOutText t = lay(one(p), {0, 0, 200, 300});
  ASSERT_GT(t.lines.size(), 2u);
  // The loop stops before the last line, which keeps its natural width.
  for (size_t i = 0; i + 1 < t.lines.size(); ++i) EXPECT_NEAR(t.lines[i].width, 200.0f, 0.01f) << i;
  EXPECT_LT(t.lines.back().width, 200.0f);
  // A line ended by a line break is not stretched.
  LayoutParagraph br = paragraph_of({{"short\nline", style}});
  br.justify = true;
  // This line is not the last one, so it is the line feed that keeps it from being stretched to
  // 200.
  EXPECT_LT(lay(one(br), {0, 0, 200, 300}).lines[0].width, 100.0f);
}

TEST_F(ParagraphLayout, BulletsOfOnlySpacesAreNotDrawn) {
  LayoutParagraph p = paragraph_of({{"Item", style}});
  p.margin_left = 30;
  p.indent = -20;
  p.bullet_text = "  ";
  p.bullet_style = style;
  LaidOutText t = lay(one(p));
  EXPECT_EQ(t.lines[0].runs.size(), 1u);
  // A blank bullet leaves the text at the margin of 30; the negative indent does not pull it to
  // 10.
  EXPECT_FLOAT_EQ(t.lines[0].x, 30.0f);
  p.bullet_text = "\xE2\x80\xA2";
  t = lay(one(p));
  ASSERT_EQ(t.lines[0].runs.size(), 2u);
  EXPECT_EQ(t.lines[0].runs[0].text, "\xE2\x80\xA2");
  // The bullet hangs at margin plus indent, 30 - 20 = 10, as a run of its own in front of the
  // text. It takes the paragraph's start offset because it has no source text.
  EXPECT_FLOAT_EQ(t.lines[0].runs[0].x, 10.0f);
  EXPECT_EQ(t.lines[0].runs[0].start, 0u);
}

// A right-to-left paragraph with Latin text first. Runs stay in reading order in the line, Latin
// at index 0, and only their x values show the visual order: Hebrew on the left, ending where
// Latin begins.
TEST_F(ParagraphLayout, RightToLeftLinesMirrorHebrewRuns) {
  FontStore dv{2};
  auto dejavu = testing::system_font(testing::kDejaVuSans);
  if (!dejavu) GTEST_SKIP() << "DejaVu Sans is not installed";
  ASSERT_TRUE(dv.register_font("DejaVu Sans", *dejavu, false, false).ok());
  RunStyle st = plain_style(0, 20, "DejaVu Sans");
  LayoutParagraph p = paragraph_of({{"Latin ", st}, {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", st}}, 0);
  p.rtl = true;
  auto r = layout_paragraphs(dv, one(p), {0, 0, 400, 300}, false, true, 1.0f);
  ASSERT_TRUE(r.ok());
  const LaidOutLine& line = r->lines[0];
  ASSERT_EQ(line.runs.size(), 2u);
  const GlyphRun& latin = line.runs[0];
  const GlyphRun& hebrew = line.runs[1];
  EXPECT_LT(hebrew.x, latin.x);
  EXPECT_NEAR(hebrew.x + hebrew.width, latin.x, 0.01f);
  // Hebrew glyphs are mirrored: the first letter is drawn rightmost.
  EXPECT_GT(hebrew.glyphs.front().x, hebrew.glyphs.back().x);
  EXPECT_LT(latin.glyphs.front().x, latin.glyphs.back().x);
  // Bit-identical on a second run.
  auto again = layout_paragraphs(dv, one(p), {0, 0, 400, 300}, false, true, 1.0f);
  EXPECT_EQ(testing::line_bytes(r->lines), testing::line_bytes(again->lines));
}

TEST_F(ParagraphLayout, UnknownFaceFailsWithTheStoreMessage) {
  auto r = layout_paragraphs(store, one(paragraph_of({{"x", plain_style(9, 12)}})), {0, 0, 100, 100}, false, true, 1);
  ASSERT_FALSE(r.ok());
  // Layout puts "font error: " in front of the store's own text, so a change to either part shows
  // up here.
  EXPECT_EQ(r.error().message(), "font error: unknown FontId for this FontStore");
}

TEST(GlyphRuns, JoinSplitAndWidth) {
  // Builds a segment of one UTF-16 unit with one glyph. The segment's advance includes the letter
  // spacing share, while the glyph gets the advance without it.
  auto seg = [](std::string text, uint32_t start, float adv, float share = 0) {
    ShapedSegment s;
    s.text = std::move(text);
    s.style = plain_style(0, 12);
    s.start = start;
    s.end = start + 1;
    s.advance = adv;
    s.letter_spacing_share = share;
    s.glyphs.push_back({1, start, 0, adv - share, 0, 0});
    return s;
  };
  // Three 10 px clusters with 2 px letter spacing: 34 px.
  std::vector<ShapedSegment> segs{seg("a", 0, 12, 2), seg("b", 1, 12, 2), seg("c", 2, 12, 2)};
  auto runs = build_line_glyph_runs(segs, {}, 5, 20, 1);
  ASSERT_EQ(runs.size(), 1u);
  // The spacing after the last cluster is dropped: 3 * 12 - 2 = 34. The third glyph starts at 5 +
  // 2 * 12 = 29.
  EXPECT_FLOAT_EQ(runs[0].width, 34.0f);
  EXPECT_FLOAT_EQ(runs[0].glyphs[2].x, 29.0f);
  EXPECT_FLOAT_EQ(runs[0].glyphs[0].y_offset, 20.0f);
  // A gap in the UTF-16 ranges starts a new run; a missing final advance uses the own one.
  segs = {seg("a", 0, 10), seg("b", 2, 10)};
  runs = build_line_glyph_runs(segs, std::vector<float>{15}, 0, 0, 1);
  ASSERT_EQ(runs.size(), 2u);
  // "a" ends at unit 1 and "b" starts at 2, hence the split. The list's 15 replaces the first
  // segment's 10 and places the second run, which falls back to its own 10.
  EXPECT_FLOAT_EQ(runs[1].x, 15.0f);
  EXPECT_FLOAT_EQ(runs[1].width, 10.0f);
  // Neutral segments join either direction; Latin after Hebrew starts a new run.
  segs = {seg("\xD7\x90", 0, 10), seg(" ", 1, 5), seg("a", 2, 10)};
  runs = build_line_glyph_runs(segs, {}, 0, 0, 1);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "\xD7\x90 ");
  // A lone line feed yields nothing.
  segs = {seg("\n", 0, 0)};
  EXPECT_TRUE(build_line_glyph_runs(segs, {}, 0, 0, 1).empty());
  // Digits count as left to right, so a segment of digits cannot join a Hebrew run the way a space
  // does.
  EXPECT_EQ(text_direction_class("  12"), kDirLtr);
  EXPECT_EQ(text_direction_class(" ,"), kDirNeutral);
}

}  // namespace
}  // namespace qp::text
