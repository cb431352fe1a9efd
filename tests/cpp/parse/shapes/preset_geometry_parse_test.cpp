/*
 * Checks two readers of a shape's properties element: drawing_geometry_name, which gives the
 * geometry's name and kind, and drawing_parse_adjust_values, which evaluates the guide formulas of
 * a preset's avLst. Both are driven by tables of small markup fragments. The adjust helper builds
 * the surrounding preset, so its table rows hold just the guides, an optional shape size and the
 * expected values.
 */
#include "parse/shapes/preset_geometry_parse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::fragment;

TEST(PresetGeometry, Names) {
  using model::GeometryKind;
  // The rows separate a missing prst, which falls back to "rect", from an empty or unknown one,
  // which is kept as written. A custGeom decides the result even when a prstGeom stands before it.
  struct Case {
    const char* xml;
    const char* name;
    GeometryKind kind;
  } cases[] = {
      {R"(<p:spPr><a:prstGeom prst="roundRect"/></p:spPr>)", "roundRect", GeometryKind::Preset},
      {R"(<p:spPr><a:prstGeom prst=""/></p:spPr>)", "", GeometryKind::Preset},
      {R"(<p:spPr><a:prstGeom prst="notAShape"/></p:spPr>)", "notAShape", GeometryKind::Preset},
      {R"(<p:spPr><a:custGeom/></p:spPr>)", "custom", GeometryKind::Custom},
      {R"(<p:spPr><a:prstGeom/><a:custGeom/></p:spPr>)", "custom", GeometryKind::Custom},
      {R"(<p:spPr><a:prstGeom/></p:spPr>)", "rect", GeometryKind::Preset},
      {R"(<p:spPr/>)", "rect", GeometryKind::Preset},
  };
  for (const auto& c : cases) {
    auto sp_pr = fragment(c.xml);
    EXPECT_EQ(drawing_geometry_name(sp_pr).text(), c.name) << c.xml;
    EXPECT_EQ(drawing_geometry_name(sp_pr).kind(), c.kind) << c.xml;
  }
  // The shared empty element behaves like an empty p:spPr.
  EXPECT_EQ(drawing_geometry_name(xml::XmlElement::empty()).text(), "rect");
}

// Adjust values of an avLst holding the given guides.
AdjustValues adjust(const std::string& guides, std::optional<GeometryBox> box) {
  auto sp_pr = fragment(R"(<p:spPr><a:prstGeom prst="roundRect"><a:avLst>)" + guides +
                        "</a:avLst></a:prstGeom></p:spPr>");
  return drawing_parse_adjust_values(sp_pr, box);
}

