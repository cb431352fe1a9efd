// The value writer, the reference readers and checks, and the safe-token check of ids.
#include <gtest/gtest.h>

#include <string>

#include "svg/value_writer.h"

namespace qp::svg {
namespace {

// The written value, or "#<code>" for a refusal.
std::string write(std::string_view name, std::string_view value, const SvgIdTables& ids = {}) {
  // The lookup by property name comes first; the attribute names below then set their kind by
  // hand, whatever the lookup gave. A new case needs a name that gets a kind one way or the other,
  // because the writer is called with *kind.
  std::optional<SvgValueKind> kind = svg_property_kind(name);
  if (name == "width" || name == "x") kind = SvgValueKind::Length;
  if (name == "d") kind = SvgValueKind::PathData;
  if (name == "points") kind = SvgValueKind::Points;
  if (name == "viewBox") kind = SvgValueKind::ViewBox;
  if (name == "preserveAspectRatio") kind = SvgValueKind::AspectRatio;
  EXPECT_TRUE(kind) << name;
  std::string out;
  uint8_t r = svg_write_value(*kind, name, value, out, ids);
  // A refusal comes back as its code, so code 7 reads "#7". Written colours start with '#' too,
  // but in these tests they have six or eight hex digits, so the two can't be mixed up.
  if (r != kSvgPass) return "#" + std::to_string(r);
  return out;
}

TEST(SvgValueWriter, WritesEveryKindNormalised) {
  struct Case {
    const char* name;
    std::string value;
    std::string out;
  };
  // A row with "x" is a pass, not a refusal: the writer returns kSvgPass and leaves "x" in out for
  // text it can't read. Lists keep the part before the first bad item: "5, 2 x 3" gives "5 2", and
  // the points lose an odd last number. An alpha of 0.5 is 127.5 of 255 and rounds up to 80 in
  // hex.
  const Case cases[] = {
      {"fill", "red", "#ff0000"},
      {"fill", "rgba(0,0,0,0.5)", "#00000080"},
      {"fill", "inherit", "inherit"},
      {"fill", " inherit", "none"},  // an inherit that is not the exact text
      {"fill", "currentColor", "currentColor"},
      {"fill", "context-fill", "#8"},
      {"stroke", "context-stroke", "#8"},
      {"fill", "url(other.svg#g)", "#4"},
      {"fill", "bogus", "x"},
      {"fill", "url(#nothing) none", "url(#nothing) none"},
      {"stroke-width", "2.50px", "2.5px"},
      {"width", "10", "10"},
      {"opacity", "1e-7", "1e-7"},
      {"x", "-0", "-0e0"},
      {"opacity", "0.00001", "0.00001"},
      {"width", "25000000000000000", "2.5e16"},
      {"width", "-12.25", "-12.25"},
      {"transform", "translate(10,20)", "matrix(1 0 0 1 10 20)"},
      {"transform", "rotate(", "x"},
      {"d", "m 10 20 l 5 5 z", "m10 20l5 5z"},
      {"d", "M0 0 L 10 10 X 5", "M0 0L10 10"},
      {"d", "M0,0 A 5 5 0 1 0 10 10", "M0 0A5 5 0 1 0 10 10"},
      {"d", "M0 0 1 1", "M0 0L1 1"},
      {"points", "1,2 3,4 5", "1,2 3,4"},
      {"stroke-dasharray", "5, 2 x 3", "5 2"},
      {"stroke-dasharray", "x", "none"},
      {"stop-color", "currentColor", "#8"},
      {"stop-color", "#abc", "#aabbcc"},
      {"fill-rule", "evenodd", "evenodd"},
      {"fill-rule", "even odd", "x"},
      {"fill-rule", std::string(33, 'a'), "x"},
      {"stroke-miterlimit", "4", "4"},
      {"paint-order", "stroke", "stroke fill markers"},
      {"viewBox", "0,0 10 20", "0 0 10 20"},
      {"preserveAspectRatio", "xMinYMax slice", "xMinYMax slice"},
      {"font-size", "12pt", "12pt"},
      {"font-size", "larger", "larger"},
      {"mask", "url(#m)", "url(#m)"},
      {"clip-path", "none", "none"},
      {"clip-path", "url(http://x/#c)", "#4"},
      {"transform", std::string(1025, ' '), "#10"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.name, c.value), c.out) << c.name << ": " << c.value;
  // Path data has no length limit here: the audit bounds it.
  std::string long_path = "M0 0";
  while (long_path.size() < 5000) long_path += " L1 1";
  // The loop stops at 5004 characters, far beyond the 1025 that a transform is refused for above.
  // Checking the first character is enough, since a refusal starts with '#' and a written path
  // with its M.
  EXPECT_NE(write("d", long_path)[0], '#');
}

// The kept table maps an id to the bits of the elements that carry it, and dropped holds ids whose
// element is gone. An id in neither table passes, as "nothing" does for the mask below.
TEST(SvgValueWriter, ChecksReferencesAgainstTheIdTables) {
  SvgIdTables ids;
  ids.kept["g"] = svg_element_bit("linearGradient");
  ids.kept["r"] = svg_element_bit("rect");
  // Two bits under one id stand for two elements sharing it. The gradient alone would suit a fill,
  // but the rect bit is enough to refuse the reference.
  ids.kept["both"] = svg_element_bit("rect") | svg_element_bit("radialGradient");
  ids.kept["m"] = svg_element_bit("g");
  ids.dropped.insert("t");
  // The fallback after the reference is normalised like any other colour, so red becomes #ff0000.
  EXPECT_EQ(write("fill", "url(#g) red", ids), "url(#g) #ff0000");
  EXPECT_EQ(write("fill", "url(#r)", ids), "#7");
  EXPECT_EQ(write("fill", "url(#both)", ids), "#7");  // a wrong kind shares the id
  EXPECT_EQ(write("stroke", "url(#t)", ids), "#7");   // dropped
  EXPECT_EQ(write("mask", "url(#nothing)", ids), "url(#nothing)");
  EXPECT_EQ(write("mask", "url(#m)", ids), "#7");
  EXPECT_EQ(svg_check_reference("r", "use", ids), kSvgPass);  // a use may point anywhere
  // This id is in neither table, so the refusal comes from its text: the space makes it an unsafe
  // token even where any target is allowed.
  EXPECT_EQ(svg_check_reference("a b", "use", ids), 7);
}

TEST(SvgValueWriter, ReferenceReaders) {
  // Flattens the three outcomes of a reader to one string: the id, "#" and the refusal code, or
  // "none" when there is no reference.
  auto id_of = [](const SvgReference& r) -> std::string {
    if (auto* s = std::get_if<std::string>(&r)) return *s;
    if (auto* c = std::get_if<SvgRefusal>(&r)) return "#" + std::to_string(static_cast<int>(*c));
    return "none";
  };
  EXPECT_EQ(id_of(svg_parse_href("  #a")), "a");
  // A bare "#" counts as no reference, while the empty href below is refused with 4.
  EXPECT_EQ(id_of(svg_parse_href("#")), "none");
  EXPECT_EQ(id_of(svg_parse_href("a.svg#a")), "#4");
  EXPECT_EQ(id_of(svg_parse_href("")), "#4");
  EXPECT_EQ(id_of(svg_parse_href("data:image/png;base64,AAAA")), "#4");
  EXPECT_EQ(id_of(svg_parse_paint_reference("url(#p) blue")), "p");
  // The function name is matched without regard to case, so this is a reference, and it is refused
  // because its target doesn't start with '#'.
  EXPECT_EQ(id_of(svg_parse_paint_reference("URL(x)")), "#4");
  EXPECT_EQ(id_of(svg_parse_paint_reference("red")), "none");
  EXPECT_EQ(id_of(svg_parse_iri_reference("none")), "none");
  EXPECT_EQ(id_of(svg_parse_iri_reference("url('#c')")), "c");
  EXPECT_EQ(id_of(svg_parse_iri_reference("url(c)")), "#4");
}

TEST(SvgValueWriter, SafeTokens) {
  EXPECT_TRUE(svg_is_safe_token("a-b_c.9"));
  EXPECT_TRUE(svg_is_safe_token(std::string(256, 'a')));
  EXPECT_TRUE(svg_is_safe_token("\xc3\xa9t\xc3\xa9"));  // été
  // The length bound lies between 256, accepted above, and 257. The two multi-byte cases are
  // U+00A0 and U+3000: spaces outside ASCII are refused although the letter é passes.
  for (std::string bad : {std::string(257, 'a'), std::string(""), std::string("a b"), std::string("a(b"),
                          std::string("a\x01"), std::string("a\xc2\xa0"), std::string("a\xe3\x80\x80"),
                          std::string("a;b"), std::string("a'b")}) {
    EXPECT_FALSE(svg_is_safe_token(bad)) << bad;
  }
}

}  // namespace
}  // namespace qp::svg

