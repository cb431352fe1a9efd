/*
 * Checks how a graphic frame element becomes a model frame whose data is a chart reference, a
 * diagram reference or unknown content that may carry a picture. The tests write markup as a
 * string, turn it into an element tree with fragment() and pass it to drawing_parse_graphic_frame
 * with a relationship list, a part name and a shape budget. Relationships turn ids in the markup
 * into part paths, and the part name reappears in limit errors. A budget keeps its count from call
 * to call, so the checks on exact counts and limits each start with a new BudgetFixture.
 */
#include "parse/shapes/graphic_frame_parse.h"

#include <gtest/gtest.h>

#include "shape_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::GraphicFrameData;
using testing::BudgetFixture;
using testing::fragment;
using testing::make_rel;

// Wraps a complete a:graphicData element, or other markup, in a frame with id 5, offset (100, 200)
// and size 300 by 400. The position sits in p:xfrm directly under the frame, not in a p:spPr as it
// does for shapes and pictures.
std::string frame(const std::string& graphic_data) {
  return R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5" name="Frame"/><p:cNvGraphicFramePr/><p:nvPr/>
      </p:nvGraphicFramePr><p:xfrm><a:off x="100" y="200"/><a:ext cx="300" cy="400"/></p:xfrm>
      <a:graphic>)" + graphic_data + "</a:graphic></p:graphicFrame>";
}

TEST(GraphicFrameParse, ChartReference) {
  std::vector<model::Relationship> rels{make_rel("rId2", "chart", "ppt/charts/chart1.xml")};
  xml::XmlElement e = fragment(frame(R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">
      <c:chart r:id="rId2"/></a:graphicData>)"));
  BudgetFixture f;
  auto r = drawing_parse_graphic_frame(e, rels, "s.xml", f.budget);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->common.id, 5u);
  EXPECT_EQ(r->common.transform.y, 200);
  // The reference keeps the id from the markup next to the path that the matching relationship
  // resolves to.
  EXPECT_EQ(r->data, (GraphicFrameData{GraphicFrameData::ChartRef{"rId2", "ppt/charts/chart1.xml"}}));

  // A chart found deeper inside, without any id attribute.
  xml::XmlElement deep = fragment(frame("<a:graphicData><x:wrap><c:chart/></x:wrap></a:graphicData>"));
  // The search goes below the wrapper element and works without a uri. A missing r:id gives an
  // empty string rather than a failure, and with no id to look up there is no part path, although
  // rels does hold a chart.
  auto d = drawing_parse_graphic_frame(deep, rels, "s.xml", f.budget);
  EXPECT_EQ(d->data, (GraphicFrameData{GraphicFrameData::ChartRef{"", std::nullopt}}));
}

