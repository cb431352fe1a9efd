/*
 * Exercises the save's edits to relationship parts, content types, slide references, notes trees
 * and namespace prefixes, mostly by comparing serialised XML with exact strings. The tests of
 * whole parts build a Store over literal source parts, call an edit with the part store and the
 * parse budget, then read the bytes back through part_store_get. The tests of tree edits skip the
 * store: they parse a fragment, change it in place and compare its markup. Number and name parsing
 * is covered by tables that pair each input with its result, limits of the integer range included.
 */
#include "save/package_edits.h"

#include "save_fixture.h"

namespace qp::save {
namespace {

using testing::canonical;
using testing::fragment;
using testing::markup;
using testing::part;
using testing::text_of;

// Parts that an edit serialises begin with this declaration, carriage return and line feed
// included, even where the source part had none. Comparisons of whole parts therefore put it in
// front of the expected XML.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Bundles what a store-level edit needs. Members are initialised in declaration order: limits has
// to precede budget, which is built from it, and source has to be filled before parts is built
// over it. Reordering them would hand an uninitialised member to a constructor.
struct Store {
  std::vector<opc::PackagePart> source;
  xml::ParseLimits limits;
  xml::ParseBudget budget{limits};
  PartStore parts{source};
  explicit Store(std::vector<opc::PackagePart> s) : source(std::move(s)), parts(source) {}
};

TEST(RelsSetTarget, AllocatesOneAboveTheLargestRidAndKeepsAnExistingRelationshipOfTheType) {
  Store s({part("a/_rels/x.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"t1\" Target=\"one\"/><Relationship Id=\"rId7\" Type=\"t2\" Target=\"two\"/>"
                "<Relationship Id=\"rIdX\" Type=\"t3\" Target=\"x\"/></Relationships>")});
  // No relationship has type "new", so one is added. The readable numbers are 1 and 7, and "rIdX"
  // contributes none, which gives 7 + 1 = rId8.
  ASSERT_TRUE(rels_set_target(s.parts, "a/_rels/x.xml.rels", "new", "n.xml", s.budget));
  // The type "t2" already exists, so its entry keeps rId7 and gets only another target. A second
  // entry would have left references to rId7 on the old target.
  ASSERT_TRUE(rels_set_target(s.parts, "a/_rels/x.xml.rels", "t2", "moved", s.budget));
  std::string text = text_of(part_store_get(s.parts, "a/_rels/x.xml.rels"));
  EXPECT_EQ(text.substr(0, kDeclaration.size()), kDeclaration);
  // Attributes are serialised in alphabetical order, so Target comes before Type although the
  // source part has them the other way round.
  EXPECT_NE(text.find("<Relationship Id=\"rId7\" Target=\"moved\" Type=\"t2\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<Relationship Id=\"rId8\" Target=\"n.xml\" Type=\"new\"/>"), std::string::npos) << text;
}

// Ids the source part had stay taken after the save removed their relationships: a later pruning
// by id must not meet the new relationship.
TEST(RelsSetTarget, ANewIdStaysAboveTheIdsTheSourcePartHad) {
  Store s({part("ppt/_rels/presentation.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"m\" Target=\"m.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"s\" Target=\"s1.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"s\" Target=\"s2.xml\"/></Relationships>")});
  const std::string rels = "ppt/_rels/presentation.xml.rels";
  auto root = part_store_parse(s.parts, rels, s.budget);
  // Two layers are checked: ok() for the parse itself, then the inner value, which must be set
  // before **root may be read.
  ASSERT_TRUE(root.ok() && *root);
  // With rId3 gone, the largest id in the current tree is rId2. Counting from that alone would
  // hand out rId3 again; the source part's ids are counted too, hence rId4 below.
  rels_remove_ids((**root).children, {"rId3"});
  part_store_put(s.parts, rels, xml_part_bytes(**root));
  ASSERT_TRUE(rels_set_target(s.parts, rels, "authors", "a.xml", s.budget));
  std::string text = text_of(part_store_get(s.parts, rels));
  EXPECT_EQ(text.find("rId3"), std::string::npos) << text;
  EXPECT_NE(text.find("<Relationship Id=\"rId4\" Target=\"a.xml\" Type=\"authors\"/>"), std::string::npos) << text;
}

TEST(RelsSetTarget, CreatesAMissingPartWithRid1) {
  Store s({});
  // With neither a part nor ids to count from, the edit builds a Relationships root in the package
  // namespace and numbering starts at 1.
  ASSERT_TRUE(rels_set_target(s.parts, "_rels/n.xml.rels", "t", "x.xml", s.budget));
  EXPECT_EQ(text_of(part_store_get(s.parts, "_rels/n.xml.rels")),
            std::string(kDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Target=\"x.xml\" Type=\"t\"/></Relationships>");
}

TEST(RelsRemove, ByTypeAndById) {
  Store s({part("r.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"a\"/><Relationship Id=\"rId2\" Type=\"b\"/>"
                "<Relationship Id=\"rId3\" Type=\"a\"/></Relationships>")});
  // Both entries of type "a" go, not just the first, while rId2 of type "b" stays.
  ASSERT_TRUE(rels_remove_type(s.parts, "r.rels", "a", s.budget));
  EXPECT_EQ(text_of(part_store_get(s.parts, "r.rels")),
            std::string(kDeclaration) + "<Relationships><Relationship Id=\"rId2\" Type=\"b\"/></Relationships>");
  // Removing from a part that does not exist succeeds and must not create an empty part as a side
  // effect.
  EXPECT_TRUE(rels_remove_type(s.parts, "missing.rels", "a", s.budget));
  EXPECT_EQ(part_store_get(s.parts, "missing.rels"), nullptr);

  xml::XmlElement root = fragment("<Relationships><Relationship Id=\"rId1\"/>text<Relationship Id=\"rId2\"/></Relationships>");
  // An id that matches nothing, here rId9, is passed over. The text node between the elements
  // survives because only matching elements are taken out.
  rels_remove_ids(root.children, {"rId2", "rId9"});
  EXPECT_EQ(markup(root), "<Relationships><Relationship Id=\"rId1\"/>text</Relationships>");
}

// A number counts only when "rId" is followed by digits to the end, with one leading plus sign
// tolerated. The largest 64-bit value still reads, and one more gives no number rather than
// wrapping to 0, which would make a used id look low.
TEST(RelationshipIdNumber, ReadsOnlyRidAndDigits) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"rId1", 1}, {"rId+7", 7}, {"rId18446744073709551615", 18446744073709551615ull}, {"rId", std::nullopt},
      {"rIdA", std::nullopt}, {"R1", std::nullopt}, {"rId18446744073709551616", std::nullopt}, {"rId-1", std::nullopt}};
  for (const auto& [id, expected] : cases) EXPECT_EQ(relationship_id_number(id), expected) << id;
}

