/*
 * Turns a picture's encoded bytes into premultiplied pixels, reusing the deck's cache where it
 * can. The content hash and the effects hash form the key. On a miss the bytes are sniffed,
 * decoded under the render's image budget, recoloured, premultiplied and stored.
 */
#include "raster/picture_source.h"

#include <cstring>

#include "raster/color_effects.h"
#include "raster/svg/picture.h"

namespace qp::raster {

namespace {

constexpr uint64_t kSvgSniffBytes = 1024;

}  // namespace

bool looks_like_svg(std::span<const uint8_t> bytes) {
  size_t at = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\f' ||
                               bytes[at] == '\r')) {
    ++at;
  }
  if (at >= bytes.size() || bytes[at] != '<') return false;
  // The window counts from the first byte, including any byte-order mark and white space, and
  // shrinks to the input's length so the search stays in bounds.
  const size_t window = std::min<size_t>(bytes.size(), kSvgSniffBytes);
  for (size_t i = 0; i + 4 <= window; ++i) {
    if (std::memcmp(bytes.data() + i, "<svg", 4) == 0) return true;
  }
  return false;
}

std::optional<PictureDecode> decode_picture(std::span<const uint8_t> bytes, ImageBudget& budget) {
  if (looks_like_svg(bytes)) return svg::svg_decode_picture(bytes, budget);
  auto pixels = decode_bitmap(bytes, budget);
  if (!pixels) return std::nullopt;
  PictureDecode out;
  out.natural_width = static_cast<float>(pixels->width);
  out.natural_height = static_cast<float>(pixels->height);
  out.pixels = std::move(*pixels);
  return out;
}

std::shared_ptr<const PreparedPicture> obtain_picture(PictureSources& sources, const std::string& asset_id,
                                                      std::span<const uint8_t> bytes,
                                                      const std::vector<render::PictureEffect>& effects,
                                                      PictureKey* key_out) {
  // The bytes are hashed once per asset id and render, so an id must keep naming the same bytes
  // while these sources live.
  auto [hashed, fresh] = sources.content_hashes.try_emplace(asset_id, 0);
  if (fresh) hashed->second = picture_content_hash(asset_id, bytes);
  const PictureKey key{hashed->second, picture_effects_hash(effects)};
  // Set before lookup and decoding, so the caller gets the key even when the result is null.
  if (key_out) *key_out = key;
  if (sources.cache) {
    if (auto hit = sources.cache->find(key)) return hit;
  }
  auto decoded = decode_picture(bytes, sources.budget);
  if (!decoded) return nullptr;
  DecodedPicture& px = decoded->pixels;
  // Effects work on straight colours, so they must run before the premultiplication below.
  picture_apply_color_effects(px.rgba, effects);
  for (size_t i = 0; i + 3 < px.rgba.size(); i += 4) {
    const uint32_t a = px.rgba[i + 3];
    if (a == 255) continue;
    // For example, 200 at alpha 128 becomes 100, and alpha 0 clears the colour.
    for (int k = 0; k < 3; ++k) px.rgba[i + k] = div255(px.rgba[i + k] * a);
  }
  // The width limit keeps a row's 4 x width bytes below 2^31, and the 64-bit product cannot
  // overflow.
  if (px.width > 536870911 || px.rgba.size() != uint64_t{4} * px.width * px.height) return nullptr;
  auto prepared = std::make_shared<PreparedPicture>();
  prepared->pixels = Pixmap{px.width, px.height, std::move(px.rgba)};
  prepared->natural_width = decoded->natural_width;
  prepared->natural_height = decoded->natural_height;
  // A picture too large for the cache is still returned and drawn.
  if (sources.cache) sources.cache->insert(key, prepared);
  return prepared;
}

}  // namespace qp::raster
