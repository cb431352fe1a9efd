// Fuzzes the SVG picture pipeline: preparing any bytes either refuses with one of the 14 codes
// or gives a raster of 1 to 8191 pixels a side; a picture whose work fits the small budget
// renders to exactly 4 x width x height bytes of straight alpha. The budget is kept small, as
// the painter's check after preparing keeps it, so that runs stay fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "fuzz_target.h"
#include "raster/svg/picture.h"

namespace fuzz_svg_fuzz {

QP_FUZZ_TARGET(svg_fuzz) {
  using namespace qp::raster::svg;
  using namespace qp::svg;
  constexpr uint64_t kBudget = 262144;
  auto prepared = svg_prepare_picture(std::span<const uint8_t>(data, size), kBudget);
  if (auto* refusal = std::get_if<SvgRefusal>(&prepared)) {
    if (static_cast<uint8_t>(*refusal) > 13) std::abort();
    return 0;
  }
  const PreparedSvgPicture& picture = std::get<PreparedSvgPicture>(prepared);
  if (picture.raster_width < 1 || picture.raster_width > 8191 || picture.raster_height < 1 ||
      picture.raster_height > 8191) {
    std::abort();
  }
  if (picture.work > kBudget) return 0;  // the painter would skip it
  auto pixels = svg_render_picture(picture);
  if (auto* px = std::get_if<SvgPixels>(&pixels)) {
    if (px->rgba.size() != 4ull * px->width * px->height) std::abort();
  }
  return 0;
}

}  // namespace fuzz_svg_fuzz
