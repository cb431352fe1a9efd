#include "raster/picture_cache.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <string>

namespace qp::raster {
namespace {

using E = render::PictureEffect;

std::shared_ptr<const PreparedPicture> picture(uint32_t w, uint32_t h) {
  auto p = std::make_shared<PreparedPicture>();
  p->pixels = Pixmap::transparent(w, h);
  p->natural_width = static_cast<float>(w);
  p->natural_height = static_cast<float>(h);
  return p;
}

TEST(PictureHash, Xxh64OfTheFramedBytes) {
  // Published XXH64 values (seed 0): the empty input, which the empty effect list hashes, and "a".
  EXPECT_EQ(picture_effects_hash({}), 0xEF46DB3751D8E999ull);
  EXPECT_EQ(XXH64("a", 1, 0), 0xD24EC4F1A98C6E5Bull);
  // The content hash frames the id: its bytes, 0xFF, the byte count (64-bit little-endian), the bytes.
  const uint8_t framed[] = {'a', 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 'z'};
  const uint8_t body[] = {'z'};
  EXPECT_EQ(picture_content_hash("a", body), XXH64(framed, sizeof framed, 0));
  // So "a" + "zz" and "az" + "z" stay apart.
  const uint8_t zz[] = {'z', 'z'};
  EXPECT_NE(picture_content_hash("a", zz), picture_content_hash("az", body));
}

TEST(PictureHash, EffectListsHashByKindAndParameters) {
  const std::vector<std::vector<E>> lists = {
      {},
      {E{E::Grayscale{}}},
      {E{E::Alpha{0.5f}}},
      {E{E::Alpha{0.25f}}},
      {E{E::BiLevel{0.5f}}},
      {E{E::Duotone{"#000000", "#FFFFFF"}}},
      {E{E::Duotone{"#000000F", "FFFFFF"}}},
      {E{E::ColorChange{"#FFFFFF", "#000000", true}}},
      {E{E::ColorChange{"#FFFFFF", "#000000", false}}},
      {E{E::Grayscale{}}, E{E::Alpha{0.5f}}},
      {E{E::Alpha{0.5f}}, E{E::Grayscale{}}},
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(picture_effects_hash(lists[i]), picture_effects_hash(std::vector<E>(lists[i]))) << i;
    for (size_t j = i + 1; j < lists.size(); ++j) {
      EXPECT_NE(picture_effects_hash(lists[i]), picture_effects_hash(lists[j])) << i << " vs " << j;
    }
  }
}

TEST(PictureCache, EvictsOldestFirstToStayWithinBudget) {
  PictureCache cache(1000);  // bytes of pixels
  ASSERT_TRUE(cache.insert({1, 0}, picture(10, 10)));  // 400 bytes
  ASSERT_TRUE(cache.insert({2, 0}, picture(10, 10)));
  EXPECT_EQ(cache.used(), 800u);
  auto held = cache.find({1, 0});
  ASSERT_TRUE(held);
  ASSERT_TRUE(cache.insert({3, 0}, picture(10, 10)));  // evicts key 1
  EXPECT_FALSE(cache.find({1, 0}));
  EXPECT_TRUE(cache.find({2, 0}));
  EXPECT_TRUE(cache.find({3, 0}));
  EXPECT_EQ(cache.used(), 800u);
  // The evicted picture stays alive for whoever still draws it.
  EXPECT_EQ(held->pixels.data.size(), 400u);
  // Another effect list is another entry.
  EXPECT_FALSE(cache.find({2, 1}));
  // A picture larger than the whole budget empties the cache and is not kept.
  EXPECT_FALSE(cache.insert({4, 0}, picture(20, 20)));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.used(), 0u);
}

}  // namespace
}  // namespace qp::raster
