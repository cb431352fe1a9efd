/*
 * Checks shape_tree_sync by giving it a small shape tree and a list of edits and comparing the
 * rewritten tree, or the error message, with what a case expects. Keeps and patches name a source
 * shape by its slot, its number in the tree as read, while inserts bring a new shape; a counted
 * shape that no edit names is deleted. Table cases go through writer_run_cases, which builds a new
 * fixture for each one. The depth test calls shape_tree_sync itself, because its input is
 * generated from kMaxPatchedGroupDepth.
 */
#include <gtest/gtest.h>

#include "save/shape_tree_writer.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using testing::canonical;
using testing::fragment;
using testing::markup;
using testing::WriterFixture;

ShapeSave keep(uint64_t s) { return ShapeSave{ShapeSave::Keep{s}}; }
ShapeSave patch(uint64_t s, ShapePatch p) { return ShapeSave{ShapeSave::Patch{s, std::move(p)}}; }
// The rect geometry has to match the one expand writes, and no position or size is set, so the
// expanded markup has zeros for both.
ShapeSave insert(const char* name) {
  NewShape shape;
  shape.name = name;
  shape.geometry = model::ShapeGeometry::from_text("rect");
  return ShapeSave{ShapeSave::Insert{shape}};
}

// Shapes are written compactly: <p:sp n="A"/> stands for a shape named A; moved shapes carry an
// spPr with a transform.
constexpr const char* kMovable = R"(<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm></p:spPr>)";

// The texts are borrowed pointers, so strings built for a case have to live until writer_run_cases
// returns. A case that sets skip_connectors has to spell out fails before it.
struct WriterCase {
  const char* name;
  const char* tree;
  std::vector<ShapeSave> edits;
  const char* after;  // expected markup, or the message after "could not write ...: "
  bool fails = false;
  bool skip_connectors = false;
};

// New shapes get ids from 10 and the name given; their markup is long, so expectations use
// <NEW:name/> and the helper expands it.
std::string expand(std::string text) {
  // Each pass replaces one marker and puts in none, so the loop ends. For a marker named X at 0
  // the closing slash is at 6: the name is 6 - 0 - 5 = 1 character, and 6 + 2 - 0 = 8 characters
  // are replaced.
  for (size_t at; (at = text.find("<NEW:")) != std::string::npos;) {
    size_t end = text.find("/>", at);
    std::string name = text.substr(at + 5, end - at - 5);
    text.replace(at, end + 2 - at, "<p:sp><p:nvSpPr><p:cNvPr id=\"ID\" name=\"" + name +
                                       "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                                       "<a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
                                       "</p:spPr></p:sp>");
  }
  // Ids in order of appearance from 10.
  for (int id = 10;; ++id) {
    // A numbered placeholder no longer matches, so the search from the front finds the first one
    // left: inserts X and Y get 10 and 11. The 7 is the placeholder's length with its quotes.
    size_t at = text.find("id=\"ID\"");
    if (at == std::string::npos) break;
    text.replace(at, 7, "id=\"" + std::to_string(id) + "\"");
  }
  return text;
}

void writer_run_cases(const std::vector<WriterCase>& cases) {
  for (const WriterCase& c : cases) {
    std::vector<opc::PackagePart> parts = {testing::part("[Content_Types].xml", testing::kContentTypes)};
    // A fixture per case makes new ids start from 10 again, as expand assumes for each text.
    WriterFixture fx(parts, c.skip_connectors);
    xml::XmlElement tree = fragment(c.tree);
    // The tree is changed in place, so it is compared along with the result. A failing case holds
    // a message, which is passed without expansion.
    testing::expect_outcome(shape_tree_sync(tree, c.edits, fx.context), tree, c.name,
                            c.fails ? c.after : expand(c.after), c.fails);
  }
}

