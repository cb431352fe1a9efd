#include "raster/paint_resample.h"

#include <agg_conv_transform.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>

namespace qp::raster {

namespace painting {

// Catmull-Rom weights of the four taps around a sample at fraction t past the second tap.
void cubic_weights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// One premultiplied sample of `pic` at picture coordinates (u, v), pixel centres at halves;
// taps outside the picture take the edge pixel, or wrap around when `repeat` is set. The
// result is clamped so that no colour exceeds its alpha.
void sample_bicubic(const Pixmap& pic, double u, double v, bool repeat, double out[4]) {
  u -= 0.5;
  v -= 0.5;
  const double fu = std::floor(u), fv = std::floor(v);
  double wx[4], wy[4];
  cubic_weights(u - fu, wx);
  cubic_weights(v - fv, wy);
  const int64_t x0 = static_cast<int64_t>(fu) - 1, y0 = static_cast<int64_t>(fv) - 1;
  const int64_t pw = pic.width, ph = pic.height;
  const auto wrap = [&](int64_t i, int64_t n) {
    if (repeat) {
      i %= n;
      return i < 0 ? i + n : i;
    }
    return std::clamp<int64_t>(i, 0, n - 1);
  };
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    if (wy[j] == 0) continue;
    const int64_t y = wrap(y0 + j, ph);
    double row[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      if (wx[i] == 0) continue;
      const uint8_t* p = pic.pixel(static_cast<uint32_t>(wrap(x0 + i, pw)), static_cast<uint32_t>(y));
      for (int k = 0; k < 4; ++k) row[k] += p[k] * wx[i];
    }
    for (int k = 0; k < 4; ++k) acc[k] += row[k] * wy[j];
  }
  out[3] = std::clamp(acc[3], 0.0, 255.0);
  for (int k = 0; k < 3; ++k) out[k] = std::clamp(acc[k], 0.0, out[3]);
}

// Whether a corner of `pic` under `placement` lies beyond the device coordinates the rasteriser
// holds (24.8 fixed point in an int), where they would wrap round.
static bool far_corner(const agg::trans_affine& placement, const Pixmap& pic) {
  constexpr double kFar = 4194304.0;
  const double w = pic.width, h = pic.height;
  const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  for (const auto& corner : corners) {
    double cx = corner[0], cy = corner[1];
    placement.transform(&cx, &cy);
    if (!(std::fabs(cx) < kFar) || !(std::fabs(cy) < kFar)) return true;
  }
  return false;
}

// A premultiplied picture drawn under `placement` (picture pixels to device pixels) with
// bicubic filtering, source-over, through an optional mask. Under a placement without rotation
// or skew the picture is resampled once for the device pixels it covers (and kept in `cache`
// under `key` when both are given, so that later renders at the same size reuse it); otherwise
// each covered pixel is sampled on its own.
void draw_picture(Pixmap& pm, const Pixmap& pic, const agg::trans_affine& placement, const Mask* mask,
                  PictureCache* cache, const PictureKey* key) {
  if (!transform_finite(placement) || std::fabs(placement.determinant()) < 1e-12) return;
  if (pic.width == 0 || pic.height == 0) return;
  agg::trans_affine inverse = placement;
  inverse.invert();
  agg::path_storage rect = rect_path(0, 0, static_cast<float>(pic.width), static_cast<float>(pic.height));
  agg::conv_transform<agg::path_storage, const agg::trans_affine> device(rect, placement);
  const auto sample_one = [&](uint32_t x, uint32_t y, double coverage) {
    double u = x + 0.5, v = y + 0.5;
    inverse.transform(&u, &v);
    double px[4];
    sample_bicubic(pic, u, v, false, px);
    uint8_t* d = pm.pixel(x, y);
    const double keep = 1.0 - px[3] * coverage / 255.0;
    for (int k = 0; k < 4; ++k) d[k] = to_byte(px[k] * coverage + d[k] * keep);
  };
  if (placement.shx != 0 || placement.shy != 0 || inverse.shx != 0 || inverse.shy != 0) {
    // A rotated or skewed picture whose corners lie beyond the rasteriser's range (only a
    // placement of absurd scale puts them there) is not drawn.
    if (far_corner(placement, pic)) return;
    sweep_masked(pm, device, false, mask, sample_one);
    return;
  }
  // The device pixels the picture touches, within the pixmap.
  double x0 = 0, y0 = 0, x1 = pic.width, y1 = pic.height;
  placement.transform(&x0, &y0);
  placement.transform(&x1, &y1);
  const double left_d = std::max(std::floor(std::min(x0, x1)), 0.0);
  const double top_d = std::max(std::floor(std::min(y0, y1)), 0.0);
  const double right_d = std::min(std::ceil(std::max(x0, x1)), static_cast<double>(pm.width));
  const double bottom_d = std::min(std::ceil(std::max(y0, y1)), static_cast<double>(pm.height));
  if (!(left_d < right_d) || !(top_d < bottom_d)) return;
  const int64_t left = static_cast<int64_t>(left_d), top = static_cast<int64_t>(top_d);
  const uint32_t width = static_cast<uint32_t>(right_d - left_d), height = static_cast<uint32_t>(bottom_d - top_d);
  ResampleKey rk;
  std::shared_ptr<const Pixmap> samples;
  if (cache && key) {
    rk.picture = *key;
    const double coefficients[6] = {placement.sx, placement.shy, placement.shx,
                                    placement.sy, placement.tx,  placement.ty};
    for (int k = 0; k < 6; ++k) rk.placement[k] = std::bit_cast<uint64_t>(coefficients[k]);
    rk.left = left;
    rk.top = top;
    rk.width = width;
    rk.height = height;
    samples = cache->find_resample(rk);
  }
  if (!samples) {
    const Affine inv{inverse.sx, inverse.shy, inverse.shx, inverse.sy, inverse.tx, inverse.ty};
    samples = std::make_shared<const Pixmap>(raster_resample_picture(pic, inv, left, top, width, height));
    if (cache && key) cache->insert_resample(rk, samples);
  }
  const auto draw_sample = [&](uint32_t x, uint32_t y, double coverage) {
    if (x < left || y < top || x - left >= width || y - top >= height) return sample_one(x, y, coverage);
    const uint8_t* s = samples->pixel(static_cast<uint32_t>(x - left), static_cast<uint32_t>(y - top));
    if (s[3] == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) return;
    uint8_t* d = pm.pixel(x, y);
    if (coverage == 1.0 && s[3] == 255) {
      std::memcpy(d, s, 4);  // what the blend below gives when nothing of the pixel is kept
      return;
    }
    const double keep = 1.0 - s[3] * coverage / 255.0;
    for (int k = 0; k < 4; ++k) d[k] = to_byte(s[k] * coverage + d[k] * keep);
  };
  // Corners beyond the rasteriser's fixed-point range (a picture of absurd scale): the rectangle
  // is cut to a pixel round the pixmap first, which leaves every pixel it covers as it was.
  if (far_corner(placement, pic)) {
    agg::path_storage cut;
    const double cl = std::max(std::min(x0, x1), -1.0), cr = std::min(std::max(x0, x1), pm.width + 1.0);
    const double ct = std::max(std::min(y0, y1), -1.0), cb = std::min(std::max(y0, y1), pm.height + 1.0);
    cut.move_to(cl, ct);
    cut.line_to(cr, ct);
    cut.line_to(cr, cb);
    cut.line_to(cl, cb);
    cut.close_polygon();
    sweep_masked(pm, cut, false, mask, draw_sample);
    return;
  }
  sweep_masked(pm, device, false, mask, draw_sample);
}

}  // namespace painting

