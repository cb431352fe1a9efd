// Our own BMP reader: Windows and OS/2 headers, 1-, 2-, 4- and 8-bit palettes, 16-, 24- and
// 32-bit pixels with default or bit-field channel masks, RLE4 and RLE8, bottom-up and top-down
// rows. Every offset and size is checked against the bytes; nothing is read past their end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "raster/picture_pixels.h"

namespace qp::raster {

// Asked once per picture after its header is read and before any pixel is decoded, with the
// width, the height and the bytes the decoder will hold; false refuses the picture.
using PictureAdmission = std::function<bool(uint64_t width, uint64_t height, uint64_t decoded_bytes)>;

// True when the bytes start like a BMP file ("BM").
bool looks_like_bmp(std::span<const uint8_t> bytes);

// The picture as straight RGBA, or none when it is damaged, unsupported or refused.
std::optional<DecodedPicture> decode_bmp(std::span<const uint8_t> bytes, const PictureAdmission& admit);

}  // namespace qp::raster