TEST(ShapeTreeSync, OrderInsertsAndDeletes) {
  // A has slot 0 and the picture B slot 1; the property elements and extLst take none, so slot 2
  // is the first that does not exist.
  const char* tree = R"(<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><p:sp n="A"/><p:pic n="B"/><p:extLst/></p:spTree>)";
  // An insert follows the kept shape named before it: with A, N, B the new N goes directly behind
  // A, ahead of the foreign element that stood between A and B.
  writer_run_cases({
      {"an empty list removes every shape and keeps the rest in order",
       R"(<p:spTree><p:nvGrpSpPr/><p:sp n="A"/><x:other/><p:graphicFrame n="G"/><p:grpSp n="H"/><p:cxnSp n="C"/><p:extLst/></p:spTree>)",
       {}, R"(<p:spTree><p:nvGrpSpPr/><x:other/><p:extLst/></p:spTree>)"},
      {"inserts into a tree without shapes land before the first extLst",
       R"(<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><p:extLst n="1"/><p:extLst n="2"/></p:spTree>)",
       {insert("X"), insert("Y")},
       R"(<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><NEW:X/><NEW:Y/><p:extLst n="1"/><p:extLst n="2"/></p:spTree>)"},
      {"keeps in reverse order reverse the shapes, extLst stays last", tree, {keep(1), keep(0)},
       R"(<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><p:pic n="B"/><p:sp n="A"/><p:extLst/></p:spTree>)"},
      {"an insert between two kept shapes lands right behind the first",
       R"(<p:spTree><p:sp n="A"/><x:between/><p:sp n="B"/></p:spTree>)", {keep(0), insert("N"), keep(1)},
       R"(<p:spTree><p:sp n="A"/><NEW:N/><x:between/><p:sp n="B"/></p:spTree>)"},
      {"trailing inserts go behind the shapes but before extLst", tree, {keep(0), keep(1), insert("N")},
       R"(<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><p:sp n="A"/><p:pic n="B"/><NEW:N/><p:extLst/></p:spTree>)"},
      {"leading inserts come before the first kept shape", tree, {insert("N"), keep(1)},
       R"(<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><NEW:N/><p:pic n="B"/><p:extLst/></p:spTree>)"},
      {"a keep leaves the element exactly as read",
       "<p:spTree><p:sp n=\"A\" z=\"&amp;\">\n <p:txBody>t  </p:txBody></p:sp></p:spTree>", {keep(0)},
       "<p:spTree><p:sp n=\"A\" z=\"&amp;\">\n <p:txBody>t  </p:txBody></p:sp></p:spTree>"},
      {"a slot that does not exist", tree, {keep(2)}, "shape index 2 is not available", true},
      {"two edits naming one direct slot", tree, {keep(0), keep(0)}, "shape index 0 was already written", true},
  });
}

TEST(ShapeTreeSync, Connectors) {
  // Whether connectors count shifts the slots behind them: B is slot 1 when they are skipped, and
  // slot 2 when C takes slot 1.
  const char* tree = R"(<p:spTree><p:sp n="A"/><p:cxnSp n="C"/><p:sp n="B"/></p:spTree>)";
  writer_run_cases({
      {"skipped connectors stay among the non-shape children", tree, {keep(1)},
       R"(<p:spTree><p:cxnSp n="C"/><p:sp n="B"/></p:spTree>)", false, true},
      {"counted connectors are shapes and go when no edit names them", tree, {keep(2)},
       R"(<p:spTree><p:sp n="B"/></p:spTree>)"},
  });
}

TEST(ShapeTreeSync, AlternateContent) {
  // The Choice requires p14, declared as the PresentationML namespace on the container, so it is
  // the chosen branch.
  const std::string ac_open = R"(<mc:AlternateContent xmlns:p14="http://schemas.openxmlformats.org/presentationml/2006/main">)"
                              R"(<mc:Choice Requires="p14">)";
  // Shapes of the chosen branch are numbered in line with those outside: A is 0, C1 is 1, C2 is 2
  // and B is 3. F1 and F2 in the Fallback take no slot.
  const std::string two_in_branch = "<p:spTree><p:sp n=\"A\"/>" + ac_open +
                                    "<p:sp n=\"C1\"/><p:sp n=\"C2\"/></mc:Choice><mc:Fallback><p:sp n=\"F1\"/>"
                                    "<p:sp n=\"F2\"/></mc:Fallback></mc:AlternateContent><p:sp n=\"B\"/></p:spTree>";
  const std::string branch_with_other = "<p:spTree>" + ac_open +
                                        "<p:sp n=\"C1\"/><x:keep/></mc:Choice></mc:AlternateContent></p:spTree>";
  // C1 is slot 0, D1 is 1 and D2 is 2. Keeping slot 2 takes C1 from the outer branch, but the
  // inner container still holds D2, so both containers stay.
  const std::string nested = "<p:spTree>" + ac_open + "<p:sp n=\"C1\"/>" + ac_open +
                             "<p:sp n=\"D1\"/><p:sp n=\"D2\"/></mc:Choice></mc:AlternateContent>" +
                             "</mc:Choice></mc:AlternateContent></p:spTree>";
  ShapePatch renamed;
  renamed.offset = ShapePatch::Point{7, 7};

  std::string c2_moved_after = "<p:spTree><p:sp n=\"A\"/>" + ac_open +
                               "<p:sp n=\"C2\"><p:spPr><a:xfrm><a:off x=\"7\" y=\"7\"/><a:ext cx=\"1\" cy=\"1\"/></a:xfrm>"
                               "</p:spPr></p:sp></mc:Choice><mc:Fallback><p:sp n=\"F1\"/><p:sp n=\"F2\"/></mc:Fallback>"
                               "</mc:AlternateContent><p:sp n=\"B\"/></p:spTree>";
  // Slot 2 still means C2 although C1, slot 1, is deleted in the same run: slots refer to the tree
  // as read and do not move up.
  std::string c2_patchable = "<p:spTree><p:sp n=\"A\"/>" + ac_open + "<p:sp n=\"C1\"/><p:sp n=\"C2\">" + kMovable +
                             "</p:sp></mc:Choice><mc:Fallback><p:sp n=\"F1\"/><p:sp n=\"F2\"/></mc:Fallback>"
                             "</mc:AlternateContent><p:sp n=\"B\"/></p:spTree>";

  // The strings joined inside this call are temporaries that live until the call expression ends,
  // so the cases cannot be built in an earlier statement without storing those strings too. In the
  // last case the container is written where slot 2 is named, with C1 still ahead of C2.
  writer_run_cases({
      {"deleting every shape of a branch that holds nothing else removes the container", two_in_branch.c_str(),
       {keep(0), keep(3)}, R"(<p:spTree><p:sp n="A"/><p:sp n="B"/></p:spTree>)"},
      {"deleting one of two shapes removes only that one; other branches keep both", two_in_branch.c_str(),
       {keep(0), keep(2), keep(3)},
       ("<p:spTree><p:sp n=\"A\"/>" + ac_open +
        "<p:sp n=\"C2\"/></mc:Choice><mc:Fallback><p:sp n=\"F1\"/><p:sp n=\"F2\"/></mc:Fallback></mc:AlternateContent>"
        "<p:sp n=\"B\"/></p:spTree>")
           .c_str()},
      {"the first of two deleted: a patch of the second still reaches it", c2_patchable.c_str(),
       {keep(0), patch(2, renamed), keep(3)}, c2_moved_after.c_str()},
      {"a branch that holds another element keeps the container", branch_with_other.c_str(), {},
       ("<p:spTree>" + ac_open + "<x:keep/></mc:Choice></mc:AlternateContent></p:spTree>").c_str()},
      {"nested containers number their shapes in document order", nested.c_str(), {keep(2)},
       ("<p:spTree>" + ac_open + ac_open + "<p:sp n=\"D2\"/></mc:Choice></mc:AlternateContent>" +
        "</mc:Choice></mc:AlternateContent></p:spTree>")
           .c_str()},
      {"a shape inside a container moved behind a later sibling", two_in_branch.c_str(),
       {keep(0), keep(3), keep(1), keep(2)},
       ("<p:spTree><p:sp n=\"A\"/><p:sp n=\"B\"/>" + ac_open +
        "<p:sp n=\"C1\"/><p:sp n=\"C2\"/></mc:Choice><mc:Fallback><p:sp n=\"F1\"/><p:sp n=\"F2\"/></mc:Fallback>"
        "</mc:AlternateContent></p:spTree>")
           .c_str()},
      {"two slots of one container are written with it once", two_in_branch.c_str(),
       {keep(2), keep(1), keep(0), keep(3)},
       ("<p:spTree>" + ac_open +
        "<p:sp n=\"C1\"/><p:sp n=\"C2\"/></mc:Choice><mc:Fallback><p:sp n=\"F1\"/><p:sp n=\"F2\"/></mc:Fallback>"
        "</mc:AlternateContent><p:sp n=\"A\"/><p:sp n=\"B\"/></p:spTree>")
           .c_str()},
  });
}