using namespace painting;

Pixmap raster_resample_picture(const Pixmap& pic, const Affine& inverse_affine, int64_t left, int64_t top,
                               uint32_t width, uint32_t height) {
  const agg::trans_affine inverse(inverse_affine.sx, inverse_affine.shy, inverse_affine.shx, inverse_affine.sy,
                                  inverse_affine.tx, inverse_affine.ty);
  Pixmap out = Pixmap::transparent(width, height);
  if (pic.width == 0 || pic.height == 0 || width == 0 || height == 0) return out;
  // The taps and weights sample_bicubic finds for a coordinate (the weights worked out in double
  // and kept in float), edge pixels standing in past the picture's sides.
  struct Taps {
    uint32_t index[4];
    float weight[4];
  };
  const auto taps_at = [](double u, int64_t n, Taps& t) {
    u -= 0.5;
    const double f = std::floor(u);
    double w[4];
    cubic_weights(u - f, w);
    const int64_t first = static_cast<int64_t>(f) - 1;
    for (int k = 0; k < 4; ++k) {
      t.index[k] = static_cast<uint32_t>(std::clamp<int64_t>(first + k, 0, n - 1));
      t.weight[k] = static_cast<float>(w[k]);
    }
  };
  std::vector<Taps> columns(width), rows(height);
  for (uint32_t i = 0; i < width; ++i) {
    double u = static_cast<double>(left + i) + 0.5, v = static_cast<double>(top) + 0.5;
    inverse.transform(&u, &v);
    taps_at(u, pic.width, columns[i]);
  }
  for (uint32_t j = 0; j < height; ++j) {
    double u = static_cast<double>(left) + 0.5, v = static_cast<double>(top + j) + 0.5;
    inverse.transform(&u, &v);
    taps_at(v, pic.height, rows[j]);
  }
  // The sums run in float, the four channels of a pixel side by side (one SSE register where
  // available; the scalar loops add in the same order, so both give the same bytes). A whole
  // weight of one and zeros elsewhere keep a pixel exactly.
  // Each source row is filtered across once while output rows need it (four slots suffice: an
  // output row reads four source rows at most).
  std::vector<float> filtered[4];
  int64_t filtered_row[4] = {-1, -1, -1, -1};
  const auto across = [&](uint32_t row, const Taps& wanted) -> const std::vector<float>& {
    for (int k = 0; k < 4; ++k) {
      if (filtered_row[k] == row) return filtered[k];
    }
    int slot = 0;
    for (int k = 0; k < 4; ++k) {
      bool needed = false;
      for (int j = 0; j < 4; ++j) needed = needed || (wanted.weight[j] != 0 && filtered_row[k] == wanted.index[j]);
      if (!needed) {
        slot = k;
        break;
      }
    }
    std::vector<float>& line = filtered[slot];
    line.resize(static_cast<size_t>(width) * 4);
    const uint8_t* source = pic.pixel(0, row);
    for (uint32_t i = 0; i < width; ++i) {
      const Taps& t = columns[i];
      float* acc = &line[static_cast<size_t>(i) * 4];
#ifdef __SSE2__
      const __m128i zero = _mm_setzero_si128();
      __m128 sum = _mm_setzero_ps();
      for (int k = 0; k < 4; ++k) {
        int32_t bytes;
        std::memcpy(&bytes, source + static_cast<size_t>(t.index[k]) * 4, 4);
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(t.weight[k])));
      }
      _mm_storeu_ps(acc, sum);
#else
      for (int c = 0; c < 4; ++c) acc[c] = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p = source + static_cast<size_t>(t.index[k]) * 4;
        for (int c = 0; c < 4; ++c) acc[c] = acc[c] + static_cast<float>(p[c]) * t.weight[k];
      }
