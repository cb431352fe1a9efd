/*
 * Draws glyphs and labels into a sink that records the paths, then checks their points, the error
 * texts and what the cache holds. A draw takes the outline from the store's face, keeps it under
 * font and glyph, and sends it on scaled, placed and transformed. The first successful draw ties
 * the cache to the identity of that store, and draws from another store are refused afterwards.
 * Further tests cover vertical metrics, a face with 0 units per em, and several threads sharing
 * one store.
 */
#include "text/glyph_cache.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "font_fixtures.h"
#include "text/builtin_metrics.h"
#include "text/vertical_metrics.h"

namespace qp::text {
namespace {

// Keeps a copy of each path, because the sink only gets a reference and the tests look at the
// points after the draw has returned.
struct RecordingSink : PathSink {
  std::vector<GlyphPath> fills;
  void fill_path(const GlyphPath& p) override { fills.push_back(p); }
};

class Glyphs : public ::testing::Test {
 protected:
  // The order matters: the tests use font 0 for the Latin face and font 1 for the CJK face. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(store.register_font("F", testing::fixture("base.ttf"), false, false).ok());
    ASSERT_TRUE(store.register_font("CJK", testing::fixture("cjk.ttf"), false, false).ok());
  }
  FontStore store{11};
  GlyphCache cache;
  RecordingSink sink;
};

TEST_F(Glyphs, VerticalMetrics) {
  const RegisteredFace& latin = *store.face(0);
  const RegisteredFace& cjk = *store.face(1);
  // 1900 units at 20 px are 1900 * 20 / 2048 = 18.5546875, and the descender of -500 comes out as
  // a positive 4.8828125.
  EXPECT_EQ(vertical_metrics_at_size(latin, 20.0f), (VerticalMetrics{18.5546875f, 4.8828125f, 0.0f}));
  EXPECT_EQ(vertical_metrics_at_size(cjk, 20.0f), (VerticalMetrics{22.0703125f, 8.3984365f, 0.0f}));
  // Zero, negative, infinite and NaN sizes all give zero metrics instead of spreading into a
  // layout.
  for (float size : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    EXPECT_EQ(vertical_metrics_at_size(latin, size), VerticalMetrics{});
  }
  // Sizes are capped at 2184 px, so 5000 measures the same. The next check, one pixel below, shows
  // that the cap isn't lower.
  EXPECT_EQ(vertical_metrics_at_size(latin, 5000.0f), vertical_metrics_at_size(latin, 2184.0f));
  EXPECT_NE(vertical_metrics_at_size(latin, 2183.0f), vertical_metrics_at_size(latin, 2184.0f));
}

TEST_F(Glyphs, DrawsScaledOutlinesThroughTheSink) {
  // "A" is the rectangle (0,0)-(1200,1400); at 20.48 px one unit is 0.01 px, and y flips.
  Transform2D shift{1, 0, 0, 1, 100, 0};
  // The glyph's origin is (10, 50), and the transform adds 100 to x. The corner (0, 0) lands at
  // (110, 50). The opposite corner (1200, 1400) is 12 px right and 14 px up, which gives (122,
  // 36).
  ASSERT_TRUE(cache.draw_glyph(sink, store, 0, 2, 20.48f, 10, 50, shift).ok());
  ASSERT_EQ(sink.fills.size(), 1u);
  const GlyphPath& p = sink.fills[0];
  ASSERT_EQ(p.verbs, (std::vector<PathVerb>{PathVerb::Move, PathVerb::Line, PathVerb::Line, PathVerb::Line,
                                            PathVerb::Close}));
  EXPECT_FLOAT_EQ(p.points[0].x, 110);
  EXPECT_FLOAT_EQ(p.points[0].y, 50);
  EXPECT_FLOAT_EQ(p.points[2].x, 122);
  EXPECT_FLOAT_EQ(p.points[2].y, 36);
  EXPECT_EQ(cache.bound_store(), 11u);

  // The space glyph is cached as an empty outline and draws nothing.
  ASSERT_TRUE(cache.draw_glyph(sink, store, 0, 1, 12, 0, 0, {}).ok());
  EXPECT_EQ(sink.fills.size(), 1u);
  EXPECT_TRUE(cache.contains(0, 1));
}

TEST_F(Glyphs, QuadraticSplinesGetTheirImpliedPoints) {
  // At 2048 px one unit is one pixel, and this transform undoes the y flip of the draw, so the
  // recorded points are plain font units.
  Transform2D flip{1, 0, 0, -1, 0, 0};
  ASSERT_TRUE(cache.draw_glyph(sink, store, 0, 4, 2048, 0, 0, flip).ok());
  const GlyphPath& p = sink.fills.at(0);
  // TrueType outlines may leave out the on-curve point between two controls. It has to be put in
  // to get separate curves, each with a control and an end: points[1] is the first control and
  // points[2] the first end.
  ASSERT_EQ(p.verbs, (std::vector<PathVerb>{PathVerb::Move, PathVerb::Quad, PathVerb::Quad, PathVerb::Quad,
                                            PathVerb::Quad, PathVerb::Close}));
  EXPECT_EQ(p.points[0], (PathPoint{600, 0}));
  EXPECT_EQ(p.points[2], (PathPoint{1100, 350}));  // midpoint of two controls
  EXPECT_EQ(p.points.back(), (PathPoint{600, 0}));  // the closing curve returns to the start
}

TEST_F(Glyphs, FailuresStoreNothing) {
  struct Case {
    FontId font;
    uint32_t glyph;
    const char* text;
  } cases[] = {
      {0, 65536, "glyph id 65536 exceeds the font outline range"},
      {0, 5, "glyph id 5 out of range for this font"},
      {7, 1, "unknown FontId for this FontStore"},
  };
  for (const Case& c : cases) {
    auto r = cache.draw_glyph(sink, store, c.font, c.glyph, 12, 0, 0, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_EQ(cache.size(), 0u);
  // A failed draw must not bind the cache either; otherwise a bad first call would shut out every
  // other store.
  EXPECT_FALSE(cache.bound_store());
  EXPECT_TRUE(sink.fills.empty());
}

TEST_F(Glyphs, CacheIsBoundToOneStore) {
  ASSERT_TRUE(cache.draw_glyph(sink, store, 0, 2, 12, 0, 0, {}).ok());
  // Same font bytes and same font id, but another identity. Entries are found by font and glyph
  // alone, so without the binding the outline cached for the first store would answer for this
  // one.
  FontStore other(12);
  ASSERT_TRUE(other.register_font("F", testing::fixture("base.ttf"), false, false).ok());
  auto r = cache.draw_glyph(sink, other, 0, 2, 12, 0, 0, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "glyph cache is bound to another font store");
}

TEST_F(Glyphs, DrawsLabelsCentredInTheirRectangle) {
  ASSERT_TRUE(cache.draw_label(sink, store, 0, "", {0, 0, 100, 20}, {}).ok());
  EXPECT_TRUE(sink.fills.empty());

  ASSERT_TRUE(cache.draw_label(sink, store, 0, "AB", {0, 0, 100, 20}, {}).ok());
  ASSERT_EQ(sink.fills.size(), 2u);
  // Labels are drawn at 12 px. The advances are 1229 for A and 1100 for B, so the label is 2329 *
  // 12 / 2048, about 13.65 px wide, and starts near x = 43.18.
  const float unit = 12.0f / 2048.0f;
  const float total = 1229 * unit + 1100 * unit;
  // Centres the span from ascender to descender on the middle of the rectangle. The descender is
  // negative, so the sum is 1400 units or 8.203 px, and half of it below y = 10 gives a baseline
  // of about 14.10.
  const float baseline = 10.0f + (1900 * 12.0f / 2048.0f + -500 * 12.0f / 2048.0f) * 0.5f;
  EXPECT_FLOAT_EQ(sink.fills[0].points[0].x, (100 - total) * 0.5f);
  EXPECT_FLOAT_EQ(sink.fills[0].points[0].y, baseline);
  // B starts one advance of A further on, and its outline begins 100 units to the right of its own
  // origin.
  EXPECT_FLOAT_EQ(sink.fills[1].points[0].x, (100 - total) * 0.5f + 1229 * unit + 100 * unit);

  auto bad = cache.draw_label(sink, store, 9, "A", {0, 0, 1, 1}, {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown FontId for this FontStore");
}

TEST(GlyphCacheLimit, The8193rdOutlineDropsTheFirst) {
  QP_REQUIRE_FONT(dejavu, testing::kDejaVuSans);
  FontStore store(1);
  ASSERT_TRUE(store.register_font("A", dejavu, false, false).ok());
  // The same file goes in twice because outlines are kept per font id, which doubles the supply of
  // different ones. The assertion below makes sure that it is enough.
  ASSERT_TRUE(store.register_font("B", dejavu, false, false).ok());
  const uint32_t n = store.face(0)->reader().glyph_count();
  ASSERT_GT(2 * n, 8193u);
  GlyphCache cache;
  RecordingSink sink;
  uint32_t drawn = 0;
  for (FontId f = 0; f < 2 && drawn < 8193; ++f) {
    // Every draw uses a new pair of font and glyph, and both loops stop after 8193, one more than
    // the cache holds.
    for (uint32_t g = 0; g < n && drawn < 8193; ++g, ++drawn) {
      ASSERT_TRUE(cache.draw_glyph(sink, store, f, g, 12, 0, 0, {}).ok());
    }
  }
  EXPECT_EQ(cache.size(), 8192u);
  // Only the oldest outline goes, unlike the face's character cache, which empties as a whole.
  // Nothing is drawn twice here, so the test doesn't tell first stored from least recently used.
  EXPECT_FALSE(cache.contains(0, 0));
  EXPECT_TRUE(cache.contains(0, 1));
}

}  // namespace
}  // namespace qp::text

namespace qp::text {
namespace {

// A face whose head gives 0 units per em never registers (the reader refuses it); should one
// get in, nothing divides by its 0: shaping and drawing refuse it, metrics are all zeros and the
// agreement tests pass it.
TEST(ZeroUnitsPerEm, NothingDividesByIt) {
  FontStore store(1);
  ASSERT_TRUE(store.register_font("F", testing::fixture("base.ttf"), false, false).ok());
  // Changed after registration, which needs a good face, and before the first shaping, so no
  // result for 2048 units is cached yet.
  const_cast<RegisteredFace*>(store.face(0))->units_per_em = 0;

  auto shaped = store.shape(0, "AB", {}, 12.0f);
  ASSERT_FALSE(shaped.ok());
  EXPECT_EQ(shaped.error().message(), "font has no units per em");
  GlyphCache cache;
  RecordingSink sink;
  auto drawn = cache.draw_glyph(sink, store, 0, 2, 12, 0, 0, {});
  ASSERT_FALSE(drawn.ok());
  EXPECT_EQ(drawn.error(), "font has no units per em");
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(vertical_metrics_at_size(*store.face(0), 12.0f), VerticalMetrics{});
  const BuiltinFontMetrics* helvetica = builtin_metrics_lookup("helvetica", false, false);
  EXPECT_TRUE(builtin_advances_agree(store, 0, *helvetica));
  EXPECT_TRUE(vertical_metrics_agree(store.face(0), *helvetica));
}

// Renders of one deck share the store from several threads: the shaping cache and the glyph
// caches take their own locks.
TEST(FontStoreThreads, ConcurrentShapingAndLookupsAgree) {
  FontStore store(1);
  ASSERT_TRUE(store.register_font("F", testing::fixture("base.ttf"), false, false).ok());
  // Shaped before the threads start, so they all compare with one fixed result.
  auto expected = store.shape(0, "AB O", {}, 10.0f);
  ASSERT_TRUE(expected.ok());
  // The threads only count failures here, and the one check is made after they have all ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Odd rounds repeat the known text; even rounds shape a run of A's whose length depends on
        // round and thread. Round 2 in thread 1 shapes four of them.
        auto r = store.shape(0, i % 2 ? "AB O" : std::string(1 + (i + t) % 50, 'A'), {}, 10.0f);
        if (!r || (i % 2 && *r != *expected)) ++mismatches;
        // Looks up characters from U+0100 to U+2427 at most, for which the font has no glyph.
        // Finding one counts as a mismatch, just like an error.
        auto g = store.glyph_for_char(0, 0x100 + ((i * 7 + t) % 9000));
        if (!g || g->glyph) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace qp::text
