// Where a picture's pixels come from when the painter draws it: the deck's picture cache, or
// else the decoders under the per-render image budget, followed by the picture's colour effects
// and premultiplication, the result going into the cache for later renders.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "raster/bitmap_decode.h"
#include "raster/picture_cache.h"
#include "render/display_list.h"

namespace qp::raster {

// True when the bytes are an SVG document: after an optional UTF-8 byte-order mark the first
// byte that is not white space is "<", and "<svg" occurs within the first 1024 bytes.
bool looks_like_svg(std::span<const uint8_t> bytes);

// Decodes one picture of either kind under the budget; none is a skip. SVG documents go to the
// SVG pipeline, everything else to the bitmap decoders.
std::optional<PictureDecode> decode_picture(std::span<const uint8_t> bytes, ImageBudget& budget);

// What one render keeps for obtaining pictures.
struct PictureSources {
  ImageBudget budget;
  PictureCache* cache = nullptr;  // the deck's, under its lock; none keeps nothing across renders
  std::unordered_map<std::string, uint64_t> content_hashes;  // by asset id, for this render
};

// The picture ready to draw, from the cache or freshly decoded; null when it is skipped. `key`,
// when given, receives the picture's cache key.
std::shared_ptr<const PreparedPicture> obtain_picture(PictureSources& sources, const std::string& asset_id,
                                                      std::span<const uint8_t> bytes,
                                                      const std::vector<render::PictureEffect>& effects,
                                                      PictureKey* key = nullptr);

}  // namespace qp::raster