TEST(GraphicFrameParse, DiagramReferenceAndDrawingPart) {
  std::vector<model::Relationship> rels{
      make_rel("rId5", "diagramData", "ppt/diagrams/data2.xml"),
      make_rel("rId6", "diagramLayout", "ppt/diagrams/layout2.xml"),
      make_rel("rId9", "diagramDrawing", "ppt/diagrams/drawing1.xml"),
      make_rel("rId10", "diagramDrawing", "ppt/diagrams/drawing2.xml"),
  };
  // make_rel puts the openxmlformats base in front of every type, but drawing parts are related
  // under a Microsoft type, so the full type is overwritten here.
  rels[2].relationshipType = "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing";
  rels[3].relationshipType = rels[2].relationshipType;
  xml::XmlElement e = fragment(frame(R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/diagram">
      <dgm:relIds r:dm="rId5" r:lo="rId6" r:qs="rId7" r:cs="rId8"/></a:graphicData>)"));
  BudgetFixture f;
  auto r = drawing_parse_graphic_frame(e, rels, "s.xml", f.budget);
  ASSERT_TRUE(r.ok());
  // The four ids are stored in the order cs, dm, lo, qs, not in attribute order. The drawing part
  // is matched by number: r:dm is rId5, which resolves to data2.xml, so drawing2.xml is taken
  // although drawing1.xml comes first in the list. The ids rId7 and rId8 have no relationship and
  // are still kept.
  EXPECT_EQ(r->data, (GraphicFrameData{GraphicFrameData::DiagramRef{{"rId8", "rId5", "rId6", "rId7"},
                                                                     "ppt/diagrams/drawing2.xml"}}));

  rels.pop_back();  // no drawing with the data part's number
  auto none = drawing_parse_graphic_frame(e, rels, "s.xml", f.budget);
  EXPECT_EQ(std::get<GraphicFrameData::DiagramRef>(none->data.value).drawingPartPath, std::nullopt);
}

TEST(GraphicFrameParse, OleObjectFallbackPicture) {
  std::vector<model::Relationship> rels{make_rel("rId3", "image", "ppt/media/image1.emf")};
  // Only the Fallback object holds a p:pic, so finding the picture means getting past the Choice,
  // whose object is empty.
  const std::string ole = R"(<a:graphicData uri="http://schemas.openxmlformats.org/presentationml/2006/ole">
      <mc:AlternateContent><mc:Choice Requires="v"><p:oleObj name="Choice"/></mc:Choice>
        <mc:Fallback><p:oleObj name="Sheet"><p:embed/><p:pic><p:nvPicPr><p:cNvPr id="9" name="fallback"/>
          <p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId3"/></p:blipFill></p:pic>
        </p:oleObj></mc:Fallback></mc:AlternateContent></a:graphicData>)";
  xml::XmlElement e = fragment(frame(ole));
  BudgetFixture f;
  auto r = drawing_parse_graphic_frame(e, rels, "s.xml", f.budget);
  ASSERT_TRUE(r.ok());
  // One for the frame and one for the picture inside it.
  EXPECT_EQ(f.budget.shapes, 2u);
  const auto& unknown = std::get<GraphicFrameData::Unknown>(r->data.value);
  EXPECT_EQ(unknown.uri, "http://schemas.openxmlformats.org/presentationml/2006/ole");
  ASSERT_TRUE(unknown.picture);
  EXPECT_EQ(unknown.picture->common.id, 9u);
  EXPECT_EQ(unknown.picture->mediaPartPath, "ppt/media/image1.emf");

  // The same payload under another URI: no picture, one shape.
  std::string other = ole;
  // 23 is the length of the searched text, 14 for the first word, 1 for the slash, 4 for the year,
  // 1 for the slash and 3 for the ending, so only the end of the URI changes.
  other.replace(other.find("presentationml/2006/ole"), 23, "presentationml/2006/xyz");
  xml::XmlElement o = fragment(frame(other));
  BudgetFixture g;
  auto u = drawing_parse_graphic_frame(o, rels, "s.xml", g.budget);
  EXPECT_EQ(std::get<GraphicFrameData::Unknown>(u->data.value).picture, std::nullopt);
  EXPECT_EQ(g.budget.shapes, 1u);

  // The fallback picture counts against the shape limit.
  BudgetFixture tight(1);
  // With a limit of 1 the frame itself still fits and the nested picture is the second shape. Its
  // error fails the whole frame instead of leaving the picture out.
  auto fail = drawing_parse_graphic_frame(e, rels, "s.xml", tight.budget);
  ASSERT_FALSE(fail.ok());
  EXPECT_EQ(fail.error().message(), "PPTX resource limit shapes exceeded in s.xml");
}

TEST(GraphicFrameParse, WithoutGraphicData) {
  BudgetFixture f;
  xml::XmlElement empty = fragment("<p:graphicFrame/>");
  // A frame with no children at all still parses, and its data equals a default Unknown with no
  // uri and no picture. A graphicData without a uri, below, gives the same value.
  auto r = drawing_parse_graphic_frame(empty, {}, "s.xml", f.budget);
  EXPECT_EQ(r->data, (GraphicFrameData{GraphicFrameData::Unknown{}}));
  xml::XmlElement no_uri = fragment(frame("<a:graphicData/>"));
  EXPECT_EQ(drawing_parse_graphic_frame(no_uri, {}, "s.xml", f.budget)->data,
            (GraphicFrameData{GraphicFrameData::Unknown{}}));
}

}  // namespace
}  // namespace qp::parse
