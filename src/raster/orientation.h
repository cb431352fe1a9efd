// EXIF orientation: reading the Orientation tag from an EXIF (TIFF-structured) block, and
// turning decoded pixels upright. Values follow EXIF: 1 upright, 2 mirrored, 3 turned half way,
// 4 flipped vertically, 5 transposed, 6 needing a quarter turn clockwise, 7 transversed,
// 8 needing a quarter turn anticlockwise.
#pragma once

#include <cstdint>
#include <span>

#include "raster/picture_pixels.h"

namespace qp::raster {

// The Orientation tag of IFD0 of a TIFF-structured block ("II*\0" or "MM\0*" first); 1 when the
// block is damaged or has no usable tag.
uint16_t exif_orientation(std::span<const uint8_t> tiff);

// The same, for an EXIF block that may begin with "Exif\0\0" (JPEG APP1, some PNG and WebP files).
uint16_t exif_block_orientation(std::span<const uint8_t> block);

// Rewrites `picture` upright for `orientation`; values outside 2..8 leave it alone.
void apply_orientation(DecodedPicture& picture, uint16_t orientation);

}  // namespace qp::raster
