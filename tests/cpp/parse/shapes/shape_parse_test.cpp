/*
 * Checks how drawing_parse_shape turns p:sp and p:cxnSp elements into one model type with
 * identity, geometry, fill, outline, style and text. The parse helper covers the successful cases
 * and also checks that each call costs exactly one shape. The budget test calls the parser
 * directly, since it needs to set limits and read the error.
 */
#include "parse/shapes/shape_parse.h"

#include <gtest/gtest.h>

#include "shape_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::BudgetFixture;
using testing::fragment;

// Parses one shape under a new budget. The checks do not stop the test, so a default shape is
// returned on failure instead of reading the value of a failed result.
model::Shape parse(const std::string& markup,
                   const std::vector<model::Relationship>& rels = {}) {
  BudgetFixture f;
  xml::XmlElement e = fragment(markup);
  auto r = drawing_parse_shape(e, rels, "ppt/slides/slide1.xml", f.budget);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(f.budget.shapes, 1u);
  return r.ok() ? std::move(r).value() : model::Shape{};
}

TEST(ShapeParse, ConnectorIsAShapeWithItsPresetAndLine) {
  // A connector has its own non-visual element, p:nvCxnSpPr, and usually a flat box such as cy="0"
  // here. It still ends up as a plain Shape, with id and name read from that element.
  model::Shape s = parse(R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="7" name="Connector 6"/>
      <p:cNvCxnSpPr><a:stCxn id="2" idx="3"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr>
      <p:spPr><a:xfrm><a:off x="10" y="20"/><a:ext cx="300" cy="0"/></a:xfrm>
        <a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom>
        <a:ln w="12700"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln></p:spPr></p:cxnSp>)");
  EXPECT_EQ(s.common.id, 7u);
  EXPECT_EQ(s.common.name, "Connector 6");
  EXPECT_EQ(s.common.transform.x, 10);
  EXPECT_EQ(s.common.transform.width, 300);
  EXPECT_EQ(s.geometry.text(), "straightConnector1");
  EXPECT_TRUE(s.hasPresetGeometry);
  ASSERT_TRUE(s.outline);
  EXPECT_EQ(s.outline->width, 12700.0);
  EXPECT_EQ(s.text, std::nullopt);
}

TEST(ShapeParse, EmptyAndMissingProperties) {
  // A missing p:spPr must give the same result as an empty one. The name falls back to "rect" in
  // both, so hasPresetGeometry is what tells this default from a rectangle that was written in the
  // markup.
  for (const char* markup : {"<p:sp><p:spPr/></p:sp>", "<p:sp/>"}) {
    model::Shape s = parse(markup);
    EXPECT_EQ(s.geometry.text(), "rect") << markup;
    EXPECT_FALSE(s.hasPresetGeometry) << markup;
    EXPECT_EQ(s.fill, std::nullopt) << markup;
    EXPECT_EQ(s.outline, std::nullopt) << markup;
    EXPECT_EQ(s.effects, std::nullopt) << markup;
    EXPECT_EQ(s.style, std::nullopt) << markup;
    EXPECT_TRUE(s.paths.empty()) << markup;
  }
}

TEST(ShapeParse, FillsAndLines) {
  // The first fill child decides: noFill stands before solidFill, so the fill is "none". Note the
  // difference in kind: a shape with noFill has a fill value named "none", whereas a line with
  // noFill has no outline at all.
  model::Shape none_first = parse(R"(<p:sp><p:spPr><a:noFill/><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>
      <a:ln><a:noFill/></a:ln></p:spPr></p:sp>)");
  EXPECT_EQ(none_first.fill->type.text(), "none");
  EXPECT_EQ(none_first.pictureFill, std::nullopt);
  EXPECT_EQ(none_first.outline, std::nullopt);

  std::vector<model::Relationship> rels{testing::make_rel("rId2", "image", "ppt/media/image1.png")};
  // A blipFill sets two fields, the fill type and pictureFill with the path found through rels.
  // The empty a:ln gives a default outline, not nullopt, because the line is present and is not
  // switched off.
  model::Shape picture = parse(R"(<p:sp><p:spPr><a:blipFill><a:blip r:embed="rId2"/><a:stretch/></a:blipFill>
      <a:ln/></p:spPr></p:sp>)", rels);
  EXPECT_EQ(picture.fill->type.text(), "picture");
  ASSERT_TRUE(picture.pictureFill);
  EXPECT_EQ(picture.pictureFill->mediaPartPath, "ppt/media/image1.png");
  EXPECT_EQ(picture.outline, model::ShapeOutline{});

  model::Shape group = parse("<p:sp><p:spPr><a:grpFill/></p:spPr></p:sp>");
  EXPECT_EQ(group.fill->type.text(), "group");  // resolved by the tree walk, not here
}