TEST(ShapeTreeSync, PatchedGroupsWriteTheirChildren) {
  ShapePatch group;
  // Child slots count within the group: A is 0 and B is 1, so keeping 1 and inserting N drops A.
  group.childrenChanged = true;
  group.children = {keep(1), insert("N")};
  ShapePatch emptied;
  // With the flag set, an empty list is still a list to be written, and it deletes the children.
  emptied.childrenChanged = true;
  const char* tree =
      R"(<p:spTree><p:grpSp><p:nvGrpSpPr/><p:grpSpPr/><p:sp n="A"/><p:sp n="B"/></p:grpSp></p:spTree>)";
  writer_run_cases({
      {"a group's own list", tree, {patch(0, group)},
       R"(<p:spTree><p:grpSp><p:nvGrpSpPr/><p:grpSpPr/><p:sp n="B"/><NEW:N/></p:grpSp></p:spTree>)"},
      {"an empty child list deletes every child", tree, {patch(0, emptied)},
       R"(<p:spTree><p:grpSp><p:nvGrpSpPr/><p:grpSpPr/></p:grpSp></p:spTree>)"},
  });
}

TEST(ShapeTreeSync, GroupNestingIsBounded) {
  // A patch chain deeper than the bound fails instead of recursing without end.
  std::string tree = "<p:spTree>";
  // Counting from 0 through the bound plus 1 makes two groups more than the bound; a bound of 3
  // would give five.
  for (unsigned i = 0; i <= kMaxPatchedGroupDepth + 1; ++i) tree += "<p:grpSp><p:grpSpPr/>";
  for (unsigned i = 0; i <= kMaxPatchedGroupDepth + 1; ++i) tree += "</p:grpSp>";
  tree += "</p:spTree>";
  std::vector<ShapeSave> edits;
  for (unsigned i = 0; i <= kMaxPatchedGroupDepth + 1; ++i) {
    ShapePatch p;
    p.childrenChanged = true;
    // The chain is built from the inside out: each pass moves the list so far into a new patch of
    // slot 0, the one group at its level. The first pass moves an empty list, so the innermost
    // patch has no children.
    p.children = std::move(edits);
    edits = {patch(0, std::move(p))};
  }
  WriterFixture fx;
  xml::XmlElement root = fragment(tree);
  auto done = shape_tree_sync(root, edits, fx.context);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), "could not write ppt/slides/slide1.xml: groups are nested too deeply to be written");
}

}  // namespace
}  // namespace qp::save