TEST(ContentTypes, RemovesEveryOverrideOfThePartAndKeepsDefaults) {
  Store s({part("[Content_Types].xml",
                "<ct:Types xmlns:ct=\"x\"><ct:Default Extension=\"xml\" ContentType=\"d\"/>"
                "<ct:Override PartName=\"/a.xml\" ContentType=\"1\"/><ct:Override PartName=\"/b.xml\" ContentType=\"2\"/>"
                "<ct:Override PartName=\"/a.xml\" ContentType=\"3\"/><ct:Override PartName=\"/A.xml\" ContentType=\"4\"/></ct:Types>")});
  ASSERT_TRUE(content_types_remove_override(s.parts, "a.xml", s.budget));
  EXPECT_EQ(text_of(part_store_get(s.parts, "[Content_Types].xml")),
            std::string(kDeclaration) +
                "<ct:Types xmlns:ct=\"x\"><ct:Default ContentType=\"d\" Extension=\"xml\"/>"
                "<ct:Override ContentType=\"2\" PartName=\"/b.xml\"/><ct:Override ContentType=\"4\" PartName=\"/A.xml\"/></ct:Types>");

  xml::XmlElement root = fragment("<Types><Override PartName=\"/b.xml\"/><Override PartName=\"/A.xml\"/><Default/></Types>");
  // Unlike the call above, this one works on a parsed tree and takes names in PartName form, with
  // the leading slash.
  content_types_remove_overrides(root.children, {"/b.xml"});
  EXPECT_EQ(markup(root), "<Types><Override PartName=\"/A.xml\"/><Default/></Types>");

  Store empty({});
  // A package without a content types part has nothing to remove, which counts as success.
  EXPECT_TRUE(content_types_remove_override(empty.parts, "a.xml", empty.budget));
}

// A name yields its number only in the form ppt/slides/slideN.xml; everything else in the table
// falls back to 1. That covers missing digits, a minus sign, layouts, notes slides, a .rels suffix
// and a 21-digit number that does not fit 64 bits. A result of 1 therefore does not prove that the
// part is slide1.xml.
TEST(SlidePartNumber, ReadsTheDigitsAfterTheLastSlide) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"ppt/slides/slide12.xml", 12},  {"ppt/slides/slide+7.xml", 7}, {"ppt/slides/slide.xml", 1},
      {"ppt/slides/slideA.xml", 1},    {"ppt/slides/slide-3.xml", 1}, {"ppt/slides/slide123456789012345678901.xml", 1},
      {"ppt/slideLayouts/slideLayout2.xml", 1}, {"ppt/notesSlides/notesSlide3.xml", 1}, {"slide4.xml", 1},
      {"ppt/slides/slide4.xml.rels", 1}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(slide_part_number(name), expected) << name;
}

