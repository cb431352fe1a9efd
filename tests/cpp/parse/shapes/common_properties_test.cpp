/*
 * Checks the readers that turn a shape's non-visual properties and transform into plain values,
 * and the attribute and child lookups beneath them. Malformed text in these tables is no error: it
 * gives a default or an empty optional, and the rows pin down which. Where two routes lead to one
 * answer, such as a one-pass lookup and a search by name, or a box from markup and from a parsed
 * transform, the tests compare them, so a change to one route must be matched in the other.
 */
#include "parse/shapes/common_properties.h"

#include <gtest/gtest.h>

#include "parse/attr_readers.h"
#include "parse/shapes/shape_properties.h"
#include "parse/xml_fragment.h"
#include "parse/xml_search.h"

namespace qp::parse {
namespace {

using model::Placeholder;
using model::ShapeCommon;
using model::ShapeTransform;
using testing::fragment;

// The fragment is destroyed on return, so the result must hold its own copies of the text. The
// empty second element leaves the transform at its defaults.
ShapeCommon common_of(const char* nv_xml) {
  auto nv = fragment(nv_xml);
  return drawing_parse_common_properties(nv, xml::XmlElement::empty());
}

TEST(CommonProperties, Identity) {
  struct Case {
    const char* xml;
    // The id is an unsigned 32-bit number: 4294967295 is kept and 4294967296 falls back to 0. One
    // leading plus is accepted, while a minus, a leading space or a lone sign gives 0. When cNvPr
    // is repeated, the first counts.
    uint32_t id;
    const char* name;
    // A missing descr stays nullopt, whereas a missing name becomes an empty string.
    std::optional<std::string> description;
    // Only the exact spellings count, so "on", "1" and "true" hide the shape and "True" does not.
    bool hidden;
  } cases[] = {
      {R"(<p:nvSpPr><p:cNvPr id="4" name="Title 3" descr="Alt text"/></p:nvSpPr>)", 4, "Title 3", "Alt text", false},
      {R"(<p:nvSpPr><p:cNvPr id="4294967296" name=""/></p:nvSpPr>)", 0, "", std::nullopt, false},
      {R"(<p:nvSpPr><p:cNvPr id="4294967295"/></p:nvSpPr>)", 4294967295u, "", std::nullopt, false},
      {R"(<p:nvSpPr><p:cNvPr id="+12" hidden="on"/></p:nvSpPr>)", 12, "", std::nullopt, true},
      {R"(<p:nvSpPr><p:cNvPr id="-1" hidden="True"/></p:nvSpPr>)", 0, "", std::nullopt, false},
      {R"(<p:nvSpPr><p:cNvPr id=" 5" hidden="1"/></p:nvSpPr>)", 0, "", std::nullopt, true},
      {R"(<p:nvSpPr><p:cNvPr id="+" hidden="true"/></p:nvSpPr>)", 0, "", std::nullopt, true},
      {R"(<p:nvSpPr><p:cNvSpPr/></p:nvSpPr>)", 0, "", std::nullopt, false},
      {R"(<p:nvPicPr><p:cNvPr id="7" name="A"/><p:cNvPr id="8" name="B"/></p:nvPicPr>)", 7, "A", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ShapeCommon got = common_of(c.xml);
    EXPECT_EQ(got.id, c.id) << c.xml;
    EXPECT_EQ(got.name, c.name) << c.xml;
    EXPECT_EQ(got.description, c.description) << c.xml;
    EXPECT_EQ(got.hidden, c.hidden) << c.xml;
    EXPECT_FALSE(got.placeholder.has_value()) << c.xml;
  }
  // Empty elements stand in for absent ones and give a default value, so callers need no separate
  // check for missing markup.
  EXPECT_EQ(drawing_parse_common_properties(xml::XmlElement::empty(), xml::XmlElement::empty()),
            ShapeCommon{});
}

TEST(CommonProperties, Placeholder) {
  struct Case {
    const char* xml;
    // A bare ph gives a placeholder with no fields set, which is not the same as no placeholder.
    // The ph must sit inside nvPr; directly under nvSpPr it is ignored. A bad idx drops only the
    // index, so type="body" idx="x" still yields "body".
    std::optional<Placeholder> expected;
  } cases[] = {
      {R"(<p:nvSpPr><p:cNvPr id="2" name="T"/><p:cNvSpPr/><p:nvPr><p:ph type="title" idx="4294967295" orient="vert" sz="quarter" hasCustomPrompt="1"/></p:nvPr></p:nvSpPr>)",
       Placeholder{"title", 4294967295u, "vert", "quarter"}},
      {R"(<p:nvSpPr><p:nvPr><p:ph/></p:nvPr></p:nvSpPr>)", Placeholder{}},
      {R"(<p:nvSpPr><p:nvPr><p:ph type="body" idx="x"/></p:nvPr></p:nvSpPr>)", Placeholder{"body", std::nullopt, std::nullopt, std::nullopt}},
      {R"(<p:nvSpPr><p:nvPr><p:ph idx="+3"/></p:nvPr></p:nvSpPr>)", Placeholder{std::nullopt, 3u, std::nullopt, std::nullopt}},
      {R"(<p:nvSpPr><p:nvPr><p:extLst/></p:nvPr></p:nvSpPr>)", std::nullopt},
      {R"(<p:nvSpPr><p:ph type="title"/></p:nvSpPr>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(common_of(c.xml).placeholder, c.expected) << c.xml;
}

TEST(CommonProperties, Transform) {
  auto xfrm_of = [](const char* xml) {
    auto x = fragment(xml);
    return drawing_parse_common_properties(xml::XmlElement::empty(), x).transform;
  };
  ShapeTransform placed;
  placed.x = 100;
  placed.y = -200;
  placed.width = 3000;
  placed.height = 4000;
  // The markup says rot="5400000", in units of 1/60000 degree: 5400000 / 60000 = 90.
  placed.rotationDeg = 90;
  placed.flipH = true;
  // The second markup has the same offset and extent but no rot, hence the reset to 0, and its
  // chOff and chExt fill the four child fields.
  ShapeTransform group = placed;
  group.flipH = false;
  group.flipV = true;
  group.rotationDeg = 0;
  group.childX = 1;
  group.childY = 2;
  group.childWidth = 3;
  group.childHeight = 4;

  struct Case {
    const char* xml;
    ShapeTransform expected;
  } cases[] = {
      {R"(<a:xfrm rot="5400000" flipH="1"><a:off x="100" y="-200"/><a:ext cx="3000" cy="4000"/></a:xfrm>)", placed},
      {R"(<a:xfrm flipV="true"><a:off x="100" y="-200"/><a:ext cx="3000" cy="4000"/><a:chOff x="1" y="2"/><a:chExt cx="3" cy="4"/></a:xfrm>)", group},
  };
  for (const auto& c : cases) EXPECT_EQ(xfrm_of(c.xml), c.expected) << c.xml;

  // Rotation is read as a floating-point number, so "5.4e6" works here although EMU values refuse
  // exponents. Infinity, NaN, empty text and trailing letters give 0. A full turn stays 360 and is
  // not wrapped to 0.
  struct Rot {
    const char* rot;
    double deg;
  } rots[] = {{"5400000", 90}, {"5.4e6", 90}, {"inf", 0}, {"nan", 0}, {"21600000", 360},
              {"-5400000", -90}, {"", 0}, {"90deg", 0}, {"+60000", 1}};
  for (const auto& r : rots) {
    auto x = xml::XmlElement("a:xfrm").with_attribute("rot", r.rot);
    // Exact equality is fine because the valid rows all divide to whole degrees.
    EXPECT_EQ(drawing_parse_transform(x).rotationDeg, r.deg) << r.rot;
  }
  EXPECT_EQ(xfrm_of("<a:xfrm/>"), ShapeTransform{});
  EXPECT_EQ(drawing_parse_transform(xml::XmlElement::empty()), ShapeTransform{});
}

TEST(AttrReaders, Emu) {
  // EMU values are whole numbers from -1000000000000000 to 1000000000000000, both ends included;
  // one step further gives nullopt. The 64-bit limits and the twenty-digit row cover values far
  // outside that range and beyond the integer type itself. Spaces, fractions, exponents and a
  // second sign are refused.
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"+12", 12},
      {"-12", -12},
      {"1000000000000000", 1000000000000000},
      {"-1000000000000000", -1000000000000000},
      {"1000000000000001", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1e3", std::nullopt},
      {"12.5", std::nullopt},
      {" 12", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto el = xml::XmlElement("a:off").with_attribute("x", c.text);
    EXPECT_EQ(xml_attr_emu(el, "x"), c.expected) << c.text;
  }
  auto el = xml::XmlElement("a:off").with_attribute("x", "5");
  // A missing attribute or element reads the same as text that is not a number.
  EXPECT_FALSE(xml_attr_emu(el, "y").has_value());
  EXPECT_FALSE(xml_attr_emu(xml::XmlElement::empty(), "x").has_value());
}

TEST(AttrReaders, BoolAndIntegers) {
  for (const char* t : {"true", "on", "1"}) {
    auto el = xml::XmlElement("a").with_attribute("b", t);
    EXPECT_TRUE(xml_attr_bool(el, "b")) << t;
  }
  // Every other spelling reads as false, including a different case or a leading space, so bad
  // text cannot be told from an explicit false.
  for (const char* t : {"True", "ON", "yes", "false", "0", "", " 1"}) {
    auto el = xml::XmlElement("a").with_attribute("b", t);
    EXPECT_FALSE(xml_attr_bool(el, "b")) << t;
  }
  EXPECT_FALSE(xml_attr_bool(xml::XmlElement::empty(), "b"));

  struct Case {
    const char* text;
    std::optional<int32_t> i32;
    // The scale is the integer divided by 100000, so "+50000" gives 0.5. Where the 32-bit read
    // fails the scale is 1.0: "2147483648" is one too large and leaves the size unchanged instead
    // of giving 21474.83648.
    double scale;
  } cases[] = {
      {"100000", 100000, 1.0},       {"-100000", -100000, -1.0},   {"+50000", 50000, 0.5},
      {"2147483647", 2147483647, 21474.83647}, {"2147483648", std::nullopt, 1.0},
      {"-2147483648", -2147483648, -21474.83648}, {"1.5", std::nullopt, 1.0},
      {"", std::nullopt, 1.0},       {"-", std::nullopt, 1.0},      {" 5", std::nullopt, 1.0},
  };
  for (const auto& c : cases) {
    auto el = xml::XmlElement("a").with_attribute("l", c.text);
    EXPECT_EQ(xml_attr_i32(el, "l"), c.i32) << c.text;
    // The exact comparison suits a single division by 100000, whose rounded quotient equals the
    // literal. Multiplying by 0.00001 instead could differ in the last bit.
    EXPECT_EQ(xml_attr_scale(el, "l"), c.scale) << c.text;
  }
  EXPECT_EQ(xml_attr_scale(xml::XmlElement("a"), "sx"), 1.0);
}

TEST(AttrReaders, AttributesFoundInOnePassAsEachByName) {
  // Few attributes (one pass) and many (a search by name), in and out of the names' order, with
  // names that differ in a byte or a prefix only, and names that are absent.
  const char* markups[] = {
      R"(<a:rPr lang="en-US" dirty="0"/>)",
      R"(<a:rPr u="sng" b="1" sz="1800" cap="all" i="0" spc="-50" baseline="30000" lang="de"/>)",
      R"(<a:rPr a:b="1" bb="1" B="1" lan="x" sz=""/>)",
      R"(<a:rPr z1="1" z2="2" z3="3" z4="4" z5="5" z6="6" z7="7" b="true" sz="2400" lang="fr" z8="8"/>)",
      R"(<a:rPr/>)",
  };
  // Results come back in the order of this list, not of the markup: index 0 is sz, 3 is b and 7 is
  // lang.
  static constexpr std::array<std::string_view, 8> kNames = {"sz", "spc", "baseline", "b", "i", "u", "cap", "lang"};
  for (const char* markup : markups) {
    const xml::XmlElement e = fragment(markup);
    const auto found = attributes_named(e, kNames);
    // The search by name is the reference, so absent names must come back empty from both.
    for (size_t k = 0; k < kNames.size(); ++k) EXPECT_EQ(found[k], e.attribute(kNames[k])) << markup << " " << kNames[k];
  }
  const xml::XmlElement element = fragment(markups[3]);
  const auto many = attributes_named(element, kNames);
  // This markup has eleven attributes, with the wanted ones behind seven others. Literal values
  // are checked as well, since two lookups that both found nothing would agree too.
  EXPECT_EQ(many[0], "2400");
  EXPECT_EQ(many[7], "fr");
  EXPECT_EQ(optional_bool_of(many[3]), true);
  // An absent attribute stays nullopt, so callers can tell "not set" from false, which
  // xml_attr_bool cannot show.
  EXPECT_EQ(optional_bool_of(std::nullopt), std::nullopt);
  EXPECT_EQ(emu_of(std::string_view("12")), 12);
  EXPECT_EQ(emu_of(std::string_view("")), std::nullopt);
}

TEST(XmlSearch, ChildrenFoundInOnePassAsEachByName) {
  // Repeated children (the first counts), prefixes, text between, names that differ in a byte,
  // absent names, and no children at all.
  const char* markups[] = {
      R"(<a:xfrm><a:off x="1"/><a:ext cx="2"/><a:off x="3"/><a:chOff/></a:xfrm>)",
      R"(<a:xfrm>t<b:ext/> <ext/><a:offs/><a:of/><a:chExt/>u</a:xfrm>)",
      R"(<a:xfrm/>)",
  };
  static constexpr std::array<std::string_view, 4> kNames = {"off", "ext", "chOff", "chExt"};
  for (const char* markup : markups) {
    const xml::XmlElement e = fragment(markup);
    const auto found = children_named(e, kNames);
    // This compares node addresses, not contents. Both routes must pick the very same child: the
    // off with x="1" in the first markup, and in the second b:ext, which comes before the
    // unprefixed ext.
    for (size_t k = 0; k < kNames.size(); ++k) EXPECT_EQ(found[k], e.first_child(kNames[k])) << markup << " " << kNames[k];
  }
  // A null child becomes the one shared empty element, so attribute reads can follow without a
  // null check.
  EXPECT_EQ(&element_or_empty(nullptr), &xml::XmlElement::empty());
}

TEST(ShapeProperties, BoxFromTheTransformAsFromTheMarkup) {
  // The rows sit at the edges of a usable box: sides of 1, 0 and -1, a missing or unreadable side,
  // and one unit above the EMU limit. The row with two ext elements checks that both routes take
  // the first.
  const char* markups[] = {
      R"(<a:xfrm><a:off x="1" y="2"/><a:ext cx="3000" cy="4000"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="1" cy="1"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="0" cy="4000"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="3000" cy="-1"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="3000"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="x" cy="4000"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="1000000000000001" cy="4000"/></a:xfrm>)",
      R"(<a:xfrm><a:ext cx="1000000000000000" cy="4000"/><a:ext cx="5" cy="6"/></a:xfrm>)",
      R"(<a:xfrm><a:off x="1" y="2"/></a:xfrm>)",
      R"(<a:xfrm/>)",
  };
  for (const char* markup : markups) {
    const xml::XmlElement xfrm = fragment(markup);
    // The two overloads are compared with each other, not with fixed numbers. The first reads the
    // markup, the second the transform already parsed from it.
    const std::optional<GeometryBox> want = drawing_shape_box(xfrm);
    const std::optional<GeometryBox> got = drawing_shape_box(drawing_parse_transform(xfrm));
    // An assertion is needed because the lines below dereference got after testing only want.
    ASSERT_EQ(got.has_value(), want.has_value()) << markup;
    if (want) {
      EXPECT_EQ(got->width, want->width) << markup;
      EXPECT_EQ(got->height, want->height) << markup;
    }
  }
}

}  // namespace
}  // namespace qp::parse
