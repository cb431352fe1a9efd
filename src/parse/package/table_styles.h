// The table styles part (tblStyleLst) into the model's style list. Seven style parts are read
// (whole table, the two row bands, first and last row and column); column bands and every other
// element are passed over. Nothing here fails.
#pragma once

#include <optional>
#include <string_view>

#include "model/table_style.h"
#include "xml/tree.h"

namespace qp::parse {

model::TableStyleList parse_table_style_list(const xml::XmlElement& root);
model::TableStyle parse_table_style(const xml::XmlElement& element);
model::TableStylePart parse_table_style_part(const xml::XmlElement& element);

// A border element (left, insideH, ...): its first ln; "none" when that holds noFill, a line
// otherwise; absent without ln.
std::optional<model::TableCellBorder> parse_table_cell_border(const xml::XmlElement& element);

// "1", "on", "true" -> true; "0", "off", "false" -> false; anything else, or none -> none.
std::optional<bool> parse_optional_bool(std::optional<std::string_view> value);

}  // namespace qp::parse
