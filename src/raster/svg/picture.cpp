/*
 * Turns SVG bytes into straight RGBA pixels under a work budget shared between pictures.
 * Preparation checks and parses the input, rewrites its markup, then scans, parses and audits the
 * rewritten text before building a render tree and choosing a raster size. Rendering takes that
 * prepared picture and draws the tree scaled to the chosen size. svg_decode_picture joins the two,
 * charging the estimated work to the budget in between, and turns every refusal into an empty
 * result.
 */
#include "raster/svg/picture.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/utf.h"
#include "svg/limits.h"
#include "svg/audit.h"
#include "svg/estimate.h"
#include "svg/markup.h"
#include "raster/svg/renderer.h"
#include "xml/ns_document.h"

namespace qp::raster::svg {

// The SVG document: its markup, styles and render tree.
using namespace qp::svg;

namespace {

// Only the first pass reports a document type declaration as such; in the rewritten text it counts
// as malformed.
std::variant<xml::XmlNsDocument, SvgRefusal> parse(std::string_view text, bool first) {
  xml::XmlNsOptions options;
  options.max_nodes = kSvgNodeLimit;
  auto doc = xml::xml_parse_namespaced(text, options);
  if (!doc) {
    if (first && doc.error() == xml::XmlNsError::DocumentType) return SvgRefusal::Declaration;
    return SvgRefusal::Malformed;
  }
  return std::move(*doc);
}

// One estimate, failures inside it caught.
std::variant<SvgWorkEstimate, SvgRefusal> estimate(const RtTree& tree, uint32_t w, uint32_t h, double* allowance) {
  try {
    return svg_estimate_work(tree, w, h, allowance);
  } catch (...) {
    return SvgRefusal::InternalFailure;
  }
}

}  // namespace

// Tries 4, 3, 2 and 1 times the rounded-up size and takes the largest whose estimated peak and
// work fit, so 300x200 starts at 1200x800. The choice is then estimated again with a stroke
// allowance, and if it no longer fits, the size falls back to factor one.
std::variant<SvgRasterSize, SvgRefusal> svg_choose_raster_size(const RtTree& tree, uint64_t work_budget) {
  const float w = tree.width, h = tree.height;
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return SvgRefusal::Malformed;
  const float wc = std::max(std::ceil(w), 1.0f), hc = std::max(std::ceil(h), 1.0f);
  if (wc > kSvgRasterSideLimit || hc > kSvgRasterSideLimit) return SvgRefusal::TooBigRaster;
  struct Candidate {
    uint32_t w, h;
  };
  std::vector<Candidate> candidates;
  for (uint32_t f = 4; f >= 1; --f) {
    const float cw = wc * static_cast<float>(f), ch = hc * static_cast<float>(f);
    // Factor one is always admitted, having passed the side check above, so the list is never
    // empty and its last entry is the unscaled size.
    if (f == 1 || (cw <= kSvgRasterSideLimit && ch <= kSvgRasterSideLimit)) {
      candidates.push_back({static_cast<uint32_t>(cw), static_cast<uint32_t>(ch)});
    }
  }
  size_t chosen = candidates.size() - 1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto e = estimate(tree, candidates[i].w, candidates[i].h, nullptr);
    if (auto* r = std::get_if<SvgRefusal>(&e)) return *r;
    const SvgWorkEstimate& est = std::get<SvgWorkEstimate>(e);
    if (est.peak <= kEstimatePeakLimit && est.work <= work_budget) {
      chosen = i;
      break;
    }
  }
  const bool factor_one = chosen == candidates.size() - 1;
  double allowance = kSvgStrokeAllowance;
  auto second = estimate(tree, candidates[chosen].w, candidates[chosen].h, &allowance);
  if (auto* r = std::get_if<SvgRefusal>(&second)) return *r;
  const SvgWorkEstimate& est = std::get<SvgWorkEstimate>(second);
  // At factor one, work above the budget is accepted and only the peak can refuse; the returned
  // work lets the caller decide.
  if (est.peak <= kEstimatePeakLimit && (est.work <= work_budget || factor_one)) {
    return SvgRasterSize{candidates[chosen].w, candidates[chosen].h, est.work};
  }
  if (factor_one) return SvgRefusal::OverBudget;
  // The third estimate starts from whatever the second left in the allowance, plus one more full
  // allowance.
  allowance += kSvgStrokeAllowance;
  const Candidate& last = candidates.back();
  auto third = estimate(tree, last.w, last.h, &allowance);
  if (auto* r = std::get_if<SvgRefusal>(&third)) return *r;
  const SvgWorkEstimate& fallback = std::get<SvgWorkEstimate>(third);
  if (fallback.peak <= kEstimatePeakLimit) return SvgRasterSize{last.w, last.h, fallback.work};
  return SvgRefusal::OverBudget;
}

