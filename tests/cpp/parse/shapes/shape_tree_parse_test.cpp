/*
 * Small slide fragments are run through the common slide data parser, and the resulting shapes,
 * backgrounds and errors are compared with the model. The helpers nest: sp builds one shape, tree
 * wraps shapes in a slide's shape tree, and slide adds the root element and parses it under a
 * budget of its own. Two tests call the shape tree walk directly to see what it leaves unresolved
 * and how it copes with extreme depth. Group fills get special care, since their value comes from
 * an enclosing group and not from the shape itself.
 */
#include "parse/shapes/shape_tree_parse.h"

#include <gtest/gtest.h>

#include "shape_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::BudgetFixture;
using testing::fragment;
using testing::make_rel;

// Both prefixes are declared on the root, so a choice requiring p14 is passed over for the
// namespace it names and not because the prefix is undeclared.
constexpr const char* kAcNamespaces =
    R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main")";

// A parse error is recorded as a failure but not thrown: the caller gets empty data and its own
// checks go on from there.
model::CommonSlideData slide(const std::string& c_sld, const std::vector<model::Relationship>& rels = {}) {
  BudgetFixture f;
  xml::XmlElement root = fragment("<p:sld" + std::string(kAcNamespaces) + ">" + c_sld + "</p:sld>");
  auto r = parse_common_slide_data(root, rels, "ppt/slides/slide1.xml", f.budget);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? std::move(r).value() : model::CommonSlideData{};
}

std::string tree(const std::string& shapes) {
  return "<p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
}

std::string sp(int id, const std::string& sp_pr = "") {
  return R"(<p:sp><p:nvSpPr><p:cNvPr id=")" + std::to_string(id) + R"(" name="s"/></p:nvSpPr><p:spPr>)" +
         sp_pr + "</p:spPr></p:sp>";
}

// The number is the position of the held alternative in the node's variant: 0 shape, 1 picture, 2
// graphic frame, 3 group.
std::vector<size_t> kinds(const std::vector<model::ShapeNode>& nodes) {
  std::vector<size_t> out;
  for (const auto& n : nodes) out.push_back(n.value.index());
  return out;
}

TEST(ShapeTreeParse, KindsInDocumentOrder) {
  model::CommonSlideData d = slide(tree(sp(1) + "<p:cxnSp/><p:pic/><p:graphicFrame/><p:grpSp>" + sp(6) +
                                        "</p:grpSp><p:extLst/><x:unknown/><a:sp/>"));
  // The connector counts as a shape, hence the second 0. The extension list and the unknown
  // element yield nothing, while a:sp gives the last 0, so the prefix does not matter. The shape
  // inside the group shows up only among the group's children.
  EXPECT_EQ(kinds(d.shapes), (std::vector<size_t>{0, 0, 1, 2, 3, 0}));
  ASSERT_EQ(d.shapes[4].group()->children.size(), 1u);
  EXPECT_EQ(d.shapes[4].group()->children[0].common().id, 6u);
}

TEST(ShapeTreeParse, AlternateContentBranchesInPlace) {
  const std::string fallback_only = R"(<mc:AlternateContent><mc:Choice Requires="p14">)" + sp(10) +
                                    "</mc:Choice><mc:Fallback>" + sp(11) + sp(12) +
                                    "</mc:Fallback></mc:AlternateContent>";
  model::CommonSlideData d = slide(tree(sp(1) + fallback_only + sp(2)));
  std::vector<uint32_t> ids;
  for (const auto& n : d.shapes) ids.push_back(n.common().id);
  // The p14 choice with shape 10 is not taken, and both fallback shapes land between 1 and 2,
  // where the alternate content stood.
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 11, 12, 2}));

  // A choice requiring the PresentationML prefix is taken; nested alternate content is walked too.
  const std::string choice = R"(<mc:AlternateContent xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">
      <mc:Choice Requires="p"><mc:AlternateContent><mc:Fallback>)" + sp(20) +
                             "</mc:Fallback></mc:AlternateContent></mc:Choice><mc:Fallback>" + sp(21) +
                             "</mc:Fallback></mc:AlternateContent>";
  // The second block has an untaken choice and no fallback, so it adds no node and shape 20 stays
  // alone.
  d = slide(tree(choice + R"(<mc:AlternateContent><mc:Choice Requires="p14"/></mc:AlternateContent>)"));
  ASSERT_EQ(d.shapes.size(), 1u);
  EXPECT_EQ(d.shapes[0].common().id, 20u);
}

