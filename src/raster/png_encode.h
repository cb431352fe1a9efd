// PNG encoding of a pixmap: straight 8-bit RGBA, only the IHDR, IDAT and IEND chunks, and the
// same bytes for the same pixels on every run (fixed filter heuristic, the run-length zlib stream of deflate_rle.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "raster/pixmap.h"

namespace qp::raster {

// Premultiplied RGBA bytes to straight ones, in place: C·255/A rounded half up, at most 255;
// a fully transparent pixel becomes (0, 0, 0, 0) and an opaque one is left alone.
void unpremultiply(std::span<uint8_t> rgba);

// Un-premultiplies the pixmap (in place) and encodes it.
Result<std::vector<uint8_t>, std::string> encode_png(Pixmap& pixmap);

}  // namespace qp::raster
