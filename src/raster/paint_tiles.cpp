// Tiled pictures: the crop kept, one tile pixmap (within its pixel cap) that repeats the
// picture at its tile scale, filtered separably with wrapping taps.
#include <cmath>
#include <cstdlib>

#include "raster/paint_pixels.h"
#include "raster/paint_resample.h"

namespace qp::raster {

namespace {

using painting::cubic_weights;
using painting::to_byte;

int32_t round_saturate_i32(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? INT32_MAX : INT32_MIN);
  return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

}  // namespace

std::optional<Pixmap> raster_tile_picture(const Pixmap& picture, float natural_w, float natural_h,
                                          const render::DisplayCrop& crop, float x, float y, float x1, float y1,
                                          float scale, float tile_sx, float tile_sy) {
  const float W = x1 - x, H = y1 - y;
  for (float v : {natural_w, natural_h, W, H, scale, tile_sx, tile_sy}) {
    if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
  }
  const int64_t pw = picture.width, ph = picture.height;
  if (pw == 0 || ph == 0) return std::nullopt;
  int64_t cl = 0, ct = 0, cr = 0, cb = 0;
  if (crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0) {
    const auto frac = [](float f) { return std::isfinite(f) ? std::clamp(static_cast<double>(f), 0.0, 1.0) : 0.0; };
    cl = round_saturate_i32(frac(crop.left) * pw);
    ct = round_saturate_i32(frac(crop.top) * ph);
    cr = round_saturate_i32(frac(crop.right) * pw);
    cb = round_saturate_i32(frac(crop.bottom) * ph);
  }
  const int64_t sw = pw - cr - cl, sh = ph - cb - ct;
  if (sw <= 0 || sh <= 0) return std::nullopt;
  Pixmap cropped;
  if (sw != pw || sh != ph) {
    cropped = Pixmap::transparent(static_cast<uint32_t>(sw), static_cast<uint32_t>(sh));
    for (int64_t row = 0; row < sh; ++row) {
      std::copy_n(picture.pixel(static_cast<uint32_t>(cl), static_cast<uint32_t>(ct + row)), sw * 4,
                  cropped.pixel(0, static_cast<uint32_t>(row)));
    }
  }
  const Pixmap& source = (sw != pw || sh != ph) ? cropped : picture;
  double B = std::sqrt(static_cast<double>(kMaxTilePixels) / (static_cast<double>(W) * H));
  B = std::isnan(B) ? scale : std::min(static_cast<double>(scale), B);
  const double tw_d = std::max(std::ceil(W * B), 1.0), th_d = std::max(std::ceil(H * B), 1.0);
  if (!(tw_d * th_d <= static_cast<double>(kMaxTilePixels) + tw_d + th_d + 1) || tw_d > 1e9 || th_d > 1e9) {
    return std::nullopt;
  }
  const uint32_t tw = static_cast<uint32_t>(tw_d), th = static_cast<uint32_t>(th_d);
  // One repeat of the source covers (natural size x tile scale x B) tile pixels, whatever part
  // of the picture the crop keeps.
  const double rx = natural_w * static_cast<double>(tile_sx) * B / pw;
  const double ry = natural_h * static_cast<double>(tile_sy) * B / ph;
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) return std::nullopt;
  Pixmap tile = Pixmap::transparent(tw, th);
  // The scale is the same everywhere, so the filter is separable: every tile column has fixed
  // taps and weights, and each source row is filtered horizontally once while rows need it.
  struct Taps {
    uint32_t index[4];
    double weight[4];
  };
  const auto taps_for = [](uint32_t out, double ratio, int64_t n) {
    std::vector<Taps> taps(out);
    for (uint32_t i = 0; i < out; ++i) {
      const double u = (i + 0.5) / ratio - 0.5;
      const double f = std::floor(u);
      cubic_weights(u - f, taps[i].weight);
      const int64_t first = static_cast<int64_t>(f) - 1;
      for (int k = 0; k < 4; ++k) {
        int64_t at = (first + k) % n;
        taps[i].index[k] = static_cast<uint32_t>(at < 0 ? at + n : at);
      }
    }
    return taps;
  };
  const std::vector<Taps> columns = taps_for(tw, rx, sw), rows = taps_for(th, ry, sh);
  std::vector<double> filtered[4];
  int64_t filtered_row[4] = {-1, -1, -1, -1};
  // Slots already handed out for the current tile row stay; of the others, the one whose row
  // lies furthest from the wanted row is refilled.
  const auto horizontal = [&](uint32_t row, bool (&pinned)[4]) -> const std::vector<double>& {
    for (int k = 0; k < 4; ++k) {
      if (filtered_row[k] == row) {
        pinned[k] = true;
        return filtered[k];
      }
    }
    int slot = -1;
    for (int k = 0; k < 4; ++k) {
      if (pinned[k]) continue;
      if (slot < 0 || filtered_row[k] < 0 ||
          (filtered_row[slot] >= 0 && std::llabs(filtered_row[k] - row) > std::llabs(filtered_row[slot] - row))) {
        slot = k;
        if (filtered_row[k] < 0) break;
      }
    }
    pinned[slot] = true;
    std::vector<double>& out = filtered[slot];
    out.assign(static_cast<size_t>(tw) * 4, 0.0);
    for (uint32_t tx = 0; tx < tw; ++tx) {
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = source.pixel(columns[tx].index[i], row);
        const double w = columns[tx].weight[i];
        for (int c = 0; c < 4; ++c) out[tx * 4 + c] += p[c] * w;
      }
    }
    filtered_row[slot] = row;
    return out;
  };
  for (uint32_t ty = 0; ty < th; ++ty) {
    const std::vector<double>* parts[4];
    bool pinned[4] = {false, false, false, false};
    for (int j = 0; j < 4; ++j) parts[j] = &horizontal(rows[ty].index[j], pinned);
    uint8_t* d = tile.pixel(0, ty);
    for (uint32_t tx = 0; tx < tw; ++tx, d += 4) {
      double px[4] = {0, 0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const double w = rows[ty].weight[j];
        for (int c = 0; c < 4; ++c) px[c] += (*parts[j])[tx * 4 + c] * w;
      }
      const double a = std::clamp(px[3], 0.0, 255.0);
      d[3] = to_byte(a);
      for (int c = 0; c < 3; ++c) d[c] = to_byte(std::clamp(px[c], 0.0, a));
    }
  }
  return tile;
}

}  // namespace qp::raster
