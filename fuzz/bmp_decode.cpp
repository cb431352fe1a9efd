// Fuzzes our BMP reader. Whatever the bytes, a decode is refused or gives a picture whose pixel
// buffer holds exactly width x height RGBA pixels, within the size it asked admission for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_target.h"
#include "raster/bmp_decode.h"

namespace fuzz_bmp_decode {

QP_FUZZ_TARGET(bmp_decode) {
  uint64_t admitted_w = 0, admitted_h = 0;
  const qp::raster::PictureAdmission admit = [&](uint64_t w, uint64_t h, uint64_t) {
    admitted_w = w, admitted_h = h;
    return w * h <= 4u << 20;  // keeps each run small
  };
  const auto picture = qp::raster::decode_bmp(std::span<const uint8_t>(data, size), admit);
  if (!picture) return 0;
  if (picture->width != admitted_w || picture->height != admitted_h) std::abort();
  if (picture->rgba.size() != uint64_t{4} * picture->width * picture->height) std::abort();
  return 0;
}

}  // namespace fuzz_bmp_decode
