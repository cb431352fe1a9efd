#include "raster/blur.h"

#include <algorithm>
#include <vector>

namespace qp::raster {

namespace {

// Blurs each of the `m` rows of `n` pixels of `src` into `dst`, transposed: pixel k of row y
// lands at (column y, row k) of an m-wide image.
void pass_transposed(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, uint32_t n, uint32_t m, uint32_t r) {
  const uint32_t window = 2 * r + 1;
  for (uint32_t y = 0; y < m; ++y) {
    const uint8_t* row = src.data() + static_cast<size_t>(y) * n * 4;
    for (uint32_t ch = 0; ch < 4; ++ch) {
      auto p = [&](uint64_t i) -> uint32_t { return row[std::min<uint64_t>(i, n - 1) * 4 + ch]; };
      uint32_t sum = (r + 1) * p(0);
      for (uint32_t i = 1; i <= r; ++i) sum += p(i);
      for (uint32_t k = 0; k < n; ++k) {
        dst[(static_cast<size_t>(k) * m + y) * 4 + ch] = static_cast<uint8_t>((sum + r) / window);
        sum = sum - p(k >= r ? k - r : 0) + p(static_cast<uint64_t>(k) + r + 1);
      }
    }
  }
}

}  // namespace

void shadow_box_blur(Pixmap& image, uint32_t r) {
  if (r == 0 || image.width == 0 || image.height == 0) return;
  std::vector<uint8_t> scratch(image.data.size());
  for (int i = 0; i < 3; ++i) {
    pass_transposed(image.data, scratch, image.width, image.height, r);   // rows, now transposed
    pass_transposed(scratch, image.data, image.height, image.width, r);  // columns, back in place
  }
}

}  // namespace qp::raster
