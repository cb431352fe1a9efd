/*
 * Checks that references to removed shapes and relationships leave a slide's XML tree, by parsing
 * markup, pruning the tree in place and comparing the result with expected markup. For the timing
 * cases small builders nest: effects go into a click, clicks into a slide, and an interactive
 * sequence can stand beside the main one. The pruning calls also return whether they changed
 * anything, and the tests check that answer next to the tree.
 */
#include "save/reference_prune.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "save_fixture.h"

namespace qp::save {
namespace {

using testing::canonical;
using testing::fragment;
using testing::markup;

using Ids = std::unordered_set<std::string>;

// An effect node that shows shape `spid`.
std::string effect(const std::string& spid) {
  // The target sits several levels below the outer `p:par`. The expected markup in the tests holds
  // no emptied wrappers, so pruning must clear the whole chain above a removed target and not just
  // the `p:spTgt`.
  return "<p:par><p:cTn presetClass=\"entr\"><p:childTnLst><p:set><p:cBhvr><p:cTn/><p:tgtEl><p:spTgt spid=\"" + spid +
         "\"/></p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par>";
}

// A click step holding `effects`.
std::string click(const std::string& effects) {
  return "<p:par><p:cTn><p:childTnLst>" + effects + "</p:childTnLst></p:cTn></p:par>";
}

// A slide whose main sequence holds `clicks`, with builds for `builds`, and `extra` sequences.
std::string slide(const std::string& clicks, const std::vector<std::string>& builds, const std::string& extra = "") {
  // Without builds the `p:bldLst` is left out altogether, since an empty list element would be
  // different markup.
  std::string build_list;
  for (const std::string& b : builds) build_list += "<p:bldP spid=\"" + b + "\" grpId=\"0\"/>";
  return "<p:sld><p:cSld><p:spTree/></p:cSld><p:timing><p:tnLst><p:par><p:cTn nodeType=\"tmRoot\"><p:childTnLst>"
         "<p:seq><p:cTn nodeType=\"mainSeq\"><p:childTnLst>" +
         clicks + "</p:childTnLst></p:cTn><p:nextCondLst><p:cond evt=\"onNext\"><p:tgtEl><p:sldTgt/></p:tgtEl>"
                  "</p:cond></p:nextCondLst></p:seq>" +
         extra + "</p:childTnLst></p:cTn></p:par></p:tnLst>" +
         (build_list.empty() ? "" : "<p:bldLst>" + build_list + "</p:bldLst>") + "</p:timing></p:sld>";
}

// An interactive sequence triggered by a click on `trigger` and playing `effects`.
std::string triggered(const std::string& trigger, const std::string& effects) {
  // Trigger and played shape are both `p:spTgt` elements and differ by place: the trigger is in
  // the start conditions, the played one in the child list. Losing either is expected to take the
  // whole sequence away.
  return "<p:seq><p:cTn nodeType=\"interactiveSeq\"><p:stCondLst><p:cond evt=\"onClick\"><p:tgtEl><p:spTgt spid=\"" +
         trigger + "\"/></p:tgtEl></p:cond></p:stCondLst><p:childTnLst>" + click(effects) +
         "</p:childTnLst></p:cTn></p:seq>";
}

TEST(SlidePruneShapeReferences, TimingKeepsOnlyWhatStillHasATarget) {
  struct Case {
    const char* what;
    std::string before;
    Ids removed;
    std::string after;  // "" when nothing changes
  };
  const std::string both_clicks = click(effect("2")) + click(effect("3"));
  // For the shared click, removing "2" leaves a click that still holds the effect of "3", so the
  // click stays; with separate clicks the first one goes entirely. A build written "+2" goes with
  // removed id "2". When the trigger "4" goes, the build of "3" stays although its effect went
  // with the sequence, because shape 3 itself was not removed.
  const std::vector<Case> cases = {
      {"a click of the removed shape goes with its build", slide(both_clicks, {"2", "3"}), {"2"},
       slide(click(effect("3")), {"3"})},
      {"one effect of a shared click goes", slide(click(effect("2") + effect("3")), {"2", "3"}), {"2"},
       slide(click(effect("3")), {"3"})},
      {"ids compare as numbers", slide(both_clicks, {"+2", "3"}), {"2"}, slide(click(effect("3")), {"3"})},
      {"everything animated goes: the timing goes", slide(both_clicks, {"2", "3"}), {"2", "3"},
       "<p:sld><p:cSld><p:spTree/></p:cSld></p:sld>"},
      {"a removed trigger takes its sequence", slide(click(effect("2")), {"2", "3"}, triggered("4", effect("3"))),
       {"4"}, slide(click(effect("2")), {"2", "3"})},
      {"a sequence left with nothing to play goes, trigger and all",
       slide(click(effect("2")), {"2", "3"}, triggered("4", effect("3"))), {"3"}, slide(click(effect("2")), {"2"})},
      {"no reference to the removed shape: nothing changes", slide(both_clicks, {"2", "3"}), {"9"}, ""},
  };
  for (const Case& c : cases) {
    xml::XmlElement root = fragment(c.before);
    const bool changed = slide_prune_shape_references(root, c.removed);
    EXPECT_EQ(changed, !c.after.empty()) << c.what;
    // An unchanged case is compared with its own input, so an edit made while returning false
    // fails here.
    EXPECT_EQ(markup(root), c.after.empty() ? canonical(c.before) : canonical(c.after)) << c.what;
  }
}

TEST(SlidePruneShapeReferences, ConnectorEndsOfRemovedShapesAndTimingInAlternateContent) {
  // Only the start of the connector names shape 2, so `a:stCxn` goes while the connector and its
  // `a:endCxn` stay. Each alternate branch is pruned by itself: the Choice loses its only build
  // and with it the whole timing, leaving an empty `mc:Choice`, while the Fallback keeps the build
  // of shape 3.
  xml::XmlElement root = fragment(
      "<p:sld><p:cSld><p:spTree><p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"5\"/><p:cNvCxnSpPr><a:stCxn id=\"2\" idx=\"3\"/>"
      "<a:endCxn id=\"3\" idx=\"1\"/></p:cNvCxnSpPr></p:nvCxnSpPr></p:cxnSp></p:spTree></p:cSld>"
      "<mc:AlternateContent><mc:Choice Requires=\"p14\"><p:timing><p:bldLst><p:bldP spid=\"2\"/></p:bldLst></p:timing>"
      "</mc:Choice><mc:Fallback><p:timing><p:bldLst><p:bldP spid=\"2\"/><p:bldP spid=\"3\"/></p:bldLst></p:timing>"
      "</mc:Fallback></mc:AlternateContent></p:sld>");
  EXPECT_TRUE(slide_prune_shape_references(root, {"2"}));
  EXPECT_EQ(markup(root),
            canonical("<p:sld><p:cSld><p:spTree><p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"5\"/><p:cNvCxnSpPr>"
                      "<a:endCxn id=\"3\" idx=\"1\"/></p:cNvCxnSpPr></p:nvCxnSpPr></p:cxnSp></p:spTree></p:cSld>"
                      "<mc:AlternateContent><mc:Choice Requires=\"p14\"/><mc:Fallback><p:timing><p:bldLst>"
                      "<p:bldP spid=\"3\"/></p:bldLst></p:timing></mc:Fallback></mc:AlternateContent></p:sld>"));
  // An empty set of removed shapes reports no change.
  EXPECT_FALSE(slide_prune_shape_references(root, {}));
}

TEST(ShapeIdsWithin, CanonicalNumbersAndRawOthers) {
  // Ids are gathered at every depth, here inside a group and a shape within it. "+07" comes out as
  // "7", while "x" is no number and is kept as written.
  xml::XmlElement tree = fragment(
      "<p:spTree><p:cNvPr id=\"1\"/><p:grpSp><p:cNvPr id=\"+07\"/><p:sp><p:cNvPr id=\"x\"/></p:sp></p:grpSp></p:spTree>");
  EXPECT_EQ(shape_ids_within(tree), (Ids{"1", "7", "x"}));
}

TEST(PartPruneRelationshipReferences, HyperlinksGoWholeOtherAttributesAlone) {
  // The prefix must be bound in the fixture, because a relationship attribute is recognised
  // through its namespace; the unbound tree at the end shows the other outcome.
  const std::string ns = " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  xml::XmlElement root = fragment(
      "<p:sld" + ns + "><p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\"><a:hlinkClick r:id=\"rId2\" "
      "action=\"ppaction://hlinksldjump\"/></p:cNvPr></p:nvSpPr><p:txBody><a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId3\"/>"
      "<a:hlinkHover r:id=\"rId2\"/></a:rPr></a:r></a:p></p:txBody></p:sp><p:pic><p:blipFill><a:blip r:embed=\"rId2\" "
      "r:link=\"rId4\"/></p:blipFill></p:pic><x:other id=\"rId2\"/></p:spTree></p:cSld></p:sld>");
  // Both hyperlinks to rId2 go as elements, `action` included. The picture's `a:blip` loses just
  // `r:embed` and keeps `r:link`, and the `id` without a prefix on `x:other` stays although its
  // value is the same.
  EXPECT_TRUE(part_prune_relationship_references(root, {"rId2"}));
  EXPECT_EQ(markup(root),
            canonical("<p:sld" + ns + "><p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\"/></p:nvSpPr><p:txBody><a:p>"
                      "<a:r><a:rPr><a:hlinkClick r:id=\"rId3\"/></a:rPr></a:r></a:p></p:txBody></p:sp><p:pic>"
                      "<p:blipFill><a:blip r:link=\"rId4\"/></p:blipFill></p:pic><x:other id=\"rId2\"/></p:spTree>"
                      "</p:cSld></p:sld>"));
  // No prefix bound to the relationships namespace: nothing can name a relationship.
  xml::XmlElement unbound = fragment("<p:sld><a:hlinkClick r:id=\"rId2\"/></p:sld>");
  EXPECT_FALSE(part_prune_relationship_references(unbound, {"rId2"}));
}

}  // namespace
}  // namespace qp::save