// A relationship without a resolved target is made external, so one optional argument sets both
// fields consistently.
model::Relationship rel(std::string id, std::optional<std::string> target) {
  model::Relationship r;
  r.id = std::move(id);
  r.resolvedTarget = std::move(target);
  if (!r.resolvedTarget) r.targetMode = model::TargetMode::External;
  return r;
}

TEST(ReachableParts, FollowsInternalTargetsOnceAndNeverEntersExcludedParts) {
  model::RelationshipMap map;
  // The empty key holds the package's own relationships, where the walk starts. The external rId2
  // has no part behind it and adds nothing to the result.
  map[""] = {rel("rId1", "ppt/presentation.xml"), rel("rId2", std::nullopt)};
  map["ppt/presentation.xml"] = {rel("rId1", "ppt/slides/slide1.xml"), rel("rId2", "ppt/slides/slide2.xml")};
  map["ppt/slides/slide1.xml"] = {rel("rId1", "ppt/notesSlides/notesSlide1.xml"), rel("rId2", "ppt/media/shared.png")};
  map["ppt/slides/slide2.xml"] = {rel("rId1", "ppt/media/shared.png")};
  // A cycle between a notes slide and its slide.
  map["ppt/notesSlides/notesSlide1.xml"] = {rel("rId1", "ppt/slides/slide1.xml")};

  // The notes slide points back to slide1, so the walk ends only because a part already reached is
  // not followed again. Media has no entry in the map and is simply a leaf.
  NameSet all = reachable_parts(map, {});
  EXPECT_EQ(all, (NameSet{"ppt/presentation.xml", "ppt/slides/slide1.xml", "ppt/slides/slide2.xml",
                          "ppt/notesSlides/notesSlide1.xml", "ppt/media/shared.png"}));
  // An excluded part is neither reported nor walked through. notesSlide1 was reachable only by way
  // of slide1 and drops out, whereas shared.png stays because slide2 also points to it.
  NameSet kept = reachable_parts(map, {"ppt/slides/slide1.xml"});
  EXPECT_EQ(kept, (NameSet{"ppt/presentation.xml", "ppt/slides/slide2.xml", "ppt/media/shared.png"}));
}

TEST(SlideReferencePruning, MatchesSectionEntriesByIdAndCustomShowEntriesByRelationship) {
  const NameSet ids{"257"};
  const NameSet rels{"rId3"};
  // Section entries carry the slide id in an unprefixed id attribute on an element with local name
  // sldId. A prefixed id or another element name must not match, or pruning would remove unrelated
  // entries.
  EXPECT_TRUE(slide_id_entry_listed(ids, fragment("<p14:sldId id=\"257\"/>")));
  EXPECT_FALSE(slide_id_entry_listed(ids, fragment("<p14:sldId p14:id=\"257\"/>")));
  EXPECT_FALSE(slide_id_entry_listed(ids, fragment("<p:sld id=\"257\"/>")));
  EXPECT_FALSE(slide_id_entry_listed({}, fragment("<p14:sldId id=\"257\"/>")));
  EXPECT_TRUE(custom_show_slide_listed(rels, fragment("<p:sld r:id=\"rId3\"/>")));
  // Custom show entries are the reverse: the id attribute must have a prefix, but which prefix
  // does not matter, since a document may bind the relationships namespace to another one.
  EXPECT_TRUE(custom_show_slide_listed(rels, fragment("<p:sld x:id=\"rId3\"/>")));
  EXPECT_FALSE(custom_show_slide_listed(rels, fragment("<p:sld id=\"rId3\"/>")));
  EXPECT_FALSE(custom_show_slide_listed(rels, fragment("<p:sld r:id=\"rId4\"/>")));
  EXPECT_FALSE(custom_show_slide_listed(rels, fragment("<p:sldId r:id=\"rId3\"/>")));

  xml::XmlElement list = fragment(
      "<p:custShowLst><p:custShow><p:sldLst><p:sld r:id=\"rId2\"/><p:sld r:id=\"rId3\"/></p:sldLst></p:custShow>"
      "<p:sld r:id=\"rId3\"><p:sld r:id=\"rId2\"/></p:sld></p:custShowLst>");
  // Removal reaches every depth. The rId3 entry inside sldLst goes, and the outer rId3 element
  // takes its nested rId2 child with it although that child does not match.
  xml_remove_elements_where(list, [&](const xml::XmlElement& e) { return custom_show_slide_listed(rels, e); });
  EXPECT_EQ(markup(list), canonical("<p:custShowLst><p:custShow><p:sldLst><p:sld r:id=\"rId2\"/></p:sldLst>"
                                    "</p:custShow></p:custShowLst>"));
}