namespace qp::svg {
namespace {

TEST(SvgValueReaders, Colours) {
  struct Case {
    const char* text;
    std::string out;
  };
  // Channels are rounded to the nearest of 255 steps: 50% is 127.5 and gives 80, .25 is 63.75 and
  // gives 40. For hsl(200, 80%, 40%) the channels are 0.08, 0.507 and 0.72, that is 20, 129 and
  // 184, or 14 81 b8.
  const Case cases[] = {
      {"#abc", "#aabbcc"},          {"#aabbcc80", "#aabbcc80"},       {"RED", "#ff0000"},
      {"rgb(100%, 0%, 50%)", "#ff0080"}, {"rgba(255,0,0,.25)", "#ff000040"}, {"hsl(120, 100%, 25%)", "#008000"},
      {"hsl(200, 80%, 40%)", "#1481b8"}, {"transparent", "#00000000"}, {"rebeccapurple", "#663399"},
      {"#ab", "x"},                 {"notacolour", "x"},             {"rgb(1,2)", "x"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Unreadable colours pass as well, with "x" written, so the same status is asserted for every
    // row.
    ASSERT_EQ(svg_write_value(SvgValueKind::Color, "color", c.text, out, {}), kSvgPass);
    EXPECT_EQ(out, c.out) << c.text;
  }
}

}  // namespace
}  // namespace qp::svg
