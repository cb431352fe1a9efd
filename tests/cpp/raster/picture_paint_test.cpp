// Pictures through the painter: skips, crops, the deck's cache, the image budget, tiles,
// picture shadows and the clip-mask cache of shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "bmp_fixture.h"
#include "raster/painter.h"
#include "raster/picture_source.h"

namespace qp::raster {
namespace {

using C = model::GeometryPathCommand;
using Media = std::map<std::string, std::vector<uint8_t>, std::less<>>;

render::ImagePrimitive image(const char* asset, float x, float y, float w, float h) {
  render::ImagePrimitive img;
  if (asset) img.assetId = asset;
  img.box.x = x, img.box.y = y, img.box.w = w, img.box.h = h;
  return img;
}

struct Render {
  Media media;
  PictureCache cache;
  PainterState state;
  Pixmap pm;

  explicit Render(uint32_t w = 40, uint32_t h = 40) : pm(Pixmap::transparent(w, h)) { restart(); }
  void restart() {
    state = PainterState{};
    state.pending_media = &media;
    state.pictures.cache = &cache;
    pm = Pixmap::transparent(pm.width, pm.height);
  }
  Status<std::string> paint(render::ImagePrimitive img) {
    return paint_primitive(pm, state, render::DisplayPrimitive{std::move(img)}, Affine{});
  }
  const uint8_t* at(uint32_t x, uint32_t y) { return pm.pixel(x, y); }
};

TEST(PicturePaint, SkipsCountAndStillDrawTheOutline) {
  Render r;
  auto img = image(nullptr, 10, 10, 20, 20);
  img.stroke = render::DisplayStroke{};
  img.stroke->color = "#0000FF";
  img.stroke->width = 2;
  ASSERT_TRUE(r.paint(img));
  EXPECT_EQ(r.state.skipped_pictures, 1u);
  EXPECT_EQ(r.at(10, 20)[2], 255);  // the outline
  EXPECT_EQ(r.at(20, 20)[3], 0);    // no pixels

  r.media["junk"] = {1, 2, 3};
  // An SVG document the SVG pipeline refuses (a document type declaration).
  const std::string refused = "<!DOCTYPE svg><svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  r.media["svg"] = std::vector<uint8_t>(refused.begin(), refused.end());
  for (const char* id : {"missing", "junk", "svg"}) ASSERT_TRUE(r.paint(image(id, 0, 0, 5, 5)));
  EXPECT_EQ(r.state.skipped_pictures, 4u);
}

TEST(PicturePaint, CropsShowTheirPartOrNothing) {
  Render r;
  // Left half red, right half blue: 4 x 2.
  test::Bytes px(24, 0);  // rows of 12 bytes
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = px.data() + y * 12 + x * 3;
      p[x < 2 ? 2 : 0] = 255;
    }
  }
  r.media["p"] = test::bmp(4, 2, 24, 0, {}, px);
  auto img = image("p", 0, 0, 40, 20);
  img.crop.left = 0.25f;
  img.crop.right = 0.25f;
  ASSERT_TRUE(r.paint(img));
  EXPECT_EQ(r.state.skipped_pictures, 0u);
  // The middle half (one red and one blue column) fills the whole box.
  EXPECT_EQ(r.at(2, 10)[0], 255);
  EXPECT_EQ(r.at(37, 10)[2], 255);
  EXPECT_EQ(r.at(37, 10)[0], 0);
  EXPECT_EQ(r.at(20, 25)[3], 0);

  r.restart();
  img.crop.right = 0.75f;  // left + right = 1: nothing to show, not a skip
  ASSERT_TRUE(r.paint(img));
  EXPECT_EQ(r.state.skipped_pictures, 0u);
  EXPECT_EQ(r.at(20, 10)[3], 0);
}

