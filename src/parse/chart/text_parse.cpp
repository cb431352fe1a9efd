/*
 * Extracts plain text, line settings and text properties from chart markup. Text is looked for in
 * rich runs first and in a cached "v" second. Text properties go through a search for the element
 * that holds them, then a field-by-field reader, then a check that drops a result with nothing
 * set. Values that cannot be read stay absent instead of turning into defaults.
 */
#include "parse/chart/text_parse.h"

#include <cmath>

#include "parse/chart/limits.h"

namespace qp::parse {

std::optional<std::string> chart_element_text(const ChartNode* node) {
  if (!node) return std::nullopt;
  if (const ChartNode* rich = chart_self_or_descendant(*node, "rich")) {
    std::vector<const ChartNode*> runs;
    chart_collect_text_runs(*rich, 0, runs);
    std::string joined;
    // Runs are joined without a separator and trimmed only as a whole, so "Net " and "sales" give
    // "Net sales".
    for (const ChartNode* t : runs) t->element->collect_text_into(joined);
    if (auto text = xml_trimmed_string(joined)) return text;
  }
  const ChartNode* v = chart_self_or_descendant(*node, "v");
  if (!v) return std::nullopt;
  return xml_trimmed_string(chart_collect_text(*v));
}

void chart_collect_text_runs(const ChartNode& node, uint32_t depth,
                             std::vector<const ChartNode*>& out) {
  // Pre-order with an explicit stack; a node deeper than 64 levels is neither taken nor entered.
  struct Frame {
    const ChartNode* node;
    uint32_t depth;
  };
  std::vector<Frame> stack;
  stack.push_back({&node, depth});
  while (!stack.empty() && out.size() < kChartTextRunsMax) {
    // A copy, because pop_back destroys the frame on the stack and the pushes below may move the
    // others.
    Frame f = stack.back();
    stack.pop_back();
    if (f.depth > kChartSearchDepth) continue;
    if (chart_local_name(*f.node) == "t") out.push_back(f.node);
    const ChartNodes& kids = f.node->children;
    // Pushed last to first, so that the first child is popped next and the runs come out in
    // document order.
    for (size_t k = kids.size(); k-- > 0;) stack.push_back({&kids[k], f.depth + 1});
  }
}

std::optional<ChartLine> chart_parse_line(const ChartNode* sp_pr) {
  if (!sp_pr) return std::nullopt;
  const ChartNode* ln = chart_find_child(sp_pr->children, "ln");
  if (!ln) return std::nullopt;
  ChartLine line;
  // Independent of the colour and width: an "ln" with none of these still yields a line.
  line.none = chart_find_child(ln->children, "noFill") != nullptr;
  if (const ChartNode* fill = chart_find_child(ln->children, "solidFill")) {
    line.color = chart_first_color(*fill->element, *fill->context);
  }
  line.widthEmu = xml_parse_number(ln->element->attribute("w"));
  return line;
}

bool chart_text_properties_any(const ChartTextProperties& p) {
  // Tests presence, not value, so an explicit bold of false counts as set.
  return p.font || p.sizePt || p.bold || p.italic || p.color || p.spacingPt;
}

std::optional<ChartTextProperties> chart_parse_text_properties(const ChartNode* node) {
  if (!node) return std::nullopt;
  const ChartNode* r = chart_self_or_descendant(*node, "defRPr");
  // "rPr" is tried only when there is no "defRPr"; one that exists but sets nothing ends in none.
  if (!r) r = chart_self_or_descendant(*node, "rPr");
  if (!r) return std::nullopt;
  ChartTextProperties p = chart_parse_run_properties(*r);
  if (!chart_text_properties_any(p)) return std::nullopt;
  return p;
}

namespace {

std::optional<bool> text_flag(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  if (*v == "1" || *v == "true") return true;
  if (*v == "0" || *v == "false") return false;
  return std::nullopt;
}

}  // namespace

ChartTextProperties chart_parse_run_properties(const ChartNode& r) {
  ChartTextProperties p;
  if (const ChartNode* latin = chart_self_or_descendant(r, "latin")) {
    if (auto face = latin->element->attribute("typeface")) p.font = xml_trimmed_string(*face);
  }
  // The attribute is in hundredths of a point: 1200 gives 12. Zero and negative sizes are left
  // unset.
  if (auto sz = xml_parse_number(r.element->attribute("sz")); sz && *sz > 0) p.sizePt = *sz / 100;
  p.bold = text_flag(r.element->attribute("b"));
  p.italic = text_flag(r.element->attribute("i"));
  if (const ChartNode* fill = chart_self_or_descendant(r, "solidFill")) {
    p.color = chart_first_color(*fill->element, *fill->context);
  }
  // Spacing may be negative, so the limit is on the magnitude: -50 gives -0.5, and 400000, the
  // largest accepted, gives 4000.
  if (auto spc = xml_parse_number(r.element->attribute("spc")); spc && std::fabs(*spc) <= 400000) {
    p.spacingPt = *spc / 100;
  }
  return p;
}

}  // namespace qp::parse
