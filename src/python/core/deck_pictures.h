// The picture side of a deck object: the cache of decoded pictures, created empty when the deck
// is opened and freed with it.
#pragma once

#include <mutex>

#include "raster/picture_cache.h"

namespace qp::python {

// A render takes `lock` after the glyph lock and holds both until its PNG is encoded.
struct DeckPictures {
  std::mutex lock;
  raster::PictureCache cache;
};

}  // namespace qp::python