TEST(PicturePaint, TheDeckCacheServesLaterRendersUntilEffectsChange) {
  Render r;
  r.media["p"] = test::solid_bmp(4, 4, 200, 100, 0);
  ASSERT_TRUE(r.paint(image("p", 0, 0, 8, 8)));
  EXPECT_EQ(r.state.pictures.budget.pixels, 16u);
  EXPECT_EQ(r.cache.size(), 1u);

  r.restart();
  ASSERT_TRUE(r.paint(image("p", 0, 0, 8, 8)));
  EXPECT_EQ(r.state.pictures.budget.pixels, 0u);  // served from the cache, nothing charged
  EXPECT_EQ(r.at(4, 4)[0], 200);

  auto grey = image("p", 0, 0, 8, 8);
  grey.effects.push_back(render::PictureEffect{render::PictureEffect::Grayscale{}});
  ASSERT_TRUE(r.paint(grey));
  EXPECT_EQ(r.state.pictures.budget.pixels, 16u);  // decoded again for the new effect list
  EXPECT_EQ(r.cache.size(), 2u);
  const uint8_t g = static_cast<uint8_t>(std::round((0.587 * 100 + 0.299 * 200) + 0.114 * 0));
  EXPECT_EQ(r.at(4, 4)[0], g);
  EXPECT_EQ(r.at(4, 4)[1], g);
}

// A 4 x 3 BMP whose every pixel differs.
test::Bytes ramp_bmp() {
  test::Bytes pixels;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      pixels.insert(pixels.end(), {uint8_t(40 * col + 10), uint8_t(70 * row + 5), uint8_t(255 - 50 * col - 20 * row)});
    }
  }
  return test::bmp(4, 3, 24, 0, {}, pixels);
}

TEST(PicturePaint, CachedResamplesDrawTheSamePixelsAsFreshOnes) {
  Render cached(48, 40);
  cached.media["p"] = ramp_bmp();
  const auto pic = image("p", 1.3f, 2.7f, 37.9f, 21.2f);
  ASSERT_TRUE(cached.paint(pic));
  const std::vector<uint8_t> first = cached.pm.data;
  EXPECT_EQ(cached.cache.resample_count(), 1u);
  cached.restart();
  ASSERT_TRUE(cached.paint(pic));  // served from the resample cache
  EXPECT_EQ(cached.cache.resample_count(), 1u);
  EXPECT_EQ(cached.pm.data, first);

  Render fresh(48, 40);
  fresh.media["p"] = ramp_bmp();
  fresh.state.pictures.cache = nullptr;
  ASSERT_TRUE(fresh.paint(pic));
  EXPECT_EQ(fresh.pm.data, first);
  EXPECT_NE(first[(20 * 48 + 10) * 4], first[(20 * 48 + 30) * 4]);  // the ramp is drawn

  // Another size is resampled again; the picture stays decoded once.
  cached.restart();
  ASSERT_TRUE(cached.paint(image("p", 0, 0, 8, 6)));
  EXPECT_EQ(cached.cache.resample_count(), 2u);
  EXPECT_EQ(cached.cache.size(), 1u);
}

TEST(PictureResample, OneToOneKeepsThePixels) {
  Pixmap pic = Pixmap::transparent(3, 2);
  for (size_t i = 0; i < pic.data.size(); ++i) pic.data[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 20 * i);
  const Pixmap same = raster_resample_picture(pic, Affine{}, 0, 0, 3, 2);
  EXPECT_EQ(same.data, pic.data);
  // Shifted by whole pixels, the window shows the picture's edge pixels beyond its sides.
  const Pixmap shifted = raster_resample_picture(pic, Affine{1, 0, 0, 1, -1, 0}, 1, 0, 4, 2);
  EXPECT_TRUE(std::equal(pic.data.begin(), pic.data.begin() + 12, shifted.data.begin()));
  EXPECT_TRUE(std::equal(pic.data.begin() + 8, pic.data.begin() + 12, shifted.data.begin() + 12));
}

