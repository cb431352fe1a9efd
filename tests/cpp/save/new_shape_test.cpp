#include <gtest/gtest.h>

#include "save/new_shape.h"
#include "save_fixture.h"
#include "xml/serializer.h"

namespace qp::save {
namespace {

using testing::canonical;
using testing::markup;
using testing::part;
using testing::text_of;
using testing::WriterFixture;

NewShape rect(const char* geometry = "rect") {
  NewShape s;
  s.name = "Box 1";
  s.geometry = model::ShapeGeometry::from_text(geometry);
  s.x = 1;
  s.y = -2;
  s.cx = 300;
  s.cy = 400;
  return s;
}

NewShape picture(const char* type, std::vector<uint8_t> bytes = {1, 2, 3}) {
  NewShape s;
  s.name = "Picture";
  s.x = 5;
  s.y = 6;
  s.cx = 7;
  s.cy = 8;
  s.mediaBytes = std::move(bytes);
  s.mediaContentType = type;
  return s;
}

std::string error_of(const Result<xml::XmlElement, PptxParseError>& r) {
  return r.ok() ? std::string("<ok>") : r.error().message();
}

TEST(ShapeElementCreate, Shapes) {
  WriterFixture fx;
  NewShape plain = rect();
  auto out = shape_element_create(plain, fx.context);
  ASSERT_TRUE(out.ok()) << error_of(out);
  EXPECT_EQ(markup(*out),
            R"(<p:sp><p:nvSpPr><p:cNvPr id="10" name="Box 1"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="1" y="-2"/><a:ext cx="300" cy="400"/></a:xfrm>)"
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:sp>)");

  NewShape full = rect("roundRect");
  full.adjustValues = {{"adj2", -0.5}, {"adj", 0.16667}};
  full.fill = model::ShapeFill{model::FillType::None, std::nullopt, std::nullopt};
  full.outline = model::ShapeOutline{};
  full.paragraphs = std::vector<SavedParagraph>{};
  SavedParagraph line;
  line.runs = {SavedRun{{}, "Hi"}};
  auto with_text = full;
  with_text.paragraphs = std::vector<SavedParagraph>{line};
  out = shape_element_create(full, fx.context);
  ASSERT_TRUE(out.ok()) << error_of(out);
  EXPECT_EQ(markup(*out),
            R"(<p:sp><p:nvSpPr><p:cNvPr id="11" name="Box 1"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="1" y="-2"/><a:ext cx="300" cy="400"/></a:xfrm>)"
            R"(<a:prstGeom prst="roundRect"><a:avLst><a:gd fmla="val 16667" name="adj"/><a:gd fmla="val -50000" name="adj2"/></a:avLst></a:prstGeom>)"
            R"(<a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>)"
            R"(<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>)");
  out = shape_element_create(with_text, fx.context);
  ASSERT_TRUE(out.ok()) << error_of(out);
  EXPECT_NE(markup(*out).find(R"(<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Hi</a:t></a:r></a:p></p:txBody>)"),
            std::string::npos);

  // Bare prefixes give bare names.
  fx.prefixes = NamespacePrefixes{"", "", ""};
  out = shape_element_create(rect(), fx.context);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(markup(*out).rfind(R"(<sp><nvSpPr><cNvPr id="13" name="Box 1"/><cNvSpPr/><nvPr/></nvSpPr><spPr><xfrm><off )", 0), 0u);
}

TEST(ShapeElementCreate, Refusals) {
  WriterFixture fx;
  EXPECT_EQ(error_of(shape_element_create(rect("custom"), fx.context)),
            R"(could not write ppt/slides/slide1.xml: unsupported geometry "custom" for a new shape)");
  EXPECT_EQ(error_of(shape_element_create(rect("group"), fx.context)),
            R"(could not write ppt/slides/slide1.xml: unsupported geometry "group" for a new shape)");
  EXPECT_EQ(fx.ids.next, 10u) << "a refused geometry uses no id";
  auto custom = shape_element_create(rect("Custom"), fx.context);
  ASSERT_TRUE(custom.ok());
  EXPECT_NE(markup(*custom).find(R"(prst="Custom")"), std::string::npos);

  NewShape picture_filled = rect();
  picture_filled.fill = model::ShapeFill{model::FillType::Picture, std::nullopt, std::nullopt};
  EXPECT_EQ(error_of(shape_element_create(picture_filled, fx.context)),
            R"(could not write ppt/slides/slide1.xml: unsupported fill type "picture")");

  EXPECT_EQ(error_of(shape_element_create(picture("image/PNG"), fx.context)),
            R"(could not write media: unsupported image type "image/PNG")");
  EXPECT_TRUE(fx.parts.addedParts.empty());
}

// The ids above the part's largest first; once 4294967295 is handed out, the lowest ids the part
// does not use; exhausted only when none is left.
TEST(ShapeElementCreate, TheLastIdIsHandedOutOnceThenTheLowestFree) {
  WriterFixture fx;
  fx.ids = ShapeIdAllocator{true, 4294967295u, {1, 2, 4}};
  for (const char* expected : {R"(id="4294967295")", R"(id="3")", R"(id="5")"}) {
    auto out = shape_element_create(rect(), fx.context);
    ASSERT_TRUE(out.ok());
    EXPECT_NE(markup(*out).find(expected), std::string::npos) << expected;
  }
  fx.ids = ShapeIdAllocator{false, 0, {1, 2}};
  fx.ids.gap = 0;
  EXPECT_EQ(error_of(shape_element_create(rect(), fx.context)),
            "could not write ppt/slides/slide1.xml: the shape id space is exhausted");

  // A new slide's shapes are numbered from 2 in saved order.
  fx.ids = ShapeIdAllocator{true, 2};
  for (const char* expected : {R"(id="2")", R"(id="3")"}) {
    auto out = shape_element_create(rect(), fx.context);
    ASSERT_TRUE(out.ok());
    EXPECT_NE(markup(*out).find(expected), std::string::npos);
  }
}

TEST(ShapeElementCreate, PicturesStoreMediaContentTypesAndRelationships) {
  const char* types =
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="PNG" ContentType="image/png"/>)"
      R"(<Default Extension="jpeg" ContentType="image/pjpeg"/></Types>)";
  const char* rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="t" Target="../slideLayouts/slideLayout1.xml"/><Relationship Id="rId3" Type="t" Target="x"/></Relationships>)";
  WriterFixture fx({part("[Content_Types].xml", types), part("ppt/slides/slide1.xml", "<p:sld/>"),
                    part("ppt/slides/_rels/slide1.xml.rels", rels), part("ppt/media/image1.png", "old")});

