/*
 * Turns model values such as colours, gradients, crops, effects and tiles into the plain values
 * that display primitives hold, and keeps the per-slide shape count and media access behind
 * SceneBuilder. Unusable input mostly yields none or a neutral default, so that callers can drop
 * the item and go on; the shape limit is the one error raised here. Resolution flows from
 * scene_media_bytes through image_dpi_probe to scene_media_dpi, whose result scales a tile in
 * scene_tile. Crops for stretched pictures go through crop_widened_by_fill_rect, which the picture
 * code shares.
 */
#include "render/scene_builder.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "style/color_resolve.h"

namespace qp::render {

SceneStatus SceneBuilder::count_shape() {
  ++shapeCount;
  // Counting comes first, so exactly kMaxSceneShapes shapes pass. The count is not taken back on
  // failure, and later calls fail as well.
  if (shapeCount > kMaxSceneShapes) {
    return err(SceneError::resource_limit("more than " + u64_text(kMaxSceneShapes) + " shapes"));
  }
  return Unit{};
}

float scene_clamp_px(float v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kMaxPixelMagnitude, kMaxPixelMagnitude);
}

float scene_clamp_size(float v) {
  if (!std::isfinite(v)) return 0;
  // Bounded from above alone: a negative size passes through unchanged, unlike in scene_clamp_px.
  return std::min(v, kMaxPixelMagnitude);
}

std::optional<std::string> scene_color_text(const model::ColorValue* color, const model::Theme& theme) {
  std::optional<std::string> text = style::color_value_resolve_hex_with_opacity(color, &theme);
  // An opaque alpha pair is cut off, so "#336699FF" becomes "#336699", while a translucent colour
  // keeps its nine characters. Code that tests for transparency relies on that length.
  if (text && text->size() == 9 && text->compare(7, 2, "FF") == 0) text->resize(7);
  return text;
}

std::optional<DisplayPaint> scene_gradient_paint(const model::GradientFill& gradient,
                                                 const model::Theme& theme) {
  DisplayPaint::Gradient g;
  if (gradient.type == model::GradientType::Path) {
    g.gradientType = GradientType::Path;
  } else if (gradient.type == model::GradientType::Rectangular) {
    g.gradientType = GradientType::Rectangular;
  } else if (gradient.type == model::GradientType::Radial) {
    g.gradientType = GradientType::Radial;
  }
  for (const model::GradientStop& stop : gradient.stops) {
    std::optional<std::string> color = scene_color_text(stop.color ? &*stop.color : nullptr, theme);
    // A stop without a resolvable colour is dropped and the others remain; the gradient fails when
    // none is left.
    if (!color) continue;
    // NaN positions fail both comparisons of clamp's checks alike; pin them to 0.
    float position = static_cast<float>(stop.position / 100000.0);
    position = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    g.stops.push_back(DisplayGradientStop{std::move(*color), position});
  }
  if (g.stops.empty()) return std::nullopt;
  // Stability matters for stops at the same position: two of them form a hard colour edge, and
  // swapping them would reverse its sides.
  std::stable_sort(g.stops.begin(), g.stops.end(),
                   [](const DisplayGradientStop& a, const DisplayGradientStop& b) { return a.position < b.position; });
  if (gradient.angle) g.angleDeg = static_cast<float>(*gradient.angle);
  return DisplayPaint{std::move(g)};
}

std::optional<std::span<const uint8_t>> scene_media_bytes(SceneBuilder& scene, std::string_view part_path) {
  MediaReads* reads = scene.engine.media;
  if (!reads) {
    // Created on the first read and kept in the builder, so later reads for the slide go through
    // the same object. The engine's reader takes precedence when there is one.
    if (!scene.ownMedia) scene.ownMedia.emplace(scene.package ? &scene.package->media : nullptr);
    reads = &*scene.ownMedia;
  }
  return reads->bytes(part_path);
}