std::variant<PreparedSvgPicture, SvgRefusal> svg_prepare_picture(std::span<const uint8_t> bytes,
                                                                 uint64_t work_budget) {
  if (bytes.size() > kSvgInputLimit) return SvgRefusal::TooLarge;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!utf8_valid(text)) return SvgRefusal::NotSvg;
  if (uint8_t r = svg_prescan_markup(text); r != kSvgPass) return static_cast<SvgRefusal>(r);
  std::string rewritten;
  {
    // The inner scope frees the first document before the second parse, so both trees are not held
    // at once.
    auto first = parse(text, true);
    if (auto* r = std::get_if<SvgRefusal>(&first)) return *r;
    const xml::XmlNsDocument& doc = std::get<xml::XmlNsDocument>(first);
    const uint32_t root = doc.root();
    if (root == xml::kNoNode || doc.nodes[root].local != "svg") return SvgRefusal::NotSvg;
    auto out = svg_rewrite_markup(doc, text.size());
    if (auto* r = std::get_if<SvgRefusal>(&out)) return *r;
    rewritten = std::move(std::get<std::string>(out));
  }
  // The rewritten text is what gets built, so it passes through the same scan as the input.
  if (uint8_t r = svg_prescan_markup(rewritten); r != kSvgPass) return static_cast<SvgRefusal>(r);
  auto second = parse(rewritten, false);
  if (auto* r = std::get_if<SvgRefusal>(&second)) return *r;
  const xml::XmlNsDocument& doc = std::get<xml::XmlNsDocument>(second);
  if (uint8_t r = audit_svg_document(doc); r != kSvgPass) return static_cast<SvgRefusal>(r);
  PreparedSvgPicture picture;
  // Any exception while building becomes a refusal, including running out of memory.
  try {
    SvgBuildOptions options;
    auto tree = svg_build_tree(doc, options);
    if (auto* r = std::get_if<SvgRefusal>(&tree)) return *r;
    picture.tree = std::make_unique<RtTree>(std::move(std::get<RtTree>(tree)));
  } catch (...) {
    return SvgRefusal::InternalFailure;
  }
  auto size = svg_choose_raster_size(*picture.tree, work_budget);
  if (auto* r = std::get_if<SvgRefusal>(&size)) return *r;
  const SvgRasterSize& s = std::get<SvgRasterSize>(size);
  picture.intrinsic_width = picture.tree->width;
  picture.intrinsic_height = picture.tree->height;
  picture.raster_width = s.width;
  picture.raster_height = s.height;
  picture.work = s.work;
  return picture;
}

void svg_unpremultiply(std::span<uint8_t> rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    uint8_t* p = rgba.data() + i;
    const uint8_t a = p[3];
    // A channel above alpha is not a valid premultiplied value, so such a pixel is left as it is,
    // and an opaque one needs no change. Otherwise a channel of 50 at alpha 128 becomes 99.6 and
    // rounds to 100.
    if (a < p[0] || a < p[1] || a < p[2] || a == 255) continue;
    const double m = a / 255.0;
    for (int c = 0; c < 3; ++c) {
      // A fully transparent pixel divides 0 by 0; with 0.0 as the first argument, std::max returns
      // 0 for that NaN, so the order of arguments matters.
      p[c] = static_cast<uint8_t>(std::trunc(std::min(255.0, std::max(0.0, p[c] / m + 0.5))));
    }
  }
}

