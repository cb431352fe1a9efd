// Bitmap pictures (PNG, JPEG, GIF, BMP, TIFF and WebP) decoded into straight 8-bit RGBA under
// the per-render image budget: a picture is charged its pixel count and its decoded plus RGBA
// bytes once its header is read and before its pixels are, and refused when that would pass a
// budget. The EXIF orientation of JPEG, PNG, WebP and TIFF pictures is applied; a GIF gives
// its first frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "raster/picture_pixels.h"

namespace qp::raster {

inline constexpr uint64_t kMaxPicturePixels = 33554432;
inline constexpr uint64_t kMaxPictureBytes = 268435456;
inline constexpr uint64_t kRenderPicturePixels = 67108864;
inline constexpr uint64_t kRenderPictureBytes = 536870912;
// What one decoder may allocate for one picture.
inline constexpr uint64_t kDecoderAllocationLimit = 536870912;

struct ImageBudget {
  uint64_t pixels = 0;  // charged so far in this render
  uint64_t bytes = 0;
};

enum class BitmapFormat : uint8_t { Png, Jpeg, Gif, Bmp, Tiff, Webp };

// The format the bytes announce by their signature; none when no decoder knows them.
std::optional<BitmapFormat> sniff_bitmap(std::span<const uint8_t> bytes);

// Charges a picture of w x h pixels whose decoder holds `decoded` bytes; false (and nothing
// charged) when a per-picture or per-render limit refuses it.
bool charge_picture(ImageBudget& budget, uint64_t w, uint64_t h, uint64_t decoded);

// None when the format is not recognised, the data is damaged, the picture is empty or the
// budget refuses it.
std::optional<DecodedPicture> decode_bitmap(std::span<const uint8_t> bytes, ImageBudget& budget);

}  // namespace qp::raster
