/*
 * Checks the source records of a slide, which tell where each shape, skipped element and inline
 * element sits in the XML. The tests build a slide root, run drawing_collect_slide_sources on it
 * and compare element names, ids, relationship ids and index paths. One test runs
 * parse_common_slide_data over the same markup, since the records have to line up with the model's
 * shapes by position. The last ones cover ElementPath itself: paths are chains of links that share
 * their prefixes, which keeps deeply nested groups linear in memory.
 */
#include "parse/shapes/shape_sources.h"

#include <gtest/gtest.h>

#include "parse/shapes/shape_tree_parse.h"
#include "shape_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::ElementPath;
using model::InlineElementRecord;
using model::ShapeMedia;
using testing::BudgetFixture;
using testing::fragment;
using testing::make_rel;

// The leading space lets this be appended directly to a tag name.
constexpr const char* kNs = R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";

// Paths in these tests start with {1, 0} because p:clrMapOvr is child 0 of the root, p:cSld child
// 1, and p:spTree child 0 of that. The third index is the element's place in the shapes string.
// The space between the two root children is text and takes no index.
model::SlideSourceRecords records(const std::string& shapes,
                                  const std::vector<model::Relationship>& rels = {}) {
  // cSld is the second element child of the root; spTree the first of cSld.
  xml::XmlElement root = fragment("<p:sld" + std::string(kNs) + "><p:clrMapOvr/> <p:cSld><p:spTree>" + shapes +
                                  "</p:spTree></p:cSld></p:sld>");
  return drawing_collect_slide_sources(root, rels);
}

TEST(ShapeSources, ShapesAndSkippedElements) {
  // The group's own property elements and the extLst are neither shapes nor reported as skipped,
  // but they do take an index: p:sp is child 2, x:thing child 3 and p:pic child 4.
  auto r = records(R"(<p:nvGrpSpPr/><p:grpSpPr/>
      <p:sp><p:nvSpPr><p:cNvPr id="2" name="A" title="T" descr="D"/></p:nvSpPr></p:sp>
      <x:thing><x:inner><p:cNvPr id="3" name="Inner" descr="Hidden one" hidden="1"/></x:inner></x:thing>
      <p:pic><p:nvPicPr><p:cNvPr id="4"/></p:nvPicPr></p:pic><p:extLst/>)");
  ASSERT_EQ(r.shapes.size(), 2u);
  EXPECT_EQ(r.shapes[0].path, (ElementPath{1, 0, 2}));
  EXPECT_EQ(r.shapes[0].element, "p:sp");
  EXPECT_EQ(r.shapes[0].id, 2u);
  EXPECT_EQ(r.shapes[0].title, "T");
  EXPECT_EQ(r.shapes[0].description, "D");
  EXPECT_EQ(r.shapes[1].element, "p:pic");
  EXPECT_EQ(r.shapes[1].path, (ElementPath{1, 0, 4}));
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].element, "x:thing");
  // The position counts the shapes recorded before the skipped element, here just p:sp, and is not
  // its index in the XML.
  EXPECT_EQ(r.skipped[0].position, 1u);
  // The unknown element has no name of its own; name, description and hidden flag come from the
  // p:cNvPr found deeper inside it.
  EXPECT_EQ(r.skipped[0].name, "Inner");
  EXPECT_EQ(r.skipped[0].description, "Hidden one");
  EXPECT_TRUE(r.skipped[0].hidden);
  EXPECT_EQ(r.skipped[0].path, (ElementPath{1, 0, 3}));
}

TEST(ShapeSources, Media) {
  // The rows fix the precedence. A video or QuickTime file wins over audio, and a p14:media
  // extension counts as video only when no file element says otherwise, so audioFile plus
  // p14:media stays audio.
  struct Case {
    const char* nv_pr;
    ShapeMedia media;
  } cases[] = {
      {R"(<a:videoFile r:link="rId1"/><p:extLst><p:ext><p14:media/></p:ext></p:extLst>)", ShapeMedia::Video},
      {R"(<a:audioFile/>)", ShapeMedia::Audio},
      {R"(<a:audioFile/><a:quickTimeFile/>)", ShapeMedia::Video},
      {R"(<p:extLst><p:ext><p14:media/></p:ext></p:extLst>)", ShapeMedia::Video},
      {R"(<a:audioFile/><p:extLst><p:ext><p14:media/></p:ext></p:extLst>)", ShapeMedia::Audio},
      {"", ShapeMedia::None},
  };
  for (const auto& c : cases) {
    auto r = records(std::string("<p:pic><p:nvPicPr><p:cNvPr id=\"1\"/><p:cNvPicPr/><p:nvPr>") + c.nv_pr +
                     "</p:nvPr></p:nvPicPr></p:pic>");
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_EQ(r.shapes[0].media, c.media) << c.nv_pr;
  }
}

