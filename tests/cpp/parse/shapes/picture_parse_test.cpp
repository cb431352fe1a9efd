/*
 * Checks how a p:pic element becomes a model picture: its image reference, crop, image effects,
 * shape properties and its cost against the shape budget. Most tests go through parse_picture,
 * which hides the budget and the result wrapper; the limit test calls drawing_parse_picture
 * directly because it needs both.
 */
#include "parse/shapes/picture_parse.h"

#include <gtest/gtest.h>

#include "shape_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::BudgetFixture;
using testing::fragment;
using testing::make_rel;

// Parses one picture under a budget of its own, so calls do not affect each other's count.
// EXPECT_TRUE does not stop the test, hence the default picture on failure: reading the value of a
// failed result is avoided.
model::Picture parse_picture(const std::string& markup, const std::vector<model::Relationship>& rels = {}) {
  BudgetFixture f;
  xml::XmlElement e = fragment(markup);
  auto r = drawing_parse_picture(e, rels, "ppt/slides/slide1.xml", f.budget);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : model::Picture{};
}

TEST(PictureParse, ImageReferenceAndMediaPath) {
  std::vector<model::Relationship> rels{make_rel("rId1", "slideLayout", "ppt/slideLayouts/slideLayout1.xml"),
                                        make_rel("rId3", "image", "ppt/media/image3.jpeg")};
  model::Picture p = parse_picture(R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="Picture 3" descr="A cat"/>
      <p:cNvPicPr/><p:nvPr/></p:nvPicPr>
      <p:blipFill><a:blip r:embed="rId3"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>
      <p:spPr><a:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm><a:prstGeom prst="ellipse"/></p:spPr></p:pic>)",
                           rels);
  EXPECT_EQ(p.common.id, 4u);
  EXPECT_EQ(p.common.description, "A cat");
  EXPECT_EQ(p.relationshipId, "rId3");
  EXPECT_EQ(p.mediaPartPath, "ppt/media/image3.jpeg");
  EXPECT_EQ(p.geometry.text(), "ellipse");
  // A stretch without a srcRect leaves the crop at its default.
  EXPECT_EQ(p.crop, model::PictureCrop{});

  // No relationship has the id rId9. The id is kept as written and only the path is absent, so a
  // dangling reference can be told from a picture without any.
  model::Picture dangling = parse_picture(R"(<p:pic><p:blipFill><a:blip r:embed="rId9"/></p:blipFill></p:pic>)", rels);
  EXPECT_EQ(dangling.relationshipId, "rId9");
  EXPECT_EQ(dangling.mediaPartPath, std::nullopt);
}

TEST(PictureParse, CropAndEffects) {
  model::Picture p = parse_picture(R"(<p:pic><p:blipFill><a:blip r:embed="rId2">
      <a:alphaModFix amt="50000"/><a:grayscl/><a:extLst><a:ext uri="{x}"/></a:extLst></a:blip>
      <a:srcRect l="10000" r="-5000" t="12.5" b="99999999999"/></p:blipFill></p:pic>)");
  // The order is left, top, right, bottom. Negative values pass through, while "12.5" is not a
  // whole number and 99999999999 does not fit in 32 bits, so top and bottom both read 0.
  EXPECT_EQ(p.crop, (model::PictureCrop{10000, 0, -5000, 0}));
  // Effects keep their document order, and the extLst inside the blip adds no entry.
  ASSERT_EQ(p.effects.size(), 2u);
  EXPECT_EQ(p.effects[0].value.index(), 2u);  // alpha
  EXPECT_EQ(p.effects[1].value.index(), 1u);  // grayscale
}

TEST(PictureParse, WithoutShapeProperties) {
  model::Picture p = parse_picture("<p:pic/>");
  EXPECT_EQ(p.geometry.text(), "rect");
  EXPECT_EQ(p.fill, std::nullopt);
  EXPECT_EQ(p.outline, std::nullopt);
  EXPECT_EQ(p.shapeEffects, std::nullopt);
  EXPECT_EQ(p.relationshipId, std::nullopt);

  model::Picture no_line = parse_picture(R"(<p:pic><p:spPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill>
      <a:ln w="9525"><a:noFill/></a:ln><a:effectLst/></p:spPr></p:pic>)");
  // A line with noFill counts as no outline even though it has a width. An empty effectLst is
  // different: it gives a present but empty value, where a missing list gives nullopt.
  EXPECT_EQ(no_line.outline, std::nullopt);
  EXPECT_EQ(no_line.fill->type.text(), "solid");
  EXPECT_EQ(no_line.shapeEffects, model::ShapeEffects{});
}

TEST(PictureParse, CountsOneShape) {
  // The first parse uses up the limit of 1, so the same element fails the second time.
  BudgetFixture f(1);
  xml::XmlElement e = fragment("<p:pic/>");
  EXPECT_TRUE(drawing_parse_picture(e, {}, "s.xml", f.budget).ok());
  auto r = drawing_parse_picture(e, {}, "s.xml", f.budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PPTX resource limit shapes exceeded in s.xml");
}

}  // namespace
}  // namespace qp::parse
