/*
 * Checks how a piece of a styled run is shaped and cut into one segment per cluster, with source
 * offsets, advances and break flags. The run() helper wraps the text in a RunPiece and collects
 * the segments in the fixture's out. Expected widths come from the fixture font's advances at a
 * size where one font unit is 0.01 px, so 1229 units read as 12.29 px.
 */
#include "text/run_segments.h"

#include <cstring>

#include <gtest/gtest.h>

#include "font_fixtures.h"
#include "text/builtin_metrics.h"

namespace qp::text {
namespace {

class RunSegments : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.register_font("F", testing::fixture("base.ttf"), false, false).ok());
    style.font.font = 0;
    style.size_pt = 15.36f;  // 20.48 px: one font unit is 0.01 px
  }
  // A piece_length of -1 means the rest of the text after piece_offset. The piece is given 100 as
  // its place in the paragraph's joined text, to which break positions refer, and 3 as its run
  // index. Nothing here clears out, so a test that counts segments after a second call must clear
  // it first.
  Status<std::string> run(std::string_view text, float scale = 1.0f, uint32_t utf16_start = 0,
                          uint32_t piece_offset = 0, int piece_length = -1, const BreakMap& breaks = {}) {
    RunPiece p{text, &style, utf16_start, piece_offset,
               piece_length < 0 ? static_cast<uint32_t>(text.size() - piece_offset) : static_cast<uint32_t>(piece_length),
               100, 3};
    return shape_run_segments(store, p, breaks, scale, out);
  }
  FontStore store{1};
  RunStyle style;
  std::vector<ShapedSegment> out;
};

TEST_F(RunSegments, OneSegmentPerClusterWithPositionsAndBreaks) {
  // "A" U+1F600 "B": the emoji is two UTF-16 units and maps to glyph 0.
  const std::string text = "xA\xF0\x9F\x98\x80" "B";
  // Break positions count bytes of the joined text: the emoji ends at byte 6 of this string and B
  // at byte 7, giving 106 and 107. The flag tells a mandatory break from an optional one.
  BreakMap breaks{{100 + 1 + 5, false}, {100 + 1 + 6, true}};  // ends of the emoji and of B
  ASSERT_TRUE(run(text, 1.0f, 10, 1, -1, breaks).ok());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text, "A");
  // The UTF-16 start of 10 belongs to the "x", which the piece skips, so "A" starts at 11.
  EXPECT_EQ(out[0].start, 11u);
  EXPECT_EQ(out[0].end, 12u);
  EXPECT_FALSE(out[0].break_after);
  EXPECT_EQ(out[1].start, 12u);
  EXPECT_EQ(out[1].end, 14u);
  EXPECT_TRUE(out[1].break_after);
  EXPECT_FALSE(out[1].mandatory);
  EXPECT_EQ(out[2].start, 14u);
  EXPECT_EQ(out[2].end, 15u);
  EXPECT_TRUE(out[2].mandatory);
  EXPECT_EQ(out[2].run_index, 3u);
  EXPECT_FALSE(out[2].tab);
  ASSERT_EQ(out[0].glyphs.size(), 1u);
  EXPECT_EQ(out[0].glyphs[0].cluster, 11u);
  EXPECT_FLOAT_EQ(out[0].advance, 12.29f);
  EXPECT_FLOAT_EQ(out[2].advance, 11.0f);
}

TEST_F(RunSegments, AutofitScaleRoundsThePointSize) {
  struct Case {
    float size_pt, scale, px;
  } cases[] = {
      {9.0f, 0.5f, 6.6666665f},   // 4.5 rounds away from zero to 5
      {4.0f, 0.1f, 96.0f / 72.0f},  // at least 1 point
      {9.0f, 1.0f, 12.0f},
      {9.3f, 1.0f, 9.3f * 96.0f / 72.0f},  // no rounding without a scale
  };
  // Compared exactly, because the shaping cache key holds the bits of the size and a last-bit
  // difference would be another key.
  for (const Case& c : cases) EXPECT_EQ(run_shaping_size_px(c.size_pt, c.scale), c.px);
}