namespace {

// The caller must ensure four readable bytes from at. Widening before the shift keeps a top byte
// of 0x80 or more out of the sign bit of an int.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

uint16_t be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

std::optional<double> png_dpi(std::span<const uint8_t> b) {
  // Starts after the eight-byte signature. A chunk is a four-byte length, a four-byte type, the
  // data and a four-byte checksum, so the walk moves at least 12 bytes a turn and must end.
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    // Held in 64 bits so that adding a length near the 32-bit limit cannot wrap past the bounds
    // checks.
    const uint64_t len = be32(b, pos);
    const bool phys = b[pos + 4] == 'p' && b[pos + 5] == 'H' && b[pos + 6] == 'Y' && b[pos + 7] == 's';
    const uint64_t data = pos + 8;
    if (phys && len >= 9 && data + len <= b.size()) {
      const uint32_t x = be32(b, data);
      // Unit 1 means pixels per metre, and an inch is 0.0254 m: 3780 gives 96.012 dpi. With any
      // other unit the numbers are just an aspect ratio, so no resolution is reported.
      if (b[data + 8] == 1 && x != 0) return x * 0.0254;
      return std::nullopt;
    }
    if (data + len + 4 > b.size()) return std::nullopt;
    pos = static_cast<size_t>(data + len + 4);
  }
  return std::nullopt;
}