TEST(PresetGeometry, AdjustValues) {
  const GeometryBox box{2000000, 1000000};
  struct Case {
    std::string guides;
    // Without a box, formulas of plain numbers still work, but one that uses ss has no value and
    // its guide is left out.
    std::optional<GeometryBox> box;
    AdjustValues expected;
  } cases[] = {
      {R"(<a:gd name="adj" fmla="val 25000"/>)", box, {{"adj", 0.25}}},
      {R"(<a:gd name="adj" fmla="val 25000"/>)", std::nullopt, {{"adj", 0.25}}},
      {R"(<a:gd name="adj" fmla="val 125000"/>)", std::nullopt, {{"adj", 1.25}}},
      {R"(<a:gd name="adj" fmla="*/ ss 1 4"/>)", box, {{"adj", 0.25}}},
      {R"(<a:gd name="adj" fmla="*/ ss 1 4"/>)", std::nullopt, {}},
      {R"(<a:gd name="adj" fmla="*/ w h 1"/>)", box, {{"adj", 2}}},
      {R"(<a:gd name="adj" fmla="+- 50000 0 0"/>)", box, {{"adj", 0.5}}},
      {R"(<a:gd name="adj" fmla="*/ 1 2 0"/>)", box, {}},
      {R"(<a:gd name="adj" fmla="pin 0 150000 100000"/>)", box, {{"adj", 1}}},
      {R"(<a:gd name="adj" fmla="at2 1 1"/>)", box, {{"adj", 27}}},
      {R"(<a:gd name="a" fmla="val 20000"/><a:gd name="b" fmla="*/ a 2 1"/>)", box, {{"a", 0.2}, {"b", 0.4}}},
      {R"(<a:gd name="b" fmla="*/ a 2 1"/><a:gd name="a" fmla="val 20000"/>)", box, {{"a", 0.2}}},
      // A skipped guide makes every later guide that uses its name skip too.
      {R"(<a:gd name="a" fmla="val x"/><a:gd name="b" fmla="val a"/><a:gd name="c" fmla="val 1"/>)", box,
       {{"c", 0.00001}}},
      {R"(<a:gd name="adj" fmla="val   5000 "/>)", box, {{"adj", 0.05}}},
      {R"(<a:gd name="adj" fmla="val"/><a:gd name="b" fmla="val 1 2"/><a:gd name="c" fmla="foo 1"/>)", box, {}},
      {R"(<a:gd fmla="val 1"/><a:gd name="n"/>)", box, {}},
      // A guide named "w" replaces the built-in for later guides.
      {R"(<a:gd name="w" fmla="val 10"/><a:gd name="adj" fmla="*/ w 10000 1"/>)", box, {{"w", 0.0001}, {"adj", 1}}},
      // Later guides of the same name replace earlier results.
      {R"(<a:gd name="adj" fmla="val 1000"/><a:gd name="adj" fmla="val 3000"/>)", box, {{"adj", 0.03}}},
      // Dimension 0.5: value / ss^0.5.
      {R"(<a:gd name="adj" fmla="sqrt ss"/>)", box, {{"adj", 1}}},
      // Other children are skipped.
      {R"(<a:other name="x" fmla="val 1"/><a:gd name="adj" fmla="val 100000"/>)", box, {{"adj", 1}}},
      // Non-finite results are not stored.
      {R"(<a:gd name="a" fmla="*/ 1e300 1e300 1"/><a:gd name="b" fmla="val a"/>)", box, {}},
  };
  // Comparing sizes first catches guides that should have been skipped. The count check has to
  // come before got[name], since operator[] would insert a zero for a missing name.
  for (const auto& c : cases) {
    AdjustValues got = adjust(c.guides, c.box);
    ASSERT_EQ(got.size(), c.expected.size()) << c.guides;
    for (const auto& [name, value] : c.expected) {
      ASSERT_EQ(got.count(name), 1u) << c.guides << " " << name;
      EXPECT_NEAR(got[name], value, 1e-12) << c.guides << " " << name;
    }
  }
  // 5400000 is 90 degrees in 60000ths of a degree. The cosine of a rounded pi/2 is about 6e-17 and
  // not exactly zero, hence the tolerance.
  auto cosine = adjust(R"(<a:gd name="adj" fmla="cos 100000 5400000"/>)", box);
  EXPECT_NEAR(cosine["adj"], 0, 1e-15);
}

TEST(PresetGeometry, AdjustValuesNeedPresetAvLst) {
  const GeometryBox box{100, 100};
  // The first row has a well-formed guide, but under custGeom, and is ignored: adjust values are
  // read from a prstGeom only. The others lack the guides, the list or the geometry.
  for (const char* xml : {R"(<p:spPr><a:custGeom><a:avLst><a:gd name="adj" fmla="val 1"/></a:avLst></a:custGeom></p:spPr>)",
                          R"(<p:spPr><a:prstGeom prst="rect"/></p:spPr>)",
                          R"(<p:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)",
                          R"(<p:spPr/>)"}) {
    auto sp_pr = fragment(xml);
    EXPECT_TRUE(drawing_parse_adjust_values(sp_pr, box).empty()) << xml;
  }
  EXPECT_TRUE(drawing_parse_adjust_values(xml::XmlElement::empty(), box).empty());
}

}  // namespace
}  // namespace qp::parse
