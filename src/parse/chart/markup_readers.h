// The small readers that every chart reader shares: element names, values, bounded searches,
// number and text readers, colour texts and the default series colour.
//
// Chart readers see a chart part through the bounded element view that the package reader builds
// (xml/view.h), each node carrying the theme in force for the part. Names are compared as local
// names (after the last ':'), exactly; "the first child X" is the first direct child with that
// local name; "the first X below E" is found by a pre-order walk over E's children, each child
// being level 1, that looks no deeper than 64 levels. These readers never fail: anything missing
// or unreadable gives an absent value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart/chart_space.h"
#include "model/theme.h"
#include "xml/tree.h"
#include "xml/view.h"

namespace qp::parse {

// The chart model types are the document model's; the chart parsers fill them.
using namespace qp::model;

using ChartNode = xml::XmlElementView<model::Theme>;
using ChartNodes = std::vector<ChartNode>;

// The name's local part, which the name keeps ready (the text after its last ':').
inline std::string_view chart_local_name(const ChartNode& node) { return node.element->name.local_name(); }

// With a prefix: the attribute "prefix:name", then the attribute named exactly `name`.
std::optional<std::string_view> xml_attribute_prefixed(const xml::XmlElement& element,
                                                       std::optional<std::string_view> prefix,
                                                       std::string_view name);
// The value of an element: attribute "val", else "c:val".
std::optional<std::string_view> chart_value(const ChartNode& node);
// The value of a node that may be absent.
std::optional<std::string_view> chart_value_of(const ChartNode* node);

const ChartNode* chart_find_child(const ChartNodes& children, std::string_view name);
// The first node named `name` in a pre-order walk over `nodes` (level 1) and what lies below
// them, looking at most 64 levels deep.
const ChartNode* chart_find_descendant(const ChartNodes& nodes, std::string_view name);
// `node` itself when it has that name, else the first such node below it.
const ChartNode* chart_self_or_descendant(const ChartNode& node, std::string_view name);

// Digits only (after trimming Unicode white space), below 2^32; as a number.
std::optional<double> xml_parse_u32(std::optional<std::string_view> text);
// A finite number: "0x", "0b", "0o" integers or a decimal float, after trimming.
std::optional<double> xml_parse_number(std::optional<std::string_view> text);
// The trimmed text; none when nothing is left.
std::optional<std::string> xml_trimmed_string(std::string_view text);

// "1"/"true" true, "0"/"false" false, anything else absent, from the first child so named.
// The "val" of the named child read as a number, or absent.
std::optional<double> chart_child_number(const ChartNodes& children, std::string_view name);
// The "val" of the named child when it is one of `words`, or absent.
std::optional<std::string> chart_child_word(const ChartNodes& children, std::string_view name,
                                            std::initializer_list<std::string_view> words);
std::optional<bool> chart_optional_flag(const ChartNodes& children, std::string_view name);
// The untrimmed value of the first child named `letter`, as a finite decimal number.
std::optional<double> chart_layout_number(const ChartNodes& children, std::string_view letter);

// The colour text of the first colour child of `element` (document order, text skipped).
std::optional<std::string> chart_first_color(const xml::XmlElement& element,
                                             const model::Theme& theme);
// The colour text of the first "solidFill" at or below the first child "spPr" of `node`.
std::optional<std::string> chart_sppr_fill_color(const ChartNode& node);
// "#" and the theme's accent colour (k mod 6) + 1.
std::string chart_default_series_color(const model::Theme& theme, uint64_t k);
// The colours of the first 10 "gs" stops of a "gsLst"; none when one of them has no colour; an
// empty list without a "gsLst".
std::optional<std::vector<std::string>> chart_gradient_colors(const ChartNode* gs_list,
                                                              const model::Theme& theme);
bool chart_is_axis_element(const ChartNode& node);

// The text below an element, in document order.
std::string chart_collect_text(const ChartNode& node);

}  // namespace qp::parse
