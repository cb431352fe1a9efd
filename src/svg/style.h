// Style attributes and style sheets of SVG pictures, accepted only in a narrow form: plain
// declaration lists, and sheets of type, class and id selectors joined by commas. This reads
// that form, refuses what lies outside it, collects local references, rewrites declarations
// through the value writer, and summarises sheets for the audit's budgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "svg/counters.h"
#include "svg/element_kind.h"
#include "svg/limits.h"
#include "svg/refusal.h"
#include "xml/ns_document.h"

namespace qp::svg {

struct SvgStyleStats {
  double max_stroke_width = 0;
  bool has_stroke = false;
  bool has_transform = false;
};

struct SvgSelector {
  std::optional<std::string> element_name;
  std::vector<std::string> classes;
  std::vector<std::string> ids;
  uint32_t rule = 0;
};

struct SvgStyleRule {
  std::vector<std::string> references;
  std::string declarations;
  uint64_t declarations_length = 0;
  uint64_t declaration_count = 0;
};

struct SvgStyleSheet {
  std::vector<SvgSelector> selectors;
  std::vector<SvgStyleRule> rules;
  SvgStyleStats stats;
  uint64_t selector_weight = 0;
  uint64_t text_cost = 0;
  uint64_t declaration_bytes = 0;
  uint64_t max_dash_count = 0;
};

// One declaration of a block as the CSS declaration reader yields it.
struct CssDeclaration {
  std::string_view name;
  std::string_view value;
  bool important = false;
};

// Reads declarations one by one; ends at the end or at the first one it cannot read.
class CssDeclarationReader {
 public:
  explicit CssDeclarationReader(std::string_view text) : s_(text) {}
  std::optional<CssDeclaration> next();

 private:
  std::string_view s_;
  size_t pos_ = 0;
  bool done_ = false;
};


uint8_t svg_find_refused_keywords(std::string_view text);
uint8_t svg_collect_style_references(std::string_view text, std::vector<std::string>& ids);
uint8_t svg_rewrite_declarations(std::string_view text, std::string& out, const SvgIdTables& ids,
                                 uint64_t& cost_counter);
// The largest dash-list length, or a refusal.
std::variant<uint64_t, SvgRefusal> svg_scan_style_declarations(std::string_view text,
                                                                SvgStyleStats& stats);
std::pair<std::string_view, std::string_view> svg_split_identifier(std::string_view text);
std::variant<SvgStyleSheet, SvgRefusal> svg_parse_style_sheets(const xml::XmlNsDocument& doc);

}  // namespace qp::svg