TEST(ShapeTreeParse, Backgrounds) {
  std::vector<model::Relationship> rels{make_rel("rId2", "image", "ppt/media/image1.png")};
  model::CommonSlideData group = slide(R"(<p:cSld name="Intro"><p:bg><p:bgPr><a:grpFill/><a:effectLst/></p:bgPr></p:bg></p:cSld>)");
  EXPECT_EQ(group.name, "Intro");
  // A background has no enclosing group to take a fill from, so a group fill leaves it unset.
  EXPECT_EQ(group.background, std::nullopt);
  EXPECT_EQ(group.backgroundPicture, std::nullopt);

  model::CommonSlideData picture = slide(
      R"(<p:cSld><p:bg><p:bgPr><a:blipFill><a:blip r:embed="rId2"/></a:blipFill></p:bgPr></p:bg></p:cSld>)", rels);
  EXPECT_EQ(picture.background->type.text(), "picture");
  ASSERT_TRUE(picture.backgroundPicture);
  EXPECT_EQ(picture.backgroundPicture->mediaPartPath, "ppt/media/image1.png");

  // The picture search stops at the first fill element, even one without a model form.
  model::CommonSlideData pattern = slide(R"(<p:cSld><p:bg><p:bgPr><a:pattFill/><a:blipFill><a:blip r:embed="rId2"/>
      </a:blipFill></p:bgPr></p:bg></p:cSld>)", rels);
  // Type and picture come from different searches and can disagree: the type passes over the
  // pattern and reports the later picture fill, yet no picture is stored.
  EXPECT_EQ(pattern.background->type.text(), "picture");
  EXPECT_EQ(pattern.backgroundPicture, std::nullopt);

  model::CommonSlideData ref = slide(
      R"(<p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg2"/></p:bgRef></p:bg></p:cSld>)");
  ASSERT_TRUE(ref.background);
  EXPECT_EQ(ref.background->type.text(), "theme");
  EXPECT_EQ(ref.background->color->themeColor, "background2");
  EXPECT_EQ(ref.backgroundReference->index, 1001u);
  // The reference's colour is kept twice, in the background and in the reference, and the two must
  // match.
  EXPECT_EQ(ref.backgroundReference->color, ref.background->color);
  // An index that is not a number reads as 0; the reference itself is kept.
  EXPECT_EQ(slide(R"(<p:cSld><p:bg><p:bgRef idx="abc"/></p:bg></p:cSld>)").backgroundReference->index, 0u);

  model::CommonSlideData both = slide(R"(<p:cSld><p:bg><p:bgPr><a:noFill/></p:bgPr><p:bgRef idx="2"/></p:bg></p:cSld>)");
  // With both forms present the direct properties decide the background, and the reference is
  // still recorded beside it.
  EXPECT_EQ(both.background->type.text(), "none");
  EXPECT_EQ(both.backgroundReference->index, 2u);
}

TEST(ShapeTreeParse, GroupFillsTakeTheNearestGroupFill) {
  const std::string solid = R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)";
  const std::string grp = "<a:grpFill/>";
  model::CommonSlideData d = slide(tree(
      sp(1, grp) +
      "<p:grpSp><p:grpSpPr>" + solid + "</p:grpSpPr>" + sp(2, grp) + R"(<p:pic><p:spPr><a:grpFill/></p:spPr></p:pic>)" +
      "<p:grpSp><p:grpSpPr/>" + sp(3, grp) + "</p:grpSp>" +
      "<p:grpSp><p:grpSpPr><a:grpFill/></p:grpSpPr>" + sp(4, grp) + "</p:grpSp>" +
      "</p:grpSp>" +
      "<p:grpSp><p:grpSpPr>" + grp + "</p:grpSpPr>" + sp(5, grp) + "</p:grpSp>"));
  ASSERT_EQ(d.shapes.size(), 3u);
  EXPECT_EQ(d.shapes[0].shape()->fill, std::nullopt);  // top level: removed
  const auto& outer = d.shapes[1].group()->children;
  // Shape 2 and the picture sit directly in the red group. Shape 3 looks through a group without a
  // fill, and shape 4 through one whose own fill is again a group fill; both still end at red.
  EXPECT_EQ(outer[0].shape()->fill->color->rgb, "FF0000");
  EXPECT_EQ(outer[1].picture()->fill->color->rgb, "FF0000");
  EXPECT_EQ(outer[2].group()->children[0].shape()->fill->color->rgb, "FF0000");
  EXPECT_EQ(outer[3].group()->children[0].shape()->fill->color->rgb, "FF0000");
  // This group asks for a group fill at the top level, where there is none, so its child ends
  // without a fill too.
  EXPECT_EQ(d.shapes[2].group()->children[0].shape()->fill, std::nullopt);

  // The walk alone leaves its own level unresolved (diagram drawings keep them).
  xml::XmlElement container = fragment("<dsp:spTree>" + sp(1, grp) + "</dsp:spTree>");
  BudgetFixture f;
  auto nodes = drawing_parse_shape_tree(container, {}, "d.xml", f.budget);
  ASSERT_TRUE(nodes.ok());
  EXPECT_EQ(nodes->at(0).shape()->fill->type.text(), "group");
}

