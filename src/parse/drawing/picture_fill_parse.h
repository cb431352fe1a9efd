// Pictures as fills (blipFill) and the colour effects written inside a blip.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "model/effects.h"
#include "model/picture_fill.h"
#include "model/relationship.h"
#include "xml/tree.h"

namespace qp::parse {

// The published extension URI of an SVG version of a picture.
inline constexpr std::string_view kSvgBlipExtensionUri = "{96DAC541-7B7A-43D3-8B79-37D633B846F1}";

// The relationship identifier of a blip: the raster picture's (r:embed) when its relationship
// resolves, else the SVG extension's when that resolves, else whichever is present (raster
// first). Empty identifiers count as absent. Borrowed from the element.
std::optional<std::string_view> drawing_blip_relationship_id(
    const xml::XmlElement& blip, std::span<const model::Relationship> relationships);

// The insets of a srcRect or fillRect (l, t, r, b as signed 32-bit decimals); 0 for each one that
// is absent or unreadable, so all four for a missing child's inert element.
model::PictureCrop drawing_parse_crop(const xml::XmlElement& rect);

// A blipFill element into a PictureFill; none for any other element, a blipFill without blip or
// without a usable identifier.
std::optional<model::PictureFill> drawing_parse_blip_fill(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships);

// One child of a blip: alphaModFix, biLevel, grayscl, lum, duotone or clrChange; none for others.
std::optional<model::BlipEffect> drawing_parse_blip_effect(const xml::XmlElement& element);

}  // namespace qp::parse
