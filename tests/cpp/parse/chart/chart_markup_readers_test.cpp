/*
 * Feeds short XML fragments to the readers for numbers, flags, layout values, descendants and
 * colours, and checks what comes back, with an empty optional or a null pointer standing for no
 * usable value. The two number tests pass text straight in. The others parse markup through Viewed
 * and hand the readers the child list, a single element or the root node of the resulting view.
 */
#include "parse/chart/markup_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "chart_fixture.h"
#include "parse/chart/limits.h"

namespace qp::parse {
namespace {

using testing::default_theme;
using testing::parse_xml;

// Holds a parsed tree and its view.
struct Viewed {
  explicit Viewed(std::string_view markup) : tree(parse_xml(markup)) {
    // A named variable is used because the budget goes in as an argument of its own, and each
    // Viewed starts again from the full amount.
    uint64_t budget = kChartViewNodeBudget;
    view = xml::xml_element_view(tree, default_theme(), budget);
  }
  // Declared ahead of the view and kept beside it: the constructor body builds the view from this
  // tree, and the tests read elements through the view's nodes.
  xml::XmlElement tree;
  ChartNode view;
};

// Base prefixes work in either case for hex, so "0x1F" is 1*16+15 = 31. A plus may follow the
// prefix but a minus may not. Outer blanks are trimmed, inner ones reject the text. Sixteen F
// digits fill 64 bits and pass, while a seventeenth digit overflows to no value, as does the
// decimal 1e400.
TEST(ChartNumberReaders, ParseNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0x1F", 31},   {"0X1f", 31},     {"0b101", 5},        {"0o17", 15},   {"0x+1F", 31},
      {"+2.5", 2.5},  {" 1e3 ", 1000},  {".5", 0.5},         {"5.", 5},      {"-0.25", -0.25},
      {"0", 0},       {"0x", {}},       {"0x+", {}},         {"0x-1", {}},   {"0b102", {}},
      {"inf", {}},    {"NaN", {}},      {"1e400", {}},       {"", {}},       {"  ", {}},
      {"1 2", {}},    {"12%", {}},      {"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0},
      {"0x10000000000000000", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_parse_number(std::string_view(c.text)), c.value) << c.text;
  EXPECT_EQ(xml_parse_number(std::nullopt), std::nullopt);
}

// Stricter than xml_parse_number: outer blanks are still trimmed, but even a plus sign is refused.
// The upper bound is 2^32-1 = 4294967295, and one more gives no value instead of wrapping.
TEST(ChartNumberReaders, ParseU32) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"42", 42}, {" 42 ", 42}, {"+42", {}}, {"-1", {}}, {"4294967295", 4294967295.0},
      {"4294967296", {}}, {"1.5", {}}, {"4 2", {}}, {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_parse_u32(std::string_view(c.text)), c.value) << c.text;
}

// An unknown spelling such as "yes" or "TRUE", a missing val and a missing element all give
// nullopt, so callers can tell "not set" from false. Layout numbers refuse the leading blank and
// the hex form that xml_parse_number accepts.
TEST(ChartValueReaders, FlagsLayoutNumbersAndPrefixedValues) {
  Viewed v(
      "<r xmlns:c=\"u\"><a val=\"true\"/><a val=\"0\"/><b val=\"0\"/><y val=\"yes\"/><t val=\"TRUE\"/>"
      "<n/><x val=\"0.25\"/><s val=\" 0.25\"/><h val=\"0x1F\"/><p c:val=\"1\"/></r>");
  const ChartNodes& k = v.view.children;
  EXPECT_EQ(chart_optional_flag(k, "a"), true);  // only the first "a" is read
  EXPECT_EQ(chart_optional_flag(k, "b"), false);
  EXPECT_EQ(chart_optional_flag(k, "y"), std::nullopt);
  EXPECT_EQ(chart_optional_flag(k, "t"), std::nullopt);
  EXPECT_EQ(chart_optional_flag(k, "n"), std::nullopt);
  EXPECT_EQ(chart_optional_flag(k, "missing"), std::nullopt);
  EXPECT_EQ(chart_optional_flag(k, "p"), true);  // the "c:val" spelling of the value
  EXPECT_EQ(chart_layout_number(k, "x"), 0.25);
  EXPECT_EQ(chart_layout_number(k, "s"), std::nullopt);
  EXPECT_EQ(chart_layout_number(k, "h"), std::nullopt);
}

TEST(ChartSearch, FindsDescendantsSixtyFourLevelsDown) {
  // Puts the target `levels` steps below the root: levels-1 wrappers plus the target itself, which
  // is why the loops start at 1. With 64 there are 63 "d" elements around it.
  auto nested = [](int levels) {
    std::string s = "<root>";
    for (int k = 1; k < levels; ++k) s += "<d>";
    s += "<c:target xmlns:c=\"u\"/>";
    for (int k = 1; k < levels; ++k) s += "</d>";
    return s + "</root>";
  };
  Viewed at64(nested(64));
  Viewed at65(nested(65));
  // Depth 64 is the last one searched. The target is written with a "c:" prefix but looked up
  // without it, so the match is on the local name.
  EXPECT_NE(chart_find_descendant(at64.view.children, "target"), nullptr);
  EXPECT_EQ(chart_find_descendant(at65.view.children, "target"), nullptr);
  // Pre-order: the first match in document order wins over a shallower later one.
  Viewed order("<r><a><x id=\"deep\"/></a><x id=\"shallow\"/></r>");
  const ChartNode* hit = chart_find_descendant(order.view.children, "x");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->element->attribute("id"), "deep");
  // The local name starts after the last colon, not the first.
  EXPECT_EQ(xml::xml_local_name("a:b:ser"), "ser");
}