TEST_F(RunSegments, NegativeLetterSpacingNeverMakesANegativeAdvance) {
  style.letter_spacing_pt = -3.75f;  // -5 px
  ASSERT_TRUE(run(" A").ok());
  ASSERT_EQ(out.size(), 2u);
  // The space keeps 5.12 - 5 = 0.12 px, so the full spacing still applies.
  EXPECT_FLOAT_EQ(out[0].letter_spacing_share, -5.0f);  // the space is 5.12 px wide
  EXPECT_FLOAT_EQ(out[1].letter_spacing_share, -5.0f);

  out.clear();
  // 3.75 * 0.6 is 2.25 pt, or 3 px. Spacing of -5 px would leave -2, so the share is cut to -3 and
  // the advance ends at 0.
  style.size_pt = 3.75f * 2048.0f / 1229.0f * 0.6f;  // "A" is 3 px wide
  ASSERT_TRUE(run("A").ok());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].letter_spacing_share, -3.0f);
  EXPECT_FLOAT_EQ(out[0].advance, 0.0f);
}

TEST_F(RunSegments, AdvanceOverrideMeasuresFromTheRecordWithoutLigatures) {
  const BuiltinFontMetrics* helvetica = builtin_metrics_lookup("helvetica", false, false);
  ASSERT_NE(helvetica, nullptr);
  style.font.advance_override = helvetica;
  ASSERT_TRUE(run("A\xE4\xB8\x80").ok());  // U+4E00 has no built-in advance: its own width
  ASSERT_EQ(out.size(), 2u);
  // The record's advances are thousandths of the font size, hence the division by 1000 before
  // scaling to 20.48 px.
  EXPECT_FLOAT_EQ(out[0].advance, static_cast<float>(*builtin_advance(*helvetica, 'A')) / 1000.0f * 20.48f);
  EXPECT_FLOAT_EQ(out[1].advance, 10.0f);  // glyph 0 is 1000 units
  // The run was shaped with ligatures off, so the cache holds that key.
  ShapingKey k{0, 0, "A\xE4\xB8\x80", {{sfnt_tag('l', 'i', 'g', 'a'), 0}, {sfnt_tag('c', 'l', 'i', 'g'), 0}}};
  float px = 20.48f;
  std::memcpy(&k.size_bits, &px, 4);
  EXPECT_TRUE(store.shaping_cache_holds(k, false));
}

TEST_F(RunSegments, EmptyPieceAndShapingFailure) {
  // A piece of length 0 succeeds and adds no segments.
  ASSERT_TRUE(run("abc", 1.0f, 0, 1, 0).ok());
  EXPECT_TRUE(out.empty());
  style.font.font = 5;
  auto r = run("abc");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown FontId for this FontStore");
}

TEST(RunSegmentsRtl, HebrewClustersComeInByteOrder) {
  QP_REQUIRE_FONT(dejavu, testing::kDejaVuSans);
  FontStore store(1);
  ASSERT_TRUE(store.register_font("DejaVu Sans", dejavu, false, false).ok());
  RunStyle style;
  style.size_pt = 12;
  const std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
  auto shaped = store.shape(0, text, {}, 16.0f);
  ASSERT_TRUE(shaped.ok());
  ASSERT_EQ(shaped->size(), 4u);
  EXPECT_GT((*shaped)[0].cluster, (*shaped)[3].cluster);  // visual order: falling clusters
  std::vector<ShapedSegment> out;
  RunPiece p{text, &style, 0, 0, static_cast<uint32_t>(text.size()), 0, 0};
  ASSERT_TRUE(shape_run_segments(store, p, {}, 1.0f, out).ok());
  ASSERT_EQ(out.size(), 4u);
  // Each letter takes two bytes but one UTF-16 unit, so segment i starts at unit i and byte 2 * i,
  // although the shaper returned the clusters in falling order.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].start, i);
    EXPECT_EQ(out[i].text, text.substr(2 * i, 2));
  }
}

}  // namespace
}  // namespace qp::text