TEST(ShapeSources, RelationshipReferences) {
  std::vector<model::Relationship> rels{make_rel("rId3", "image", "ppt/media/image1.png"),
                                        make_rel("rId4", "hyperlink", std::nullopt)};
  // The xmlns:r declaration holds the text rId3 too, and would put rId3 first if it were taken for
  // a reference. rId99 names no relationship in rels and is dropped, whereas rId4 counts although
  // its target is external.
  auto r = records(R"(<p:pic xmlns:r="rId3"><p:nvPicPr><p:cNvPr id="1"><a:hlinkClick r:id="rId4"/></p:cNvPr>
      </p:nvPicPr><p:blipFill><a:blip r:embed="rId3" r:link="rId99"/><a:ext id="rId3"/></p:blipFill></p:pic>
      <p:grpSp><p:sp><p:txBody><a:p><a:r><a:rPr><a:hlinkClick r:id="rId4"/></a:rPr></a:r></a:p></p:txBody></p:sp>
        <p:sp/></p:grpSp>)", rels);
  ASSERT_EQ(r.shapes.size(), 2u);
  // Ids come in document order: the hyperlink in the non-visual part, then the blip.
  EXPECT_EQ(r.shapes[0].relationshipIds, (std::vector<std::string>{"rId4", "rId3"}));
  const auto& group = r.shapes[1];
  // The hyperlink belongs to the shape inside the group, so the group does not repeat its
  // children's ids.
  EXPECT_TRUE(group.relationshipIds.empty());
  ASSERT_EQ(group.children.size(), 2u);
  EXPECT_EQ(group.children[0].relationshipIds, (std::vector<std::string>{"rId4"}));
  // The group is child 1 of the shape tree and the empty shape is child 1 of the group.
  EXPECT_EQ(group.children[1].path, (ElementPath{1, 0, 1, 1}));
}

TEST(ShapeSources, InlineElementsOfShapesAndTableCells) {
  // The paragraph's children are pPr 0, r 1, br 2, AlternateContent 3 and endParaRPr 4. Of these
  // only the alternate content gives a record, named after the element in its Choice, a14:m.
  auto r = records(R"(<p:sp><p:nvSpPr/><p:txBody><a:bodyPr/><a:p><a:pPr/><a:r/><a:br/><mc:AlternateContent>
        <mc:Choice Requires="x"><a14:m/></mc:Choice><mc:Fallback/></mc:AlternateContent><a:endParaRPr/></a:p></p:txBody></p:sp>
      <p:graphicFrame><p:nvGraphicFramePr/><p:xfrm/><a:graphic><a:graphicData uri="urn:table"><a:tbl><a:tblGrid/>
        <a:tr><a:tc/></a:tr>
        <a:tr><a:tc><a:txBody><a:bodyPr/><a:p><a:r/><a14:m/><a:r/></a:p></a:txBody></a:tc></a:tr>
      </a:tbl></a:graphicData></a:graphic></p:graphicFrame>)");
  ASSERT_EQ(r.shapes.size(), 2u);
  ASSERT_EQ(r.shapes[0].inlineElements.size(), 1u);
  const InlineElementRecord& text = r.shapes[0].inlineElements[0];
  EXPECT_EQ(text.element, "a14:m");
  // The first paragraph is number 0 although bodyPr makes it child 1 of the text body.
  EXPECT_EQ(text.paragraph, 0u);
  // Both the run and the line break count as runs; pPr does not.
  EXPECT_EQ(text.runsBefore, 2u);
  // After {1, 0} come shape 0, txBody 1, p 1 and child 3. The path ends at the AlternateContent
  // and does not go into its branch.
  EXPECT_EQ(text.path, (ElementPath{1, 0, 0, 1, 1, 3}));
  EXPECT_TRUE(std::holds_alternative<InlineElementRecord::ShapeText>(text.location));

  const auto& frame = r.shapes[1];
  EXPECT_EQ(frame.uri, "urn:table");
  ASSERT_EQ(frame.inlineElements.size(), 1u);
  const InlineElementRecord& cell = frame.inlineElements[0];
  // Row 1, cell 0: the element is in the second row, and the empty cell of the first row gives no
  // record.
  EXPECT_EQ(cell.location, (decltype(cell.location){InlineElementRecord::TableCell{1, 0}}));
  // Only the run before the element counts, not the one after it.
  EXPECT_EQ(cell.runsBefore, 1u);
  // frame, graphic, graphicData, tbl, tr, tc, txBody, p, element
  EXPECT_EQ(cell.path, (ElementPath{1, 0, 1, 2, 0, 0, 2, 0, 0, 1, 1}));
}