TEST(ImageBudget, OneRenderChargesEveryDecodeAndSkipsPastTheLimit) {
  Render r;
  r.media["a"] = test::solid_bmp(4, 4, 1, 2, 3);
  r.media["b"] = test::solid_bmp(4, 4, 4, 5, 6);
  r.state.pictures.budget.pixels = kRenderPicturePixels - 20;  // room for one 16-pixel picture
  ASSERT_TRUE(r.paint(image("a", 0, 0, 4, 4)));
  ASSERT_TRUE(r.paint(image("b", 10, 0, 4, 4)));
  ASSERT_TRUE(r.paint(image("a", 20, 0, 4, 4)));  // already decoded: from the cache, free
  EXPECT_EQ(r.state.skipped_pictures, 1u);
  EXPECT_EQ(r.state.pictures.budget.pixels, kRenderPicturePixels - 4);
  EXPECT_EQ(r.at(1, 1)[0], 1);
  EXPECT_EQ(r.at(11, 1)[3], 0);
  EXPECT_EQ(r.at(21, 1)[0], 1);
}

TEST(ImageBudget, PerPictureAndPerRenderLimits) {
  struct Case {
    const char* what;
    uint64_t pixels_before, bytes_before, w, h, decoded;
    bool admitted;
  };
  const Case cases[] = {
      {"5000 squared JPEG", 0, 0, 5000, 5000, 5000ull * 5000 * 3, true},
      {"6000 squared is over one picture's pixels", 0, 0, 6000, 6000, 6000ull * 6000 * 3, false},
      {"one picture's bytes", 0, 0, 4000, 4000, 268435456, false},
      {"8000000 after 60000000", 60000000, 399999999, 4000, 2000, 4000ull * 2000 * 4, false},
      {"7000000 after 60000000", 60000000, 399999999, 3500, 2000, 3500ull * 2000 * 4, true},
      {"the render's bytes, at the limit", 0, 536870912 - 100, 5, 5, 0, true},
      {"the render's bytes, one past", 0, 536870912 - 100, 5, 5, 1, false},
      {"a zero side", 0, 0, 0, 5, 0, false},
      {"a side past 31 bits", 0, 0, 1ull << 40, 1, 0, false},
  };
  for (const auto& c : cases) {
    ImageBudget b{c.pixels_before, c.bytes_before};
    EXPECT_EQ(charge_picture(b, c.w, c.h, c.decoded), c.admitted) << c.what;
    EXPECT_EQ(b.pixels, c.pixels_before + (c.admitted ? c.w * c.h : 0)) << c.what;
  }
}

TEST(PictureTile, RepeatsTheSourceAndStaysWithinThePixelCap) {
  // A 2 x 1 picture, red then blue, tiled at its natural size in a 8 x 2 box at scale 1.
  Pixmap pic = Pixmap::transparent(2, 1);
  pic.data = {255, 0, 0, 255, 0, 0, 255, 255};
  auto tile = raster_tile_picture(pic, 2, 1, {}, 0, 0, 8, 2, 1, 1, 1);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 8u);
  EXPECT_EQ(tile->height, 2u);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(tile->pixel(x, 1)[x % 2 == 0 ? 0 : 2], 255) << x;

  // Rows wrap around too: three rows repeated down nine.
  Pixmap column = Pixmap::transparent(1, 3);
  column.data = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  auto rows = raster_tile_picture(column, 1, 3, {}, 0, 0, 1, 9, 1, 1, 1);
  ASSERT_TRUE(rows);
  for (uint32_t y = 0; y < 9; ++y) {
    EXPECT_EQ(std::vector<uint8_t>(rows->pixel(0, y), rows->pixel(0, y) + 4),
              std::vector<uint8_t>(column.pixel(0, y % 3), column.pixel(0, y % 3) + 4))
        << y;
  }

  // A large box at scale 4 is tiled coarser than the render scale.
  auto big = raster_tile_picture(pic, 2, 1, {}, 0, 0, 3000, 2000, 4, 1, 1);
  ASSERT_TRUE(big);
  EXPECT_LE(uint64_t{big->width} * big->height, kMaxTilePixels + big->width + big->height);
  EXPECT_LT(big->width, 3000u * 4);

  render::DisplayCrop all;
  all.left = 0.5f;
  all.right = 0.5f;
  EXPECT_FALSE(raster_tile_picture(pic, 2, 1, all, 0, 0, 8, 2, 1, 1, 1));
  EXPECT_FALSE(raster_tile_picture(pic, 2, 1, {}, 0, 0, 8, 2, 0, 1, 1));
  EXPECT_FALSE(raster_tile_picture(pic, 2, 1, {}, 0, 0, 8, 2, 1, -1, 1));
}

