// The SVG picture pipeline. `svg_prepare_picture` checks the bytes, pre-scans and rewrites the
// markup into the accepted subset, pre-scans and parses the rewritten text again, audits it,
// builds the render tree and chooses a raster size under the work budget; `svg_render_picture`
// renders a prepared picture into straight-alpha RGBA. Every failure is one refusal code.
// No reference leaves the document: image references resolve to nothing, nothing is fetched
// or read from anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "raster/bitmap_decode.h"
#include "svg/limits.h"
#include "svg/refusal.h"
#include "svg/render_tree.h"

namespace qp::raster::svg {

using qp::svg::RtTree;
using qp::svg::SvgRefusal;

struct PreparedSvgPicture {
  std::unique_ptr<RtTree> tree;
  float intrinsic_width = 0, intrinsic_height = 0;
  uint32_t raster_width = 0, raster_height = 0;
  uint64_t work = 0;
};

struct SvgPixels {
  std::vector<uint8_t> rgba;  // straight alpha
  uint32_t width = 0, height = 0;
};

struct SvgRasterSize {
  uint32_t width = 0, height = 0;
  uint64_t work = 0;
};

std::variant<PreparedSvgPicture, SvgRefusal> svg_prepare_picture(std::span<const uint8_t> bytes,
                                                                 uint64_t work_budget);
std::variant<SvgPixels, SvgRefusal> svg_render_picture(const PreparedSvgPicture& picture);
std::variant<SvgRasterSize, SvgRefusal> svg_choose_raster_size(const RtTree& tree, uint64_t work_budget);

// Premultiplied to straight alpha, in place; pixels that are not valid premultiplied stay.
void svg_unpremultiply(std::span<uint8_t> rgba);

// The painter's side: prepares the picture under what is left of the per-render budget,
// charges its work, renders it. Nothing when it is refused or does not fit.
std::optional<PictureDecode> svg_decode_picture(std::span<const uint8_t> bytes, ImageBudget& budget);

}  // namespace qp::raster::svg
