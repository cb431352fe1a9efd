/*
 * Checks the shaping cache alone and then behind a font store. Results go into a current
 * generation; when an insert would pass its cap on entries, key bytes or glyphs, that generation
 * becomes the previous one and a new one starts. A hit in the previous generation moves the entry
 * forward, so entries in use outlive a rotation. The store tests see the same caps through entry
 * counts.
 */
#include "text/shaping_cache.h"

#include <gtest/gtest.h>

#include "font_fixtures.h"
#include "text/font_store.h"
#include "text/ft_face.h"

namespace qp::text {
namespace {

ShapingKey key(uint32_t n, std::string text = "t") {
  return ShapingKey{0, 0x41400000u, std::move(text) + std::to_string(n), {}};
}

std::vector<ShapedGlyph> glyphs(size_t n) { return std::vector<ShapedGlyph>(n, ShapedGlyph{1, 0, 2, 0, 0}); }

TEST(ShapingCache, StoresOnlyWithinItsCaps) {
  struct Case {
    const char* name;
    size_t text_bytes;
    size_t features;
    size_t glyph_count;
    bool stored;
  } cases[] = {
      {"text at the cap", 65536, 0, 1, true},
      {"text over the cap", 65537, 0, 1, false},
      {"64 features", 1, 64, 1, true},
      {"65 features", 1, 65, 1, false},
      {"65536 glyphs", 1, 0, 65536, true},
      {"65537 glyphs", 1, 0, 65537, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapingCache cache;
    ShapingKey k{0, 0, std::string(c.text_bytes, 'a'), std::vector<Feature>(c.features, Feature{1, 0})};
    cache.insert(k, glyphs(c.glyph_count));
    EXPECT_EQ(cache.lookup(k).has_value(), c.stored);
    // A key is charged its text bytes plus 8 per feature, so 64 features on one byte of text count
    // 513. A refused entry must leave the total at 0.
    EXPECT_EQ(cache.current().key_bytes, c.stored ? c.text_bytes + 8 * c.features : 0u);
  }
}

TEST(ShapingCache, The4097thInsertRotatesAndHitsMoveToTheCurrentGeneration) {
  ShapingCache cache;
  for (uint32_t i = 0; i < 4096; ++i) cache.insert(key(i), glyphs(1));
  EXPECT_EQ(cache.current().entries.size(), 4096u);
  EXPECT_TRUE(cache.previous().entries.empty());

  cache.insert(key(4096), glyphs(1));
  EXPECT_EQ(cache.current().entries.size(), 1u);
  EXPECT_EQ(cache.previous().entries.size(), 4096u);

  auto hit = cache.lookup(key(0));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size(), 1u);
  // The hit moves the entry instead of copying it: previous drops to 4095, and current holds
  // key(4096) and key(0), one glyph each.
  EXPECT_EQ(cache.current().entries.count(key(0)), 1u);
  EXPECT_EQ(cache.previous().entries.count(key(0)), 0u);
  EXPECT_EQ(cache.previous().entries.size(), 4095u);
  EXPECT_EQ(cache.previous().glyph_count, 4095u);
  EXPECT_EQ(cache.current().glyph_count, 2u);

  // A second rotation drops the old previous generation whole.
  for (uint32_t i = 5000; i < 5000 + 4095; ++i) cache.insert(key(i), glyphs(1));
  // Current held 2 entries, so 4094 of these 4095 inserts fill it to 4096 and the last one
  // rotates. key(1) sat in the generation dropped here.
  EXPECT_EQ(cache.current().entries.size(), 1u);
  EXPECT_EQ(cache.previous().entries.size(), 4096u);
  EXPECT_FALSE(cache.lookup(key(1)));
}

TEST(ShapingCache, RotatesOnKeyBytesAndGlyphCount) {
  ShapingCache bytes;
  bytes.insert(ShapingKey{0, 0, std::string(65536, 'a'), {}}, glyphs(1));
  for (uint32_t i = 1; i < 128; ++i) bytes.insert(ShapingKey{0, i, std::string(65536, 'a'), {}}, glyphs(1));
  // 128 keys of 65536 bytes make exactly 8388608, which still fits; the two bytes of key(0) then
  // force the rotation.
  EXPECT_EQ(bytes.current().key_bytes, 8388608u);
  bytes.insert(key(0), glyphs(1));
  EXPECT_EQ(bytes.current().entries.size(), 1u);

  ShapingCache many;
  for (uint32_t i = 0; i < 15; ++i) many.insert(key(i), glyphs(65536));
  many.insert(key(99), glyphs(16960));  // 15 x 65536 + 16960 = 1000000
  EXPECT_EQ(many.current().entries.size(), 16u);
  // The total stands exactly at the glyph cap, so a single further glyph rotates.
  many.insert(key(100), glyphs(1));
  EXPECT_EQ(many.current().entries.size(), 1u);
}

TEST(ShapingCache, ReinsertReplacesAndKeepsTotals) {
  ShapingCache cache;
  cache.insert(key(1), glyphs(3));
  cache.insert(key(1), glyphs(5));
  EXPECT_EQ(cache.current().entries.size(), 1u);
  // Replacing takes the old entry off the totals: 5 glyphs, not 8, and one key's bytes, not two.
  EXPECT_EQ(cache.current().glyph_count, 5u);
  EXPECT_EQ(cache.current().key_bytes, key(1).cost());
}

class StoreShaping : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.register_font("F", testing::fixture("base.ttf"), false, false).ok()); }
  FontStore store{1};
};

