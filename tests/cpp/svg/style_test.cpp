// Style attributes and style sheets: refusals, references, declaration rewriting and the
// style sheet summary.
#include <gtest/gtest.h>

#include <string>

#include "svg/style.h"
#include "xml/ns_document.h"

namespace qp::svg {
namespace {

// Starts a new counter for each call, so no case inherits the text cost of an earlier one. A
// refusal becomes "#" and its code; without a table, no ids are known.
std::string style_rewrite(std::string_view text, const SvgIdTables& ids = {}) {
  std::string out;
  uint64_t counter = 0;
  uint8_t r = svg_rewrite_declarations(text, out, ids, counter);
  if (r != kSvgPass) return "#" + std::to_string(r);
  return out;
}

TEST(SvgStyle, RewritesDeclarations) {
  SvgIdTables ids;
  ids.kept["a"] = 1u << 14;  // linearGradient
  EXPECT_EQ(style_rewrite("fill:red;stroke:blue"), "fill:#ff0000;stroke:#0000ff");
  // Property names are case-sensitive. The unknown one is left out, and the result is an empty
  // text and not a refusal.
  EXPECT_EQ(style_rewrite("FILL:red"), "");
  EXPECT_EQ(style_rewrite("fill:red !important"), "fill:#ff0000 !important");
  EXPECT_EQ(style_rewrite("fill:url(#a)", ids), "fill:url(#a)");
  EXPECT_EQ(style_rewrite("mix-blend-mode: multiply; isolation: isolate; marker: none"),
            "mix-blend-mode:multiply;isolation:isolate;marker:none");
  EXPECT_EQ(style_rewrite("fill: context-fill"), "#8");
}

TEST(SvgStyle, RefusedKeywordsAndReferences) {
  EXPECT_EQ(svg_find_refused_keywords("fill:red"), kSvgPass);
  EXPECT_EQ(svg_find_refused_keywords("FiLtEr:none"), 8);
  // The search takes any letter case and does not respect word limits: "inherit" inside the id
  // myInherit is enough to refuse.
  EXPECT_EQ(svg_find_refused_keywords("fill:url(#myInherit)"), 8);
  std::vector<std::string> ids;
  EXPECT_EQ(svg_collect_style_references("fill:url(#a);stroke:URL(#b)", ids), kSvgPass);
  // Ids are appended in the order of the text, and the function name matches in any case.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  // A reference without '#' points outside the document and gives 4. A space in the id or a
  // missing parenthesis is malformed and gives 8.
  EXPECT_EQ(svg_collect_style_references("fill:url(a)", ids), 4);
  EXPECT_EQ(svg_collect_style_references("fill:url(#a b)", ids), 8);
  EXPECT_EQ(svg_collect_style_references("fill:url(#a", ids), 8);
}

TEST(SvgStyle, QuadraticTextBudget) {
  // Spaces contain no declaration at all, so the cost depends on length alone. It grows with the
  // square: 20066 x 20066 / 4 is 100661089, and one more byte raises it to about 100671122.
  std::string text(20066, ' ');
  std::string out;
  uint64_t counter = 0;
  EXPECT_EQ(svg_rewrite_declarations(text, out, {}, counter), kSvgPass);
  // The counter is passed by reference and adds up over calls. Without the reset, the second call
  // would start from the cost of the first.
  counter = 0;
  EXPECT_EQ(svg_rewrite_declarations(std::string(20067, ' '), out, {}, counter), 10);
}

// The attribute text goes directly behind the tag name, so it needs its own leading space. The css
// is not escaped and must be valid XML text: '>' may occur, '<' and '&' may not.
std::variant<SvgStyleSheet, SvgRefusal> sheet_of(const std::string& css, const std::string& type_attr = "") {
  std::string markup = "<svg><style" + type_attr + ">" + css + "</style></svg>";
  auto doc = xml::xml_parse_namespaced(markup);
  EXPECT_TRUE(doc) << markup;
  return svg_parse_style_sheets(*doc);
}

int sheet_code(const std::string& css) {
  auto r = sheet_of(css);
  return std::holds_alternative<SvgRefusal>(r) ? static_cast<int>(std::get<SvgRefusal>(r)) : 255;
}

TEST(SvgStyle, StyleSheets) {
  auto sheet = sheet_of("rect.a, #b { fill: blue } * {opacity:.5}");
  ASSERT_TRUE(std::holds_alternative<SvgStyleSheet>(sheet));
  // Refers into the variant above, which has to live as long as this name is used.
  const SvgStyleSheet& s = std::get<SvgStyleSheet>(sheet);
  ASSERT_EQ(s.selectors.size(), 3u);
  EXPECT_EQ(s.selectors[0].element_name, "rect");
  EXPECT_EQ(s.selectors[0].classes, (std::vector<std::string>{"a"}));
  EXPECT_EQ(s.selectors[1].ids, (std::vector<std::string>{"b"}));
  // Selectors separated by a comma share one rule, which is why three selectors need only two
  // rules.
  EXPECT_EQ(s.selectors[0].rule, s.selectors[1].rule);
  EXPECT_EQ(s.rules.size(), 2u);
  // The weight counts the parts of each selector: rect and .a make 2, #b and * make 1 each.
  EXPECT_EQ(s.selector_weight, 2u + 1 + 1);
  struct Case {
    const char* css;
    int code;
  };
  // Nearly all refusals give 8, even for a plain CSS comment; only the length in em gives 10. The
  // last two rows mark the bound for one selector: the classes a to p are 16 and pass, q is the
  // 17th.
  const Case cases[] = {
      {"/* c */ a{}", 8},      {"@media x { a{} }", 8}, {"g > rect {fill:red}", 8},
      {"g rect {fill:red}", 8}, {"a:hover {fill:red}", 8}, {"[x] {fill:red}", 8},
      {"a\\b {fill:red}", 8},  {"a, {fill:red}", 8},   {"a {fill:red", 8},
      {"a {fill:url(#x}", 8},  {"a {filter:none}", 8}, {"a {fill:\"x}", 8},
      {"a {stroke-width:1em}", 10}, {"rect.a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p {fill:red}", 255},
      {"rect.a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q {fill:red}", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(sheet_code(c.css), c.code) << c.css;
  // Another type than text/css is ignored.
  auto ignored = sheet_of("garbage", " type=\"text/less\"");
  ASSERT_TRUE(std::holds_alternative<SvgStyleSheet>(ignored));
  EXPECT_TRUE(std::get<SvgStyleSheet>(ignored).rules.empty());
}

TEST(SvgStyle, SelectorAndDeclarationLimits) {
  // Builds one rule with n class selectors, .c0,.c1 and so on. With the style element, 1023 of
  // them make 1024, the largest total that passes.
  auto selectors = [](int n) {
    std::string css;
    for (int i = 0; i < n; ++i) css += (i ? ",.c" : ".c") + std::to_string(i);
    return css + "{fill:red}";
  };
  EXPECT_EQ(sheet_code(selectors(1023)), 255);
  EXPECT_EQ(sheet_code(selectors(1024)), 8);  // the style element counts too
  // A block of 300 bytes shared by 900 selectors.
  std::string block = "fill:red;" + std::string(291, ' ');
  std::string css;
  for (int i = 0; i < 900; ++i) css += (i ? ",.c" : ".c") + std::to_string(i);
  EXPECT_EQ(sheet_code(css + "{" + block + "}"), 10);
}

}  // namespace
}  // namespace qp::svg