TEST(PicturePaint, ShadowsCastThePictureOrItsCroppedBox) {
  Render r(60, 40);
  // Left half opaque red, right half transparent (32-bit with alpha).
  test::Bytes px = {0, 0, 255, 255, 0, 0, 0, 0};
  r.media["p"] = test::bmp(2, 1, 32, 3, {}, px, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  auto img = image("p", 0, 0, 20, 10);
  img.shadow = render::DisplayShadow{};
  img.shadow->color = "#000000";
  img.shadow->dx = 30;
  img.shadow->dy = 20;
  ASSERT_TRUE(r.paint(img));
  EXPECT_EQ(r.at(33, 25)[3], 255);  // under the opaque half
  EXPECT_EQ(r.at(47, 25)[3], 0);    // under the transparent half
  EXPECT_EQ(r.at(3, 5)[0], 255);

  r.restart();
  img.crop.top = 0.01f;  // cropped: the shadow is cut to the box outline, still the picture's alpha inside
  ASSERT_TRUE(r.paint(img));
  EXPECT_EQ(r.at(33, 25)[3], 255);
  EXPECT_EQ(r.at(47, 25)[3], 0);
  EXPECT_EQ(r.at(33, 31)[3], 0);  // below the box
}

TEST(PictureSniff, SvgDocumentsByTheirStart) {
  const auto svg = [](std::string s) { return looks_like_svg(std::vector<uint8_t>(s.begin(), s.end())); };
  EXPECT_TRUE(svg("<svg xmlns='http://www.w3.org/2000/svg'/>"));
  EXPECT_TRUE(svg("\xEF\xBB\xBF \r\n\t<?xml version='1.0'?><svg/>"));
  EXPECT_FALSE(svg("<!--" + std::string(1030, '-') + "--><svg/>"));
  EXPECT_FALSE(svg("x<svg/>"));
  EXPECT_FALSE(svg(""));
  EXPECT_EQ(sniff_bitmap(test::solid_bmp(1, 1, 0, 0, 0)), BitmapFormat::Bmp);
  EXPECT_EQ(sniff_bitmap(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}), BitmapFormat::Gif);
  EXPECT_EQ(sniff_bitmap(std::vector<uint8_t>{'I', 'I', 42, 0}), BitmapFormat::Tiff);
  EXPECT_FALSE(sniff_bitmap(std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}));
}

TEST(ClipMaskCache, ShapesWithTheSameClipShareOneMask) {
  const render::DisplayPath square = {C{C::Move{0, 0}}, C{C::Line{1, 0}}, C{C::Line{1, 1}}, C{C::Line{0, 1}},
                                      C{C::Close{}}};
  const render::DisplayPath half = {C{C::Move{0, 0}}, C{C::Line{0.5, 0}}, C{C::Line{0.5, 1}}, C{C::Line{0, 1}},
                                    C{C::Close{}}};
  render::ShapePrimitive s;
  s.box.w = 20, s.box.h = 20;
  s.path = square;
  s.clip = half;
  s.fill = render::DisplayPaint::solid("#00FF00");
  Pixmap pm = Pixmap::transparent(30, 30);
  PainterState st;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(paint_primitive(pm, st, render::DisplayPrimitive{s}, Affine{}));
  EXPECT_EQ(st.clip_cache.built, 1u);
  EXPECT_EQ(pm.pixel(5, 5)[1], 255);
  EXPECT_EQ(pm.pixel(15, 5)[3], 0);  // clipped away
  // Another transform, another box or another clip builds a new mask.
  ASSERT_TRUE(paint_primitive(pm, st, render::DisplayPrimitive{s}, Affine{1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(st.clip_cache.built, 2u);
  s.box.x = 1;
  ASSERT_TRUE(paint_primitive(pm, st, render::DisplayPrimitive{s}, Affine{1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(st.clip_cache.built, 3u);
  s.clip->push_back(C{C::Close{}});
  ASSERT_TRUE(paint_primitive(pm, st, render::DisplayPrimitive{s}, Affine{1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(st.clip_cache.built, 4u);
}

}  // namespace
}  // namespace qp::raster