TEST(NotesTrees, PlaceholderTextBodyAndParagraphs) {
  // The second argument becomes the shape id in cNvPr. The shape, its text body and the paragraph
  // each declare the namespaces they use, so any of them can be inserted into a tree that lacks
  // those bindings.
  EXPECT_EQ(markup(notes_slide_create_tree("one", 2)),
            "<p:sp xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:nvSpPr>"
            "<p:cNvPr id=\"2\" name=\"Notes Placeholder\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr>"
            "<p:nvPr><p:ph idx=\"1\" type=\"body\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm>"
            "<a:off x=\"685800\" y=\"4351338\"/><a:ext cx=\"5486400\" cy=\"3200400\"/></a:xfrm></p:spPr>"
            "<p:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><a:bodyPr/><a:lstStyle/>"
            "<a:p xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:r><a:t>one</a:t></a:r></a:p>"
            "</p:txBody></p:sp>");

  // Collects the text of each paragraph child, leaving out bodyPr and lstStyle, so the cases below
  // compare only how the text was split.
  auto lines = [](std::string_view text) {
    std::vector<std::string> out;
    for (const xml::XmlNode& n : notes_text_body(text).children) {
      const xml::XmlElement* e = n.element();
      if (e && e->local_name() == "p") out.push_back(e->text());
    }
    return out;
  };
  EXPECT_EQ(lines("a\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lines(""), (std::vector<std::string>{""}));
  // Line feeds alone split the text. The carriage return stays with "a", and the final line feed
  // opens a third, empty paragraph.
  EXPECT_EQ(lines("a\r\nb\n"), (std::vector<std::string>{"a\r", "b", ""}));

  xml::XmlElement body = fragment("<p:txBody><a:bodyPr/><a:lstStyle/><a:p/><a:p/><x:p/></p:txBody>");
  // Paragraphs are recognised by local name, so x:p goes as well, while the body and list
  // properties are kept.
  text_body_clear_paragraphs(body.children);
  EXPECT_EQ(markup(body), "<p:txBody><a:bodyPr/><a:lstStyle/></p:txBody>");
}

// Ids are searched at every depth, so a nested 10 gives 11. Text such as "x9" and values beyond 32
// bits are ignored, and with no readable id left the answer is 1. The result is 64 bits wide:
// after 4294967295 comes 4294967296, not a wrap to 0.
TEST(ShapeTreeNextId, OneAboveTheLargestReadableId) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"<t><p:cNvPr id=\"2\"/><g><p:cNvPr id=\"10\"/></g><p:cNvPr id=\"3\"/></t>", 11},
      {"<t><p:cNvPr id=\"+7\"/></t>", 8},
      {"<t><p:cNvPr id=\"x9\"/><p:cNvPr id=\"4294967296\"/></t>", 1},
      {"<t/>", 1},
      {"<t><p:cNvPr id=\"4294967295\"/></t>", 4294967296ull},
  };
  for (const auto& [tree, expected] : cases) EXPECT_EQ(shape_tree_next_id(fragment(tree)), expected) << tree;
}

TEST(NamespacePrefix, FindsTheBindingOrDeclaresAFreePrefix) {
  const std::string a(kDrawingMlNamespace);
  {
    xml::XmlElement root = fragment("<p:sld xmlns=\"" + a + "\"/>");
    EXPECT_EQ(xml_namespace_prefix(root, kDrawingMlNamespace, "a"), "");
  }
  {
    xml::XmlElement root = fragment("<p:sld xmlns:d=\"" + a + "\"/>");
    // An existing binding is reused under whatever prefix it has; the preferred "a" is then not
    // declared a second time.
    EXPECT_EQ(xml_namespace_prefix(root, kDrawingMlNamespace, "a"), "d");
    EXPECT_FALSE(root.attribute("xmlns:a"));
  }
  {
    xml::XmlElement root = fragment("<p:sld/>");
    // Without a binding the call changes the root: it declares the preferred prefix there, so
    // callers need a root they may modify.
    EXPECT_EQ(xml_namespace_prefix(root, kDrawingMlNamespace, "a"), "a");
    EXPECT_EQ(root.attribute("xmlns:a"), std::optional<std::string_view>(a));
  }
  {
    // "a" and "a1" already name other namespaces: neither is rebound.
    xml::XmlElement root = fragment("<p:sld xmlns:a=\"urn:other\" xmlns:a1=\"urn:more\"/>");
    // A number is appended to the preferred prefix until the name is free: a and a1 are taken, so
    // a2 is declared.
    EXPECT_EQ(xml_namespace_prefix(root, kDrawingMlNamespace, "a"), "a2");
    EXPECT_EQ(root.attribute("xmlns:a"), std::optional<std::string_view>("urn:other"));
    EXPECT_EQ(root.attribute("xmlns:a2"), std::optional<std::string_view>(a));
  }
}

}  // namespace
}  // namespace qp::save