  auto png = shape_element_create(picture("image/png"), fx.context);
  ASSERT_TRUE(png.ok()) << error_of(png);
  EXPECT_EQ(markup(*png),
            R"(<p:pic><p:nvPicPr><p:cNvPr id="10" name="Picture"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr>)"
            R"(<p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId2"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>)"
            R"(<p:spPr><a:xfrm><a:off x="5" y="6"/><a:ext cx="7" cy="8"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>)");
  // image1.png exists, so the new PNG is image2.png; a PNG Default (any case) needs no change.
  ASSERT_EQ(fx.parts.addedParts.size(), 1u);
  EXPECT_EQ(fx.parts.addedParts[0].name, "ppt/media/image2.png");
  EXPECT_EQ(fx.parts.addedParts[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fx.parts.rewrittenParts.count("[Content_Types].xml"));
  EXPECT_EQ(text_of(part_store_get(fx.parts, "ppt/slides/_rels/slide1.xml.rels")),
            std::string(xml::kXmlPartDeclaration) +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Target="../slideLayouts/slideLayout1.xml" Type="t"/><Relationship Id="rId3" Target="x" Type="t"/>)"
                R"(<Relationship Id="rId2" Target="../media/image2.png" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"/></Relationships>)");

  // A JPEG numbers its own extension from 1; its Default names another type, so it gets an
  // Override. "image/jpg" keeps its type but takes the jpeg extension.
  auto jpeg = shape_element_create(picture("image/jpg"), fx.context);
  ASSERT_TRUE(jpeg.ok()) << error_of(jpeg);
  EXPECT_NE(markup(*jpeg).find(R"(r:embed="rId4")"), std::string::npos);
  EXPECT_EQ(fx.parts.addedParts.back().name, "ppt/media/image1.jpeg");
  EXPECT_NE(text_of(part_store_get(fx.parts, "[Content_Types].xml"))
                .find(R"(<Override ContentType="image/jpg" PartName="/ppt/media/image1.jpeg"/>)"),
            std::string::npos);

  // Two pictures of one type in one save number on; a type without a Default gains one, last.
  auto gif1 = shape_element_create(picture("image/gif"), fx.context);
  auto gif2 = shape_element_create(picture("image/gif"), fx.context);
  ASSERT_TRUE(gif1.ok() && gif2.ok());
  EXPECT_EQ(fx.parts.addedParts[fx.parts.addedParts.size() - 2].name, "ppt/media/image1.gif");
  EXPECT_EQ(fx.parts.addedParts.back().name, "ppt/media/image2.gif");
  std::string content_types = text_of(part_store_get(fx.parts, "[Content_Types].xml"));
  EXPECT_NE(content_types.find(R"(/><Default ContentType="image/gif" Extension="gif"/></Types>)"), std::string::npos);
  EXPECT_EQ(content_types.find("image/gif"), content_types.rfind("image/gif")) << "one Default for two pictures";
}

TEST(ShapeElementCreate, PictureOnASlideWithoutRelationshipsAndAPrefixedContentTypesRoot) {
  WriterFixture fx({part("[Content_Types].xml", R"(<ct:Types xmlns:ct="urn:ct"><ct:Override PartName="/a" ContentType="b"/></ct:Types>)")});
  fx.context.partName = "slide1.xml";
  auto svg = shape_element_create(picture("image/svg+xml"), fx.context);
  ASSERT_TRUE(svg.ok()) << error_of(svg);
  EXPECT_EQ(text_of(part_store_get(fx.parts, "_rels/slide1.xml.rels")),
            std::string(xml::kXmlPartDeclaration) +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Target="ppt/media/image1.svg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"/></Relationships>)");
  EXPECT_EQ(text_of(part_store_get(fx.parts, "[Content_Types].xml")),
            std::string(xml::kXmlPartDeclaration) +
                R"(<ct:Types xmlns:ct="urn:ct"><ct:Override ContentType="b" PartName="/a"/><ct:Default ContentType="image/svg+xml" Extension="svg"/></ct:Types>)");
}

TEST(ShapeElementCreate, PictureFailuresFromThePartsItReads) {
  WriterFixture no_types{std::vector<opc::PackagePart>{}};
  EXPECT_EQ(error_of(shape_element_create(picture("image/png"), no_types.context)),
            "missing required PPTX part [Content_Types].xml");
  WriterFixture bad_rels({part("[Content_Types].xml", testing::kContentTypes),
                          part("ppt/slides/_rels/slide1.xml.rels", "<Relationships>")});
  auto out = shape_element_create(picture("image/webp"), bad_rels.context);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, PptxParseError::Kind::MalformedXml);
  EXPECT_EQ(out.error().part, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_EQ(bad_rels.ids.next, 10u) << "no id is taken for a picture that failed";
}

}  // namespace
}  // namespace qp::save