TEST(ShapeTreeParse, ResolveGroupFillsLeavesFramesAlone) {
  model::Shape s;
  s.fill = model::ShapeFill{model::FillType::Group, {}, {}};
  model::GraphicFrame frame;
  model::GroupShape g;
  g.children.emplace_back(s);
  std::vector<model::ShapeNode> nodes;
  nodes.emplace_back(std::move(g));
  // The frame is copied in, not moved, so the original can be compared with the node afterwards.
  nodes.emplace_back(frame);
  model::ShapeFill blue{model::FillType::Solid, model::ColorValue{}, {}};
  blue.color->rgb = "0000FF";
  // The second argument acts as the fill of the surrounding group. The group here has none of its
  // own, so blue passes through it to the shape.
  resolve_group_fills(nodes, &blue);
  EXPECT_EQ(nodes[0].group()->children[0].shape()->fill, blue);
  EXPECT_EQ(nodes[1], model::ShapeNode(frame));
}

TEST(ShapeTreeParse, ShapeBudgetCountsGroupsFirst) {
  xml::XmlElement root = fragment(
      "<p:sld>" + tree("<p:grpSp>" + sp(1) + sp(2) + sp(3) + "</p:grpSp>") + "</p:sld>");
  // The group takes one count besides its three shapes, so four nodes break a limit of 3 and just
  // fit a limit of 4.
  BudgetFixture f(3);
  auto r = parse_common_slide_data(root, {}, "ppt/slides/slide9.xml", f.budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PPTX resource limit shapes exceeded in ppt/slides/slide9.xml");
  BudgetFixture g(4);
  EXPECT_TRUE(parse_common_slide_data(root, {}, "ppt/slides/slide9.xml", g.budget).ok());
}

TEST(ShapeTreeParse, PartWithoutContent) {
  EXPECT_EQ(slide(""), model::CommonSlideData{});
  EXPECT_EQ(slide("<p:cSld/>"), model::CommonSlideData{});
}

TEST(ShapeTreeParse, DeepGroupNestingUsesNoNativeRecursion) {
  // 100000 nested groups, far beyond what nested calls could hold, with a shape at the bottom.
  constexpr int kDepth = 100000;
  xml::XmlElement inner("p:grpSp");
  inner.children.emplace_back(fragment(sp(7, "<a:grpFill/>")));
  // The tree is built from the inside out: one group to start with plus 99999 wraps makes 100000.
  // The last wrap is the outermost group and alone carries the green fill.
  for (int i = 1; i < kDepth; ++i) {
    xml::XmlElement outer("p:grpSp");
    if (i == kDepth - 1) {
      outer.children.emplace_back(fragment(R"(<p:grpSpPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></p:grpSpPr>)"));
    }
    // Moving keeps each wrap cheap; copying would duplicate the whole tree built so far in every
    // round.
    outer.children.emplace_back(std::move(inner));
    inner = std::move(outer);
  }
  xml::XmlElement sp_tree("p:spTree");
  sp_tree.children.emplace_back(std::move(inner));

  BudgetFixture f(2 * kDepth);
  auto r = drawing_parse_shape_tree(sp_tree, {}, "deep.xml", f.budget);
  ASSERT_TRUE(r.ok());
  // The count is 100000 groups plus the one shape at the bottom, well within the limit of 200000.
  EXPECT_EQ(f.budget.shapes, static_cast<uint64_t>(kDepth + 1));
  // The descent follows a pointer in a loop, so the check does not recurse either.
  const std::vector<model::ShapeNode>* level = &r.value();
  int depth = 0;
  while (level->size() == 1 && level->front().group()) {
    level = &level->front().group()->children;
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  ASSERT_EQ(level->size(), 1u);
  // The walk has already carried the outermost fill down through every level to the shape.
  EXPECT_EQ(level->front().shape()->fill->color->rgb, "00FF00");
  // Nothing is compared after this call; it has to get through the same depth without running out
  // of stack.
  resolve_group_fills(r.value(), nullptr);
}

}  // namespace
}  // namespace qp::parse