TEST(ChartColors, ColourTextsAndAlpha) {
  Viewed v(
      "<r xmlns:a=\"u\"><f1><a:srgbClr val=\"4472C4\"><a:alpha val=\"50000\"/></a:srgbClr></f1>"
      "<f2>text<a:srgbClr val=\"4472c4\"/><a:srgbClr val=\"FF0000\"/></f2>"
      "<f3><a:schemeClr val=\"accent2\"/></f3><f4><a:foo/></f4></r>");
  const ChartNodes& k = v.view.children;
  // An alpha of 50000 is half of 100000, and half of 255 rounds to 128, hex 80, which is appended
  // to the colour.
  EXPECT_EQ(chart_first_color(*k[0].element, default_theme()), "#4472C480");
  // Leading text is passed over, the first of two colours wins, and lower-case hex digits come
  // back in upper case.
  EXPECT_EQ(chart_first_color(*k[1].element, default_theme()), "#4472C4");
  EXPECT_EQ(chart_first_color(*k[2].element, default_theme()), "#ED7D31");
  EXPECT_EQ(chart_first_color(*k[3].element, default_theme()), std::nullopt);
  EXPECT_EQ(chart_default_series_color(default_theme(), 0), "#4472C4");
  EXPECT_EQ(chart_default_series_color(default_theme(), 5), "#70AD47");
  // The default palette has six entries, so position 6 wraps round to the colour of position 0.
  EXPECT_EQ(chart_default_series_color(default_theme(), 6), "#4472C4");
}

TEST(ChartColors, SpPrFillTakesOutlineColourWhenItComesFirst) {
  Viewed v(
      "<r xmlns:a=\"u\" xmlns:c=\"v\"><c:spPr><a:noFill/><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/>"
      "</a:solidFill></a:ln></c:spPr><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "</c:spPr></r>");
  // The noFill supplies no colour, so the outline's green is the first one met in document order,
  // ahead of the red in the second spPr.
  EXPECT_EQ(chart_sppr_fill_color(v.view), "#00FF00");
}

TEST(ChartColors, GradientStopsReadAtMostTen) {
  // Builds `count` stops, of which the one at `without_colour` has no colour; -1 matches no stop.
  // The last two digits are 10+k, so every stop is distinct and the tenth, k = 9, is "000019".
  auto stops = [](int count, int without_colour) {
    std::string s = "<a:gsLst xmlns:a=\"u\">";
    for (int k = 0; k < count; ++k) {
      s += k == without_colour ? "<a:gs pos=\"0\"/>"
                               : "<a:gs pos=\"0\"><a:srgbClr val=\"0000" + std::to_string(10 + k) +
                                     "\"/></a:gs>";
    }
    return s + "</a:gsLst>";
  };
  Viewed eleven(stops(11, -1));
  auto colors = chart_gradient_colors(&eleven.view, default_theme());
  ASSERT_TRUE(colors.has_value());
  EXPECT_EQ(colors->size(), 10u);
  EXPECT_EQ(colors->back(), "#000019");
  // The stop without a colour is the eleventh, past the limit of ten, so it cannot spoil the
  // result.
  Viewed last_bad(stops(11, 10));
  EXPECT_EQ(chart_gradient_colors(&last_bad.view, default_theme()), colors);
  // Within the first ten, one stop without a colour voids the whole list instead of being skipped.
  Viewed early_bad(stops(11, 3));
  EXPECT_EQ(chart_gradient_colors(&early_bad.view, default_theme()), std::nullopt);
  // A null node gives an empty list, which is distinct from the nullopt of an unreadable one.
  EXPECT_EQ(chart_gradient_colors(nullptr, default_theme()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qp::parse
