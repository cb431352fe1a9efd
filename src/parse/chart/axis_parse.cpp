/*
 * Builds one axis record from an axis element by looking up named children and converting each one
 * on its own, so a missing child affects just the members read from it. Range, log base and
 * orientation come from the nested "scaling" element, the rest from the axis element's direct
 * children. Text taken from the markup is copied into owned strings, while the type and position
 * become fixed words.
 */
#include "parse/chart/axis_parse.h"

#include "parse/chart/text_parse.h"

namespace qp::parse {

namespace {

std::optional<std::string> copied_value(const ChartNodes& children, std::string_view name) {
  auto v = chart_value_of(chart_find_child(children, name));
  if (!v) return std::nullopt;
  return std::string(*v);
}

const char* axis_type_of(std::string_view local) {
  if (local == "catAx") return "category";
  if (local == "dateAx") return "date";
  if (local == "serAx") return "series";
  // "valAx" lands here, as does any other name not matched above.
  return "value";
}

std::optional<std::string> position_of(std::optional<std::string_view> v) {
  // The length test comes first so that indexing is valid; "bottom" or an empty text gives none.
  if (!v || v->size() != 1) return std::nullopt;
  switch ((*v)[0]) {
    case 'b': return "bottom";
    case 'l': return "left";
    case 'r': return "right";
    case 't': return "top";
    default: return std::nullopt;
  }
}

const ChartNode* gridline_sp_pr(const ChartNodes& children, std::string_view name) {
  const ChartNode* grid = chart_find_child(children, name);
  return grid ? chart_find_child(grid->children, "spPr") : nullptr;
}

}  // namespace

ChartAxis chart_parse_axis(const ChartNode& axis) {
  const ChartNodes& kids = axis.children;
  static const ChartNodes kNone;
  const ChartNode* scaling = chart_find_child(kids, "scaling");
  const ChartNodes& sc = scaling ? scaling->children : kNone;

  ChartAxis a;
  a.id = copied_value(kids, "axId");
  a.axisType = axis_type_of(chart_local_name(axis));
  a.position = position_of(chart_value_of(chart_find_child(kids, "axPos")));
  a.title = chart_element_text(chart_find_child(kids, "title"));
  a.min = chart_child_number(sc, "min");
  a.max = chart_child_number(sc, "max");
  a.crossAxisId = copied_value(kids, "crossAx");
  a.crosses = chart_child_word(kids, "crosses", {"autoZero", "min", "max"});
  a.crossesAt = chart_child_number(kids, "crossesAt");
  a.crossBetween = chart_child_word(kids, "crossBetween", {"midCat", "between"});
  a.majorUnit = chart_child_number(kids, "majorUnit");
  a.minorUnit = chart_child_number(kids, "minorUnit");
  a.logarithmicBase = chart_child_number(sc, "logBase");
  // An absent orientation compares unequal to the text, so the axis counts as not reversed.
  a.reversed = chart_value_of(chart_find_child(sc, "orientation")) == "maxMin";
  if (const ChartNode* fmt = chart_find_child(kids, "numFmt")) {
    if (auto code = fmt->element->attribute("formatCode")) a.numberFormat = std::string(*code);
  }
  a.majorTickMark = copied_value(kids, "majorTickMark");
  a.minorTickMark = copied_value(kids, "minorTickMark");
  a.tickLabelPosition = copied_value(kids, "tickLblPos");
  a.hidden = chart_value_of(chart_find_child(kids, "delete")) == "1";
  // Presence alone switches gridlines on, even when the element has no "spPr" to style them.
  a.majorGridlines = chart_find_child(kids, "majorGridlines") != nullptr;
  a.minorGridlines = chart_find_child(kids, "minorGridlines") != nullptr;
  a.majorGridlineLine = chart_parse_line(gridline_sp_pr(kids, "majorGridlines"));
  a.minorGridlineLine = chart_parse_line(gridline_sp_pr(kids, "minorGridlines"));
  a.text = chart_parse_text_properties(chart_find_child(kids, "txPr"));
  a.line = chart_parse_line(chart_find_child(kids, "spPr"));
  return a;
}

}  // namespace qp::parse