TEST_F(StoreShaping, CachesByTextLengthAndSizeBits) {
  ASSERT_TRUE(store.shape(0, std::string(65536, 'A'), {}, 12.0f).ok());
  EXPECT_EQ(store.shaping_cache_counts().current_entries, 1u);
  ASSERT_TRUE(store.shape(0, std::string(65537, 'A'), {}, 12.0f).ok());
  EXPECT_EQ(store.shaping_cache_counts().current_entries, 1u);

  // Sizes are told apart by their bits: 12.000001f is the next float after 12.0f, and 0.0f and
  // -0.0f are equal as numbers but not as bits. Four new entries join the long text's one.
  for (float size : {12.0f, 12.000001f, 0.0f, -0.0f}) ASSERT_TRUE(store.shape(0, "AB", {}, size).ok());
  EXPECT_EQ(store.shaping_cache_counts().current_entries, 5u);
  ASSERT_TRUE(store.shape(0, "AB", {}, 12.0f).ok());
  EXPECT_EQ(store.shaping_cache_counts().current_entries, 5u);

  std::vector<Feature> many(65, Feature{sfnt_tag('k', 'e', 'r', 'n'), 1});
  ASSERT_TRUE(store.shape(0, "AB", many, 12.0f).ok());
  EXPECT_EQ(store.shaping_cache_counts().current_entries, 5u);
}

TEST_F(StoreShaping, ScalesFontUnitsBySizeOverUnitsPerEm) {
  auto r = store.shape(0, "AB A", {}, 20.48f);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].glyph, 2u);
  EXPECT_EQ((*r)[0].cluster, 0u);
  // 20.48 over 2048 units per em is 0.01, so 1229 units become about 12.29.
  EXPECT_FLOAT_EQ((*r)[0].x_advance, 1229.0f * (20.48f / 2048.0f));
  EXPECT_EQ((*r)[2].glyph, 1u);
  EXPECT_EQ((*r)[3].cluster, 3u);

  auto empty = store.shape(0, "", {}, 12.0f);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto unknown = store.shape(9, "A", {}, 12.0f);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "unknown FontId for this FontStore");
}

TEST_F(StoreShaping, UnmappedCharactersShapeToGlyphZero) {
  auto r = store.shape(0, "A\xE4\xB8\x80", {}, 12.0f);  // A and U+4E00
  ASSERT_TRUE(r.ok());
  // The three UTF-8 bytes of U+4E00 become one glyph, and a missing mapping gives glyph 0 rather
  // than an error.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].glyph, 0u);
  EXPECT_EQ((*r)[1].cluster, 1u);
}

}  // namespace
}  // namespace qp::text
