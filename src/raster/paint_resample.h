// Picture resampling: Catmull-Rom weights, one bicubic sample, and a picture drawn under a
// placement (resampled once for the pixels it covers, and kept in the picture cache, when the
// placement neither rotates nor skews).
#pragma once

#include "raster/paint_pixels.h"
#include "raster/picture_cache.h"

namespace qp::raster::painting {

// Catmull-Rom weights of the four taps around a sample at fraction t past the second tap.
void cubic_weights(double t, double w[4]);

// One premultiplied sample of `pic` at picture coordinates (u, v), pixel centres at halves;
// taps outside the picture take the edge pixel, or wrap around when `repeat` is set. The
// result is clamped so that no colour exceeds its alpha.
void sample_bicubic(const Pixmap& pic, double u, double v, bool repeat, double out[4]);

// A premultiplied picture drawn under `placement` (picture pixels to device pixels) with
// bicubic filtering, source-over, through an optional mask. Under a placement without rotation
// or skew the picture is resampled once for the device pixels it covers (and kept in `cache`
// under `key` when both are given, so that later renders at the same size reuse it); otherwise
// each covered pixel is sampled on its own.
void draw_picture(Pixmap& pm, const Pixmap& pic, const agg::trans_affine& placement, const Mask* mask,
                  PictureCache* cache = nullptr, const PictureKey* key = nullptr);

}  // namespace qp::raster::painting
