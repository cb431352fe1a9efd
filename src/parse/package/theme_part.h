// Theme parts: the colour scheme, the major and minor fonts and the format scheme (the fills,
// lines and background fills that style references index). Missing members fall back to the
// built-in theme's.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "model/theme.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// The theme record of an element tree of a theme part. Never fails.
model::ThemePart theme_part_from_tree(std::string_view path, const xml::XmlElement& root,
                                      std::span<const model::Relationship> relationships);

// Reads the required theme part `path` under the budget.
Result<model::ThemePart, PptxParseError> theme_part_parse(
    std::string_view path, const PartMap& parts, const model::RelationshipMap& relationships,
    xml::ParseBudget& budget);

// A majorFont or minorFont element's children: latin, ea and cs typefaces and the script map
// (a repeated script keeps its first position and takes the later typeface).
model::ThemeFont theme_parse_font(const xml::XmlNodes& children);

// One fill per child element of a fillStyleLst or bgFillStyleLst, absent where the fill parser
// reads none; empty for a missing child's inert element.
std::vector<std::optional<model::ShapeFill>> theme_fill_style_list(const xml::XmlElement& list);

}  // namespace qp::parse