// The records of one text body share the body's link, in two paragraphs as in one.
TEST(ShapeSources, InlineElementsOfOneBodyShareItsPath) {
  // The paragraphs are children 1 and 2 of the body, after bodyPr. The elements sit at 0 and 2 in
  // the first one, with a run between them, and at 0 in the second.
  auto r = records(R"(<p:sp><p:txBody><a:bodyPr/><a:p><a14:m/><a:r/><a14:n/></a:p><a:p><a14:o/></a:p></p:txBody></p:sp>)");
  ASSERT_EQ(r.shapes.size(), 1u);
  const std::vector<InlineElementRecord>& found = r.shapes[0].inlineElements;
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, (ElementPath{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(found[1].path, (ElementPath{1, 0, 0, 0, 1, 2}));
  EXPECT_EQ(found[2].path, (ElementPath{1, 0, 0, 0, 2, 0}));
  // Going up twice drops the element and paragraph indices and leaves the text body's path.
  // Comparing the link's address, and not the path's value, shows that the records share one chain
  // instead of holding equal copies.
  const void* body = found[0].path.parent().parent().last_link();
  for (const InlineElementRecord& record : found) EXPECT_EQ(record.path.parent().parent().last_link(), body);
}

// Cells and rows are numbered among their own kind, paths among all element children: here an
// unknown element before the cell and a tcPr before the text body.
TEST(ShapeSources, TableCellLocationsAndPathsCountDifferently) {
  auto r = records(R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl>
        <a:tr><a:tc/><x:ext/><a:tc><a:tcPr/><a:txBody><a:p><a14:m/></a:p></a:txBody></a:tc></a:tr>
      </a:tbl></a:graphicData></a:graphic></p:graphicFrame>)");
  ASSERT_EQ(r.shapes.size(), 1u);
  ASSERT_EQ(r.shapes[0].inlineElements.size(), 1u);
  const InlineElementRecord& cell = r.shapes[0].inlineElements[0];
  // The cell is the second a:tc, so its column is 1, while x:ext makes it child 2 of the row. In
  // the path below, the 2 is this cell and the 1 after it is the text body behind tcPr.
  EXPECT_EQ(cell.location, (decltype(cell.location){InlineElementRecord::TableCell{0, 1}}));
  // frame, graphic, graphicData, tbl, tr, tc, txBody, p, element
  EXPECT_EQ(cell.path, (ElementPath{1, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0}));
}

TEST(ShapeSources, AlignedWithTheModelWalk) {
  // In the first block p14 is bound to a different namespace, so its Choice is not usable and the
  // Fallback is read. In the second the prefix zz is not declared and there is no Fallback, so
  // nothing in it can be used.
  const std::string shapes = R"(
      <mc:AlternateContent xmlns:p14="urn:other"><mc:Choice Requires="p14"><p:sp/></mc:Choice>
        <mc:Fallback><p:sp><p:nvSpPr><p:cNvPr id="5"/></p:nvSpPr></p:sp><x:odd/><p:pic/></mc:Fallback></mc:AlternateContent>
      <mc:AlternateContent><mc:Choice Requires="zz"><p:sp><p:nvSpPr><p:cNvPr id="9" name="lost"/></p:nvSpPr></p:sp>
        </mc:Choice></mc:AlternateContent>
      <p:grpSp><p:cxnSp/><p:graphicFrame/></p:grpSp>)";
  auto r = records(shapes);
  ASSERT_EQ(r.shapes.size(), 3u);
  EXPECT_EQ(r.shapes[0].id, 5u);
  // The path does go through the alternate content here: block 0, Fallback 1, shape 0. The inline
  // element paths above stop at the block instead.
  EXPECT_EQ(r.shapes[0].path, (ElementPath{1, 0, 0, 1, 0}));
  EXPECT_EQ(r.shapes[1].element, "p:pic");
  ASSERT_EQ(r.skipped.size(), 2u);
  EXPECT_EQ(r.skipped[0].element, "x:odd");
  // One shape, the one with id 5, stands before x:odd.
  EXPECT_EQ(r.skipped[0].position, 1u);
  EXPECT_EQ(r.skipped[1].element, "p:sp");  // alternate content without a usable branch
  EXPECT_EQ(r.skipped[1].name, "lost");
  // Two shapes come before it by now; the skipped x:odd does not count.
  EXPECT_EQ(r.skipped[1].position, 2u);
  EXPECT_EQ(r.shapes[2].children.size(), 2u);

  // The model walk gives the same kinds in the same order.
  xml::XmlElement root = fragment("<p:sld" + std::string(kNs) + "><p:clrMapOvr/><p:cSld><p:spTree>" + shapes +
                                  "</p:spTree></p:cSld></p:sld>");
  BudgetFixture f;
  // The walk has to choose the same branches and leave out the same elements as the collector. If
  // the two differed, a record's index would point to the wrong shape in the model.
  auto model = parse_common_slide_data(root, {}, "s.xml", f.budget);
  ASSERT_TRUE(model.ok());
  ASSERT_EQ(model->shapes.size(), 3u);
  EXPECT_EQ(model->shapes[0].common().id, 5u);
  EXPECT_TRUE(model->shapes[1].picture());
  EXPECT_EQ(model->shapes[2].group()->children.size(), 2u);
}

// A slide whose shape tree holds `levels` groups nested in one another, the innermost holding one
// shape, parsed with the depth limit raised above its nesting.
xml::XmlElement nested_groups(int levels) {
  std::string markup = "<p:sld><p:cSld><p:spTree>";
  for (int i = 0; i < levels; ++i) {
    // Each group begins with its own properties, so whatever is nested in it is child 1. Group ids
    // start at 2.
    markup += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(i + 2) + "\"/></p:nvGrpSpPr>";
  }
  markup += "<p:sp/>";
  for (int i = 0; i < levels; ++i) markup += "</p:grpSp>";
  markup += "</p:spTree></p:cSld></p:sld>";
  xml::ParseLimits limits;
  // The extra 10 leaves room for the slide, cSld and spTree elements around the groups and for the
  // elements inside them.
  limits.max_xml_depth = static_cast<uint64_t>(levels) + 10;
  xml::ParseBudget budget(limits);
  auto parsed = xml::xml_parse_part(markup, "slide.xml", budget);
  EXPECT_TRUE(parsed.ok());
  // EXPECT_TRUE lets the function go on, so a failed parse still needs an element to return.
  return parsed.ok() ? std::move(parsed).value() : xml::XmlElement("invalid");
}

// Measures the records at three depths, each twice the one before, and compares the growth. One
// path object per record holding all its indices would grow with the square of the depth.
TEST(ShapeSources, NestedGroupsCostLinearMemory) {
  uint64_t bytes[3];
  int levels[3] = {1000, 2000, 4000};
  for (int i = 0; i < 3; ++i) {
    // The element tree is a temporary that is gone after this statement, while the records are
    // read below, so they must not point into it.
    model::SlideSourceRecords r = drawing_collect_slide_sources(nested_groups(levels[i]), {});
    bytes[i] = source_records_bytes(r);
    // The innermost shape's path still reads as every index from the root.
    const model::ShapeSourceRecord* record = &r.shapes.at(0);
    while (!record->children.empty()) record = &record->children[0];
    EXPECT_EQ(record->element, "p:sp");
    // One index for cSld, one for spTree, one per group and one for the shape make levels + 3, for
    // example 1003 at depth 1000. This root has no element before cSld, so the first three are 0
    // and the rest are 1.
    std::vector<uint32_t> expected(static_cast<size_t>(levels[i]) + 3, 1);
    expected[0] = expected[1] = expected[2] = 0;  // cSld, spTree, the outermost group
    EXPECT_EQ(record->path.indices(), expected);
  }
  // Twice the depth, about twice the bytes (whole paths per record would give four times).
  EXPECT_LT(bytes[1], bytes[0] * 21 / 10);
  // The factors 21/10 and 19/10 allow 5 percent around an exact doubling. They are whole-number
  // operations, so the multiplication comes first. The lower bound shows that the byte count
  // really does include the nested records.
  EXPECT_LT(bytes[2], bytes[1] * 21 / 10);
  EXPECT_GT(bytes[2], bytes[1] * 19 / 10);
}

TEST(ShapeSources, PathsShareTheirPrefixes) {
  ElementPath root{1, 0};
  // child() returns a longer path and leaves root as it was, which the comparisons with root below
  // depend on.
  ElementPath a = root.child(3).child(4);
  // Built on its own, b shares no links with a, so their equality has to come from the indices.
  ElementPath b{1, 0, 3, 4};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a.parent().parent(), root);
  // The same link address, not just equal indices: extending a path reuses the links of the
  // shorter one.
  EXPECT_EQ(a.parent().parent().last_link(), root.last_link());
  EXPECT_FALSE(a == (ElementPath{1, 0, 3, 5}));
  EXPECT_FALSE(a == (ElementPath{1, 0, 3}));
  EXPECT_EQ(ElementPath{}, ElementPath());
  // The parent of an empty path is the empty path, so going up too far stops there.
  EXPECT_EQ(ElementPath().parent(), ElementPath());
}

TEST(ShapeSources, WithoutShapeTree) {
  // With no shape tree the result is an empty set of records and not an error.
  xml::XmlElement root = fragment("<p:sld><p:cSld/></p:sld>");
  EXPECT_EQ(drawing_collect_slide_sources(root, {}), model::SlideSourceRecords{});
}

}  // namespace
}  // namespace qp::parse
