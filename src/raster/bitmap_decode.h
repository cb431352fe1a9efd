// Bitmap pictures (PNG and JPEG) decoded into straight 8-bit RGBA under the per-render image
// budget: a picture is charged its pixel count and its decoded plus RGBA bytes before it is
// decoded, and refused when that would pass a budget.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qp::raster {

inline constexpr uint64_t kMaxPicturePixels = 33554432;
inline constexpr uint64_t kMaxPictureBytes = 268435456;
inline constexpr uint64_t kRenderPicturePixels = 67108864;
inline constexpr uint64_t kRenderPictureBytes = 536870912;

struct ImageBudget {
  uint64_t pixels = 0;  // charged so far in this render
  uint64_t bytes = 0;
};

struct DecodedPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight
};

// None when the format is not recognised, the data is damaged or the budget refuses it.
std::optional<DecodedPicture> decode_bitmap(std::span<const uint8_t> bytes, ImageBudget& budget);

}  // namespace qp::raster
