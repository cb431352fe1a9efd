/*
 * Reads pictures used as fills, and the colour effects inside a blip. drawing_parse_blip_fill gets
 * an identifier from drawing_blip_relationship_id, looks it up for the media path, then adds the
 * crop, the stretch insets and the tile scales. Raster and SVG candidates both go through embed_id
 * and are tested against the caller's relationships. drawing_parse_blip_effect is independent of
 * that path and converts one effect element per call.
 */
#include "parse/drawing/picture_fill_parse.h"

#include <algorithm>
#include <cmath>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/drawing/color_parse.h"

namespace qp::parse {

namespace {

// r:embed, else the first attribute whose local name is "embed"; empty counts as absent.
std::optional<std::string_view> embed_id(const xml::XmlElement& element) {
  auto id = element.attribute("r:embed");
  // This covers files that bind another prefix than r. It is tried only when r:embed is missing,
  // not when r:embed is empty.
  if (!id) id = element.attribute_by_local_name("embed");
  if (!id || id->empty()) return std::nullopt;
  return id;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, so the result does not depend on the locale. The extension URI thus
    // matches whatever the case of its hex digits.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The embed id of the svgBlip in the first SVG extension of the blip that has one.
std::optional<std::string_view> svg_id(const xml::XmlElement& blip) {
  for (const xml::XmlNode& node : blip.child("extLst").children) {
    const xml::XmlElement* ext = node.element();
    if (!ext || ext->local_name() != "ext") continue;
    auto uri = ext->attribute("uri");
    if (!uri || !ascii_iequals(*uri, kSvgBlipExtensionUri)) continue;
    // An extension with the right URI but no svgBlip is passed over. The first svgBlip found
    // decides: if its identifier is missing or empty the result is none, and later extensions are
    // not read.
    if (const xml::XmlElement* svg = ext->first_child("svgBlip")) return embed_id(*svg);
  }
  return std::nullopt;
}

const model::Relationship* find_relationship(std::span<const model::Relationship> rels,
                                             std::string_view id) {
  for (const model::Relationship& r : rels)
    if (r.id == id) return &r;
  return nullptr;
}

bool resolves(std::span<const model::Relationship> rels, std::optional<std::string_view> id) {
  if (!id) return false;
  const model::Relationship* r = find_relationship(rels, *id);
  // A relationship can be listed without a resolved target; it then counts as unresolved.
  return r && r->resolvedTarget;
}

// A tile scale: trimmed, divided by 100000, kept when finite, above 0 and at most 100.
double tile_scale(const xml::XmlElement& tile, std::string_view name) {
  auto text = tile.attribute(name);
  if (!text) return 1.0;
  auto v = parse_f64(trim_unicode_space(*text));
  if (!v) return 1.0;
  double s = *v / 100000.0;
  // A rejected scale becomes 1, not the nearest limit: 50000 gives 0.5, 10000000 gives 100, but
  // 20000000 gives 1.
  return std::isfinite(s) && s > 0.0 && s <= 100.0 ? s : 1.0;
}

// A whole-text number in 0..100000 (negative zero counts as 0) over 100000, else the default.
double fraction_or(const xml::XmlElement& element, std::string_view name, double fallback) {
  auto text = element.attribute(name);
  if (!text) return fallback;
  auto v = parse_finite_f64(*text);
  if (!v || *v < 0.0 || *v > 100000.0) return fallback;
  // A negative zero passes the range test because it is not below 0; adding 0.0 makes it a plain
  // 0, so no minus sign reaches the model.
  return (*v + 0.0) / 100000.0;
}

// A whole-text finite number over 100000, clamped to -1..1; 0 otherwise.
double signed_fraction(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  if (!text) return 0.0;
  auto v = parse_finite_f64(*text);
  if (!v) return 0.0;
  // Values out of range are clamped, not dropped: 150000 gives 1.5 and then 1, while -30000 gives
  // -0.3.
  return std::clamp(*v / 100000.0, -1.0, 1.0);
}

}  // namespace

model::PictureCrop drawing_parse_crop(const xml::XmlElement& rect) {
  model::PictureCrop c;
  c.left = xml_attr_i32(rect, "l").value_or(0);
  c.top = xml_attr_i32(rect, "t").value_or(0);
  c.right = xml_attr_i32(rect, "r").value_or(0);
  c.bottom = xml_attr_i32(rect, "b").value_or(0);
  return c;
}

std::optional<std::string_view> drawing_blip_relationship_id(
    const xml::XmlElement& blip, std::span<const model::Relationship> relationships) {
  auto raster = embed_id(blip);
  auto svg = svg_id(blip);
  if (resolves(relationships, raster)) return raster;
  if (resolves(relationships, svg)) return svg;
  // Neither candidate resolves, yet an identifier is still returned if there is one.
  // drawing_parse_blip_fill then makes a fill with a relationshipId but no mediaPartPath.
  return raster ? raster : svg;
}

std::optional<model::PictureFill> drawing_parse_blip_fill(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships) {
  if (element.local_name() != "blipFill") return std::nullopt;
  const xml::XmlElement* blip = element.first_child("blip");
  if (!blip) return std::nullopt;
  auto id = drawing_blip_relationship_id(*blip, relationships);
  if (!id) return std::nullopt;

  model::PictureFill fill;
  fill.relationshipId = std::string(*id);
  if (const model::Relationship* r = find_relationship(relationships, *id))
    fill.mediaPartPath = r->resolvedTarget;
  fill.crop = drawing_parse_crop(element.child("srcRect"));
  fill.fillRect = drawing_parse_crop(element.child("stretch").child("fillRect"));
  if (const xml::XmlElement* tile = element.first_child("tile"))
    fill.tile = model::PictureTile{tile_scale(*tile, "sx"), tile_scale(*tile, "sy")};
  return fill;
}

std::optional<model::BlipEffect> drawing_parse_blip_effect(const xml::XmlElement& element) {
  using E = model::BlipEffect;
  std::string_view local = element.local_name();
  if (local == "alphaModFix") return E{E::Alpha{fraction_or(element, "amt", 1.0)}};
  if (local == "biLevel") return E{E::BiLevel{fraction_or(element, "thresh", 0.5)}};
  if (local == "grayscl") return E{E::Grayscale{}};
  if (local == "lum")
    return E{E::Luminance{signed_fraction(element, "bright"), signed_fraction(element, "contrast")}};
  if (local == "duotone") {
    E::Duotone d;
    for (const xml::XmlNode& node : element.children) {
      const xml::XmlElement* child = node.element();
      if (!child) continue;
      auto c = drawing_parse_color(*child);
      if (!c) continue;
      // The first colour that parses becomes the shadow and the second the highlight; later ones
      // are ignored. A child that yields no colour does not use up a place.
      if (!d.shadow) {
        d.shadow = std::move(c);
      } else {
        d.highlight = std::move(c);
        break;
      }
    }
    return E{std::move(d)};
  }
  if (local == "clrChange") {
    E::ColorChange change;
    change.from = drawing_first_color_in(element.first_child("clrFrom"));
    change.to = drawing_first_color_in(element.first_child("clrTo"));
    // A missing useA counts as true, so the attribute's presence is tested before its value is
    // read.
    change.useAlpha = !element.attribute("useA") || xml_attr_bool(element, "useA");
    return E{std::move(change)};
  }
  return std::nullopt;
}

}  // namespace qp::parse