TEST(ShapeParse, NonVisualPrefersShapeElementAndReadsTextAndGeometry) {
  // The connector's non-visual element comes first in the document, yet id 2 from p:nvSpPr is
  // expected, so the choice goes by element name and not by position.
  model::Shape s = parse(R"(<p:sp><p:nvCxnSpPr><p:cNvPr id="1" name="cxn"/></p:nvCxnSpPr>
      <p:nvSpPr><p:cNvPr id="2" name="sp"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>
      <p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1000" cy="2000"/></a:xfrm>
        <a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 25000"/></a:avLst></a:prstGeom></p:spPr>
      <p:style><a:lnRef idx="1"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="2"/>
        <a:effectRef idx="0"/><a:fontRef idx="minor"/></p:style>
      <p:txBody><a:bodyPr/><a:p><a:r><a:t>Title</a:t></a:r></a:p></p:txBody></p:sp>)");
  EXPECT_EQ(s.common.id, 2u);
  EXPECT_EQ(s.common.placeholder->placeholderType, "title");
  EXPECT_EQ(s.geometry.text(), "roundRect");
  // 25000 / 100000 is 0.25, which a double holds exactly, so an exact comparison works.
  EXPECT_EQ(s.adjustValues.at("adj"), 0.25);
  ASSERT_TRUE(s.style);
  EXPECT_EQ(s.style->line->index, 1u);
  ASSERT_TRUE(s.text);
  EXPECT_EQ(s.text->paragraphs.at(0).runs.at(0).text, "Title");

  // A custom geometry has the name "custom", no preset flag, and its drawing commands in paths;
  // the moveTo and the lnTo make the two commands counted below.
  model::Shape custom = parse(R"(<p:sp><p:spPr><a:custGeom><a:pathLst><a:path w="10" h="10">
      <a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="10" y="10"/></a:lnTo></a:path></a:pathLst>
      </a:custGeom></p:spPr></p:sp>)");
  EXPECT_EQ(custom.geometry.text(), "custom");
  EXPECT_FALSE(custom.hasPresetGeometry);
  ASSERT_EQ(custom.paths.size(), 1u);
  EXPECT_EQ(custom.paths[0].commands.size(), 2u);
}

TEST(ShapeParse, BudgetErrors) {
  xml::XmlElement e = fragment("<p:sp><p:txBody><a:p/><a:p/></p:txBody></p:sp>");
  // With a limit of 0 the shape itself is already too many. It is counted before its content is
  // read, which is why the paragraph count stays at 0.
  BudgetFixture shapes(0);
  auto r = drawing_parse_shape(e, {}, "ppt/slides/slide2.xml", shapes.budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PPTX resource limit shapes exceeded in ppt/slides/slide2.xml");
  EXPECT_EQ(shapes.budget.paragraphs, 0u);  // nothing else was read

  BudgetFixture paragraphs;
  // The limit is set after the budget was built. This works because the budget refers to the
  // fixture's limits instead of copying them. The first paragraph fits and the second one fails
  // the whole shape.
  paragraphs.limits.max_paragraphs = 1;
  auto p = drawing_parse_shape(e, {}, "ppt/slides/slide2.xml", paragraphs.budget);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), "PPTX resource limit paragraphs exceeded in ppt/slides/slide2.xml");
}

}  // namespace
}  // namespace qp::parse