std::optional<double> jpeg_dpi(std::span<const uint8_t> b) {
  size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (b[pos] != 0xFF) return std::nullopt;
    const uint8_t marker = b[pos + 1];
    const size_t len = be16(b, pos + 2);  // counts its own two bytes
    const size_t data = pos + 4;
    // A length above 13 guarantees that the unit byte at data + 7 and the two density bytes after
    // it belong to the segment.
    if (marker == 0xE0 && len > 13 && pos + 2 + len <= b.size()) {
      const uint16_t density = be16(b, data + 8);
      if (density == 0) return std::nullopt;
      if (b[data + 7] == 1) return static_cast<double>(density);
      // Unit 2 is dots per centimetre: 118 becomes 299.72 dpi. Unit 1 is already per inch.
      if (b[data + 7] == 2) return density * 2.54;
      return std::nullopt;
    }
    // The length leaves out the two marker bytes, hence the extra 2.
    pos += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> image_dpi_probe(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
    return png_dpi(bytes);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_dpi(bytes);
  return std::nullopt;
}

CropFractions crop_widened_by_fill_rect(const CropFractions& c, const model::PictureCrop& fill_rect) {
  const double fl = fill_rect.left / 100000.0, fr = fill_rect.right / 100000.0;
  const double ft = fill_rect.top / 100000.0, fb = fill_rect.bottom / 100000.0;
  // Only negative insets (the picture stretched past the box) crop more.
  auto extra = [](double own, double span) { return span > 0 ? std::max(-own, 0.0) / span : 0.0; };
  const double span_x = 1 - fl - fr, span_y = 1 - ft - fb;
  const double sx = 1 - c.left - c.right, sy = 1 - c.top - c.bottom;
  // The loss applies to the part the first crop left over, so it is scaled by sx and sy. With 0.2
  // already cropped left and right, sx is 0.6, the 1/6 becomes 0.1 and both sides end at 0.3.
  const CropFractions widened{c.left + sx * extra(fl, span_x), c.top + sy * extra(ft, span_y),
                              c.right + sx * extra(fr, span_x), c.bottom + sy * extra(fb, span_y)};
  // Falls back to the crop as given when widening would leave nothing to show.
  if (1 - widened.left - widened.right <= 0 || 1 - widened.top - widened.bottom <= 0) return c;
  return widened;
}

DisplayCrop picture_effective_crop(const model::PictureFill& fill) {
  auto frac = [](int32_t v) { return std::clamp(v / 100000.0, 0.0, 1.0); };
  CropFractions c{frac(fill.crop.left), frac(fill.crop.top), frac(fill.crop.right), frac(fill.crop.bottom)};
  // One exhausted axis resets all four sides, so the picture is shown uncropped before the fill
  // rectangle is taken into account.
  if (c.left + c.right >= 1 || c.top + c.bottom >= 1) c = {};
  const CropFractions w = crop_widened_by_fill_rect(c, fill.fillRect);
  return DisplayCrop{static_cast<float>(w.left), static_cast<float>(w.top), static_cast<float>(w.right),
                     static_cast<float>(w.bottom)};
}

std::optional<PictureEffect> scene_picture_effect(const model::BlipEffect& effect, const model::Theme& theme) {
  auto clampf = [](double v, float lo, float hi) {
    const float f = static_cast<float>(v);
    return std::isnan(f) ? f : std::clamp(f, lo, hi);
  };
  auto hex = [&](const std::optional<model::ColorValue>& c) {
    return style::color_value_resolve_hex_with_opacity(c ? &*c : nullptr, &theme);
  };
  using B = model::BlipEffect;
  // The case numbers follow the order of the alternatives in the effect's variant. Reordering them
  // there without changing this switch makes std::get throw.
  switch (effect.value.index()) {
    case 0: return PictureEffect{PictureEffect::BiLevel{clampf(std::get<B::BiLevel>(effect.value).threshold, 0, 1)}};
    case 1: return PictureEffect{PictureEffect::Grayscale{}};
    case 2: return PictureEffect{PictureEffect::Alpha{static_cast<float>(std::get<B::Alpha>(effect.value).amount)}};
    case 3: {
      const auto& l = std::get<B::Luminance>(effect.value);
      return PictureEffect{PictureEffect::Luminance{clampf(l.brightness, -1, 1), clampf(l.contrast, -1, 1)}};
    }
    case 4: {
      const auto& d = std::get<B::Duotone>(effect.value);
      auto s = hex(d.shadow), h = hex(d.highlight);
      // Both colours are needed; with one unresolved the effect is dropped and the caller carries
      // on with the rest.
      if (!s || !h) return std::nullopt;
      return PictureEffect{PictureEffect::Duotone{std::move(*s), std::move(*h)}};
    }
    default: {
      const auto& c = std::get<B::ColorChange>(effect.value);
      auto f = hex(c.from), t = hex(c.to);
      if (!f || !t) return std::nullopt;
      return PictureEffect{PictureEffect::ColorChange{std::move(*f), std::move(*t), c.useAlpha}};
    }
  }
}

TextInset text_inset_for_geometry(const model::ShapeNode* node, float w, float h) {
  static constexpr float kInscribed = 0.29289323f;  // 1 - 1/sqrt(2)
  const model::Shape* shape = node ? node->shape() : nullptr;
  if (!shape) return {};
  const std::string_view g = shape->geometry.text();
  // Gives the largest centred rectangle of the ellipse's proportions: its corners touch the curve
  // at 1/sqrt(2) of each half-axis. A width of 200 is inset by about 29.3 per side.
  if (g == "ellipse") return TextInset{w * kInscribed * 0.5f, h * kInscribed * 0.5f};
  if (g == "roundRect" || g == "round1Rect" || g == "round2SameRect" || g == "round2DiagRect") {
    // Adjust values are stored as fractions: 0.16667 is the default corner of a sixth.
    auto it = shape->adjustValues.find(std::string_view("adj"));
    double a = it == shape->adjustValues.end() ? 0.16667 : it->second;
    // Half the shorter side is the largest possible corner radius, hence the limit of 0.5.
    a = std::isnan(a) ? 0.16667 : std::clamp(a, 0.0, 0.5);
    float m = std::min(w, h);
    if (std::isnan(m)) m = w;
    const float r = m * static_cast<float>(a);
    // The inset reaches the middle of the corner arc: a 200 by 100 box with the default adjust
    // value has r = 16.67 and an inset of about 4.88 on both axes.
    return TextInset{r * kInscribed, r * kInscribed};
  }
  return {};
}

std::optional<double> scene_media_dpi(SceneBuilder& scene, const std::optional<std::string>& media_path) {
  if (!media_path) return std::nullopt;
  const auto bytes = scene_media_bytes(scene, *media_path);
  return bytes ? image_dpi_probe(*bytes) : std::nullopt;
}

DisplayTile scene_tile(const model::PictureTile& tile, std::optional<double> dpi) {
  // Tiles are measured at 96 pixels per inch, so a 192 dpi picture is drawn at half its pixel
  // size. A missing, non-finite or tiny resolution leaves the scale alone.
  const float factor = dpi && std::isfinite(*dpi) && *dpi > 1 ? static_cast<float>(96.0 / *dpi) : 1.0f;
  return DisplayTile{static_cast<float>(tile.scaleX) * factor, static_cast<float>(tile.scaleY) * factor};
}

}  // namespace qp::render
