// Fuzzes the whole road of a picture through the painter: signature sniffing, every bitmap
// decoder under the image budget, EXIF orientation, colour effects, the deck's picture cache,
// crop, tile, clip outline, shadow and outline stroke. The first 16 bytes choose the picture's
// options; the rest are the picture's bytes. Painting never fails on the picture itself, a
// picture is drawn or counted as skipped, and a second render is served by the cache.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "fuzz_target.h"
#include "raster/painter.h"

namespace fuzz_picture_road {

namespace {

using qp::render::PictureEffect;

float fraction(uint8_t b) { return static_cast<float>(static_cast<int8_t>(b)) / 100.0f; }

qp::render::ImagePrimitive picture_from(const uint8_t* options) {
  qp::render::ImagePrimitive img;
  img.assetId = "/ppt/media/image1";
  img.box.x = options[0] % 32;
  img.box.y = options[1] % 32;
  img.box.w = 1 + options[2] % 64;
  img.box.h = 1 + options[3] % 64;
  img.box.transform.rotationDeg = options[4] & 1 ? 30.0f : 0.0f;
  img.box.transform.flipH = options[4] & 2;
  if (options[5] & 1) img.crop = {fraction(options[6]), fraction(options[7]), fraction(options[8]), fraction(options[9])};
  if (options[5] & 2) img.tile = qp::render::DisplayTile{0.01f + options[10] / 64.0f, 0.01f + options[11] / 64.0f};
  if (options[5] & 4) {
    using C = qp::model::GeometryPathCommand;
    img.path = qp::render::DisplayPath{C{C::Move{0.5, 0}}, C{C::Line{1, 1}}, C{C::Line{0, 1}}, C{C::Close{}}};
  }
  if (options[5] & 8) {
    img.shadow = qp::render::DisplayShadow{};
    img.shadow->color = "#00000080";
    img.shadow->blur = options[12] % 8;
    img.shadow->dx = 3;
    img.shadow->dy = 2;
  }
  if (options[5] & 16) {
    img.stroke = qp::render::DisplayStroke{};
    img.stroke->color = "#123456";
    img.stroke->width = 1.5f;
  }
  const uint8_t which = options[13];
  if (which & 1) img.effects.push_back(PictureEffect{PictureEffect::Grayscale{}});
  if (which & 2) img.effects.push_back(PictureEffect{PictureEffect::Alpha{fraction(options[14])}});
  if (which & 4) img.effects.push_back(PictureEffect{PictureEffect::Luminance{fraction(options[14]), fraction(options[15])}});
  if (which & 8) img.effects.push_back(PictureEffect{PictureEffect::Duotone{"#102030", "#F0E0D0C0"}});
  if (which & 16) img.effects.push_back(PictureEffect{PictureEffect::BiLevel{fraction(options[15])}});
  if (which & 32) img.effects.push_back(PictureEffect{PictureEffect::ColorChange{"#FFFFFF", "#00000000", (which & 64) != 0}});
  return img;
}

}  // namespace

QP_FUZZ_TARGET(picture_road) {
  if (size < 16) return 0;
  std::map<std::string, std::vector<uint8_t>, std::less<>> media;
  media["/ppt/media/image1"].assign(data + 16, data + size);
  const qp::render::DisplayPrimitive primitive{picture_from(data)};
  qp::raster::PictureCache cache;
  for (int round = 0; round < 2; ++round) {
    qp::raster::Pixmap pm = qp::raster::Pixmap::transparent(48, 40);
    qp::raster::PainterState state;
    state.pending_media = &media;
    state.pictures.cache = &cache;
    // Tight budgets keep each run quick; pictures over them are skips.
    state.pictures.budget.pixels = qp::raster::kRenderPicturePixels - (1u << 20);
    auto painted = qp::raster::paint_primitive(pm, state, primitive, qp::raster::Affine{});
    if (!painted) std::abort();
    if (state.skipped_pictures > 1) std::abort();
    if (round == 1 && cache.size() > 0 && state.pictures.budget.pixels != qp::raster::kRenderPicturePixels - (1u << 20)) {
      std::abort();  // a cached picture is never charged again
    }
  }
  return 0;
}

}  // namespace fuzz_picture_road
