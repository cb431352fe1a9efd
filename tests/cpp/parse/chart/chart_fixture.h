// Chart test helpers: parse compact chart markup into a ChartSpace under the built-in theme.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "model/chart/chart_space_json.h"
#include "parse/chart/chart_space_parse.h"
#include "style/default_theme.h"
#include "xml/reader.h"

namespace qp::parse::testing {

inline const model::Theme& default_theme() {
  static const model::Theme theme = style::theme_default();
  return theme;
}

// The element tree of `markup`; fails the test when it is not well-formed.
inline xml::XmlElement parse_xml(std::string_view markup) {
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto tree = xml::xml_parse_part(markup, "chart.xml", budget);
  EXPECT_TRUE(tree.ok()) << markup;
  return tree.ok() ? std::move(tree.value()) : xml::XmlElement("empty");
}

// A chart space whose chart element holds `chart_children`.
inline std::string chart_xml(std::string_view chart_children, std::string_view space_extra = "") {
  std::string s =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>";
  s.append(chart_children).append("</c:chart>").append(space_extra).append("</c:chartSpace>");
  return s;
}

// A chart space whose plot area holds `plot_children`.
inline std::string plot_xml(std::string_view plot_children, std::string_view chart_extra = "",
                            std::string_view space_extra = "") {
  std::string chart(chart_extra);
  chart.append("<c:plotArea>").append(plot_children).append("</c:plotArea>");
  return chart_xml(chart, space_extra);
}

inline std::optional<ChartSpace> parse_chart(std::string_view markup,
                                             const model::Theme& theme = default_theme()) {
  xml::XmlElement root = parse_xml(markup);
  return chart_parse_tree(root, theme);
}

// Parses and fails the test when no chart comes back.
inline ChartSpace must_parse(std::string_view markup) {
  auto chart = parse_chart(markup);
  EXPECT_TRUE(chart.has_value()) << markup;
  return chart ? std::move(*chart) : ChartSpace{};
}

template <class T>
std::string to_json(const T& value) {
  return json::serialize_view(value);
}

// The message (without position) of reading `text` as a T; empty when it reads.
template <class T>
std::string read_error(std::string_view text) {
  auto r = json::from_stored_json<T>(text);
  return r.ok() ? std::string() : r.error().message();
}

}  // namespace qp::parse::testing
