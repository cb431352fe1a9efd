#include <gtest/gtest.h>

#include "save/child_order.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using testing::canonical;
using testing::fragment;
using testing::markup;

// Each case inserts one new child into a parent and expects the schema position, whatever the
// parent already holds (choices, unknown children, text between elements).
TEST(ChildOrder, InsertsWhereTheSchemaPutsIt) {
  struct Case {
    const char* parent;
    const char* child;
    const char* expected;
  } cases[] = {
      {"<p:spPr><a:prstGeom/><a:ln/></p:spPr>", "<a:solidFill/>",
       "<p:spPr><a:prstGeom/><a:solidFill/><a:ln/></p:spPr>"},
      {"<p:spPr><a:xfrm/><a:effectLst/><a:extLst/></p:spPr>", "<a:ln/>",
       "<p:spPr><a:xfrm/><a:ln/><a:effectLst/><a:extLst/></p:spPr>"},
      {"<p:spPr><a:prstGeom/></p:spPr>", "<a:xfrm/>", "<p:spPr><a:xfrm/><a:prstGeom/></p:spPr>"},
      // An element the table does not name is passed over, not taken as a later rank.
      {"<p:spPr><a:prstGeom/><x:unknown/><a:ln/></p:spPr>", "<a:gradFill/>",
       "<p:spPr><a:prstGeom/><x:unknown/><a:gradFill/><a:ln/></p:spPr>"},
      {"<a:xfrm><a:ext/></a:xfrm>", "<a:off/>", "<a:xfrm><a:off/><a:ext/></a:xfrm>"},
      {"<a:xfrm><a:off/><a:chOff/></a:xfrm>", "<a:ext/>", "<a:xfrm><a:off/><a:ext/><a:chOff/></a:xfrm>"},
      {"<p:graphicFrame><p:nvGraphicFramePr/><a:graphic/></p:graphicFrame>", "<p:xfrm/>",
       "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm/><a:graphic/></p:graphicFrame>"},
      {"<a:rPr><a:ln/><a:latin/></a:rPr>", "<a:solidFill/>", "<a:rPr><a:ln/><a:solidFill/><a:latin/></a:rPr>"},
      {"<a:defRPr><a:solidFill/><a:cs/><a:hlinkClick/></a:defRPr>", "<a:latin/>",
       "<a:defRPr><a:solidFill/><a:latin/><a:cs/><a:hlinkClick/></a:defRPr>"},
      {"<a:pPr><a:buFont/><a:tabLst/><a:defRPr/></a:pPr>", "<a:buChar/>",
       "<a:pPr><a:buFont/><a:buChar/><a:tabLst/><a:defRPr/></a:pPr>"},
      {"<a:prstGeom><a:extLst/></a:prstGeom>", "<a:avLst/>", "<a:prstGeom><a:avLst/><a:extLst/></a:prstGeom>"},
      {"<p:presentation><p:sldMasterIdLst/><p:notesSz/></p:presentation>", "<p:sldSz/>",
       "<p:presentation><p:sldMasterIdLst/><p:sldSz/><p:notesSz/></p:presentation>"},
      // A parent without a table, and a child its table does not name, take the new child last.
      {"<a:other><a:b/></a:other>", "<a:a/>", "<a:other><a:b/><a:a/></a:other>"},
      {"<p:spPr><a:ln/></p:spPr>", "<x:unknown/>", "<p:spPr><a:ln/><x:unknown/></p:spPr>"},
  };
  for (const Case& c : cases) {
    xml::XmlElement parent = fragment(c.parent);
    xml::XmlElement& inserted = insert_child_in_order(parent, fragment(c.child));
    EXPECT_EQ(markup(parent), canonical(c.expected)) << c.parent << " + " << c.child;
    EXPECT_EQ(inserted.local_name(), fragment(c.child).local_name());
  }
}

TEST(ChildOrder, TextBetweenElementsIsPassedOver) {
  xml::XmlElement parent = fragment("<p:spPr><a:prstGeom/><a:ln/></p:spPr>");
  parent.children.emplace(parent.children.begin() + 1, std::string("\n  "));
  insert_child_in_order(parent, fragment("<a:noFill/>"));
  ASSERT_EQ(parent.children.size(), 4u);
  EXPECT_FALSE(parent.children[1].element());
  ASSERT_TRUE(parent.children[2].element());
  EXPECT_EQ(parent.children[2].element()->local_name(), "noFill");
}

TEST(ChildOrder, FindsTheChildHoldingAChoice) {
  const xml::XmlElement props = fragment("<p:spPr><a:xfrm/><a:prstGeom/><a:pattFill/><a:ln/></p:spPr>");
  EXPECT_EQ(child_in_place_of(props, "solidFill"), 2u);  // any fill holds the fill's place
  EXPECT_EQ(child_in_place_of(props, "custGeom"), 1u);
  EXPECT_EQ(child_in_place_of(props, "effectLst"), std::nullopt);
  EXPECT_EQ(child_in_place_of(fragment("<a:other><a:b/></a:other>"), "b"), 0u);
}

}  // namespace
}  // namespace qp::save