std::variant<SvgPixels, SvgRefusal> svg_render_picture(const PreparedSvgPicture& picture) {
  if (!picture.tree || picture.raster_width == 0 || picture.raster_height == 0) return SvgRefusal::TooBigRaster;
  Pixmap pixmap;
  try {
    pixmap = Pixmap::transparent(picture.raster_width, picture.raster_height);
  } catch (const std::bad_alloc&) {
    return SvgRefusal::TooBigRaster;
  }
  // The axes are scaled separately because each side was rounded up before being multiplied:
  // 10.5x20 at factor 4 is 44x80, giving about 4.19 across and 4 down.
  const float sx = static_cast<float>(picture.raster_width) / picture.intrinsic_width;
  const float sy = static_cast<float>(picture.raster_height) / picture.intrinsic_height;
  try {
    svg_render_tree(*picture.tree, pixmap, SvgMatrix{sx, 0, 0, sy, 0, 0});
  } catch (const std::bad_alloc&) {
    return SvgRefusal::TooBigRaster;
  }
  svg_unpremultiply(pixmap.data);
  SvgPixels out;
  out.rgba = std::move(pixmap.data);
  out.width = picture.raster_width;
  out.height = picture.raster_height;
  return out;
}

namespace {

// Prepares under what is left of the budget, charges the work, renders.
std::optional<PictureDecode> decode_charged(std::span<const uint8_t> bytes, ImageBudget& budget) {
  // Clamped to 0 because the unsigned subtraction would wrap once the budget is overspent.
  const uint64_t bytes_left = budget.bytes >= kRenderPictureBytes ? 0 : kRenderPictureBytes - budget.bytes;
  const uint64_t pixels_left = budget.pixels >= kRenderPicturePixels ? 0 : kRenderPicturePixels - budget.pixels;
  // One unit of work costs 8 budget bytes and one budget pixel, so the tighter of the two, or the
  // limit per picture, sets what may be spent.
  const uint64_t work_budget = std::min<uint64_t>({bytes_left / 8, pixels_left, kSvgPictureWorkLimit});
  auto prepared = svg_prepare_picture(bytes, work_budget);
  if (!std::holds_alternative<PreparedSvgPicture>(prepared)) return std::nullopt;
  const PreparedSvgPicture& picture = std::get<PreparedSvgPicture>(prepared);
  const uint64_t work = picture.work;
  // Needed although the budget was passed in, since a factor-one size can come back with more work
  // than that. A picture refused here is not charged.
  if (work > kSvgPictureWorkLimit || budget.pixels + work > kRenderPicturePixels ||
      budget.bytes + 8 * work > kRenderPictureBytes) {
    return std::nullopt;
  }
  // Charged before rendering, so a picture that then fails to render still uses up its share.
  budget.pixels += work;
  budget.bytes += 8 * work;
  auto pixels = svg_render_picture(picture);
  if (!std::holds_alternative<SvgPixels>(pixels)) return std::nullopt;
  SvgPixels& px = std::get<SvgPixels>(pixels);
  PictureDecode out;
  out.pixels.width = px.width;
  out.pixels.height = px.height;
  out.pixels.rgba = std::move(px.rgba);
  // The natural size is the document's own, not that of the enlarged raster.
  out.natural_width = picture.intrinsic_width;
  out.natural_height = picture.intrinsic_height;
  return out;
}

}  // namespace

std::optional<PictureDecode> svg_decode_picture(std::span<const uint8_t> bytes, ImageBudget& budget) {
  // Memory running out anywhere in the pipeline makes the picture skipped, never the render fail.
  try {
    return decode_charged(bytes, budget);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace qp::raster::svg