#endif
    }
    filtered_row[slot] = row;
    return line;
  };
  for (uint32_t j = 0; j < height; ++j) {
    const Taps& t = rows[j];
    const float* parts[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 4; ++k) {
      if (t.weight[k] != 0) parts[k] = across(t.index[k], t).data();
    }
    uint8_t* d = out.pixel(0, j);
    for (uint32_t i = 0; i < width; ++i, d += 4) {
      const size_t at = static_cast<size_t>(i) * 4;
#ifdef __SSE2__
      __m128 sum = _mm_setzero_ps();
      for (int k = 0; k < 4; ++k) {
        if (parts[k]) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(parts[k] + at), _mm_set1_ps(t.weight[k])));
      }
      // Alpha within 0..255 and each colour within 0..alpha, rounded half up.
      sum = _mm_max_ps(sum, _mm_setzero_ps());
      const __m128 alpha = _mm_min_ps(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(255.0f));
      sum = _mm_add_ps(_mm_min_ps(sum, alpha), _mm_set1_ps(0.5f));
      const __m128i ints = _mm_cvttps_epi32(sum);
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
      const int32_t bytes = _mm_cvtsi128_si32(packed);
      std::memcpy(d, &bytes, 4);
#else
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (!parts[k]) continue;
        for (int c = 0; c < 4; ++c) acc[c] = acc[c] + parts[k][at + c] * t.weight[k];
      }
      const float a = std::min(std::max(acc[3], 0.0f), 255.0f);
      d[3] = static_cast<uint8_t>(a + 0.5f);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(std::max(acc[c], 0.0f), a) + 0.5f);
#endif
    }
  }
  return out;
}

}  // namespace qp::raster
