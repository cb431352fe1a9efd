/*
 * Checks that a laid-out paragraph is reused when text, style, box position and box width match,
 * and that the memory held stays bounded. The fixture tests lay text out through a FontStore and
 * count the entries of the cache inside it, so a hit shows as an unchanged count. The bound and
 * key tests call the cache functions directly and need no installed font.
 */
#include "text/layout_cache.h"

#include <gtest/gtest.h>

#include "layout_fixtures.h"
#include "text/paragraph_layout.h"

namespace qp::text {
namespace {

class LayoutCache : public ::testing::Test {
 protected:
  void SetUp() override {
    sans = testing::system_font(testing::kLiberationSans);
    if (!sans) GTEST_SKIP() << "Liberation Sans is not installed";
    ASSERT_TRUE(store.register_font("Liberation Sans", *sans, false, false).ok());
    body.paragraphs.push_back(testing::paragraph_of({{"Cached text body", testing::plain_style(0, 18)}}));
  }
  LaidOutText lay(const LayoutBody& b, LayoutBox box) {
    auto r = layout_paragraph_cached(store, b, box, false, true, 1.0f);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : LaidOutText{};
  }
  size_t entries() { return store.layout_cache().cache.entries.size(); }
  std::optional<std::vector<uint8_t>> sans;
  FontStore store{1};
  LayoutBody body;
};

TEST_F(LayoutCache, HitsAndMisses) {
  const LayoutBox box{10, 20, 200, 100};
  LaidOutText first = lay(body, box);
  EXPECT_EQ(entries(), 1u);
  LaidOutText second = lay(body, box);
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(testing::line_bytes(first.lines), testing::line_bytes(second.lines));
  EXPECT_EQ(first.height, second.height);
  lay(body, {10, 20, 200, 500});  // the height alone is not in the key
  EXPECT_EQ(entries(), 1u);
  // x, y and width each change by one pixel in turn, so three new keys join the first: 1 + 3 = 4.
  lay(body, {11, 20, 200, 100});
  lay(body, {10, 21, 200, 100});
  lay(body, {10, 20, 201, 100});
  EXPECT_EQ(entries(), 4u);
  LayoutBody red = body;
  red.paragraphs[0].runs[0].style.color = "#FF0000";
  lay(red, box);
  EXPECT_EQ(entries(), 5u);
  // Registration empties the cache.
  ASSERT_TRUE(store.register_font("Other", *sans, true, false).ok());
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(store.layout_cache().cache.total_cost, 0u);
}

TEST_F(LayoutCache, FailuresAndABrokenCacheStoreNothing) {
  LayoutBody bad = body;
  // No face 42 is registered, so layout fails, and the failure must not leave an entry behind.
  bad.paragraphs[0].runs[0].style.font.font = 42;
  EXPECT_FALSE(layout_paragraph_cached(store, bad, {0, 0, 100, 100}, false, true, 1.0f).ok());
  EXPECT_EQ(entries(), 0u);
  store.layout_cache().broken = true;
  lay(body, {0, 0, 100, 100});
  EXPECT_EQ(entries(), 0u);
  // Registration leaves a broken cache alone; layout still works without it.
  store.layout_cache().cache.entries.emplace("k", nullptr);
  // The null entry put in by hand is a marker: had registration cleared the cache, the count would
  // be 0.
  ASSERT_TRUE(store.register_font("Other", *sans, true, false).ok());
  EXPECT_EQ(entries(), 1u);
  EXPECT_FALSE(lay(body, {0, 0, 100, 100}).lines.empty());
}

// A result of about `mib` MiB of glyph cost.
LaidOutText heavy(double mib) {
  LaidOutText t;
  t.lines.resize(1);
  t.lines[0].runs.resize(1);
  // At 24 bytes a glyph, heavy(4) holds 174762 glyphs, 16 bytes short of 4 MiB. Four such results
  // stay 64 bytes under 16 MiB on glyphs alone, so the overheads tip them over.
  t.lines[0].runs[0].glyphs.resize(static_cast<size_t>(mib * 1048576 / 24));
  return t;
}

TEST(LayoutCacheBound, OldestGoFirstAndOversizeIsNeverStored) {
  GuardedTextLayoutCache cache;
  for (int i = 0; i < 5; ++i) layout_cache_offer(cache, "key" + std::to_string(i), heavy(4));
  // Four entries of 4 MiB and their overheads exceed 16 MiB: the oldest two are gone.
  EXPECT_LE(cache.cache.total_cost, kMaxLayoutCacheCost);
  EXPECT_FALSE(cache.cache.entries.count("key0"));
  EXPECT_TRUE(cache.cache.entries.count("key4"));
  EXPECT_EQ(cache.cache.entries.size(), 3u);
  // Over the limit on its own, so it is turned away without evicting the three entries already
  // held.
  layout_cache_offer(cache, "big", heavy(16.5));
  EXPECT_FALSE(cache.cache.entries.count("big"));
  EXPECT_EQ(cache.cache.entries.size(), 3u);
  // A key already present is left as it is.
  const uint64_t before = cache.cache.total_cost;
  layout_cache_offer(cache, "key4", heavy(1));
  EXPECT_EQ(cache.cache.total_cost, before);
}

TEST(LayoutCacheKey, FloatsKeepTheirBits) {
  LayoutBody b;
  // 0.0f and -0.0f compare equal as floats, so unequal keys show that the key is built from the
  // bits.
  EXPECT_NE(layout_cache_key(b, {0.0f, 0, 1, 1}, false, true, 1), layout_cache_key(b, {-0.0f, 0, 1, 1}, false, true, 1));
  EXPECT_EQ(layout_cache_key(b, {0, 0, 1, 1}, false, true, 1), layout_cache_key(b, {0, 0, 1, 99}, false, true, 1));
  EXPECT_EQ(layout_cache_key(b, {0, 0, 1, 1}, false, true, 1).size(), 23u);
}

}  // namespace
}  // namespace qp::text
