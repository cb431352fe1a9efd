// The value writer: every attribute value and style declaration that survives the markup rewrite
// is read with the reader of its kind and written again in one normalised form. A value that
// does not read is written as "x", which no reader accepts, so the property is invalid later.
// Also here: the reference readers shared with the audit, the reference check against the
// rewrite's id tables, and the safe-token check of ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "svg/element_kind.h"
#include "svg/refusal.h"
#include "svg/values.h"

namespace qp::svg {

enum class SvgValueKind : uint8_t {
  Length, Number, Paint, Color, StopColor, Reference, Keyword, Transform, DashArray,
  PaintOrder, ViewBox, AspectRatio, FontSize, PathData, Points
};

// The kind of a presentation property or attribute name, or none.
std::optional<SvgValueKind> svg_property_kind(std::string_view name);

// Appends the normalised value; returns kSvgPass or a refusal code.
uint8_t svg_write_value(SvgValueKind kind, std::string_view name, std::string_view value,
                        std::string& out, const SvgIdTables& ids);

void svg_write_number(std::string& out, double x);
void svg_write_length(std::string& out, double x, LengthUnit unit);
void svg_write_color(std::string& out, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void svg_write_keyword(std::string& out, std::string_view text);

// A whole text read as one length, nothing left over.
std::optional<SvgLength> svg_read_length(std::string_view text);

// An id, none (monostate), or a refusal code.
using SvgReference = std::variant<std::monostate, std::string, SvgRefusal>;
SvgReference svg_parse_href(std::string_view text);
SvgReference svg_parse_paint_reference(std::string_view text);
SvgReference svg_parse_iri_reference(std::string_view text);

uint8_t svg_check_reference(std::string_view id, std::string_view referencing_name,
                            const SvgIdTables& ids);
bool svg_is_safe_token(std::string_view text);

}  // namespace qp::svg
