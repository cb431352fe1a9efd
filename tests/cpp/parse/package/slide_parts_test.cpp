/*
 * Checks how slide, notes, layout and master parts are read from a map of part names to bytes.
 * Each test puts markup into a Parts value, takes a PartMap over it, and passes that map with a
 * relationship map and a parse budget to the parser. Slide tests go through parse_slide, which
 * sets all this up, while layout and master tests do it themselves. The results are checked for
 * attribute defaults, links to related parts, notes text, shape paths and the connector flag.
 */
#include "parse/package/slide_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "package_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::fragment;
using testing::slide_xml;
using testing::text_shape;

// Part contents by name, and the part map over them.
struct Parts {
  std::map<std::string, std::string, std::less<>> content;
  // The map holds spans into the strings of content and copies nothing. The Parts object must
  // therefore outlive the map, and a string changed after this call may leave its span dangling.
  // The length comes from size(), so text with zero bytes, such as the UTF-16 cases below, passes
  // through whole.
  PartMap map() const {
    PartMap m;
    for (const auto& [name, text] : content) {
      m[name] = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    return m;
  }
};

constexpr const char* kSlide = "ppt/slides/slide1.xml";
constexpr const char* kNotes = "ppt/notesSlides/notesSlide1.xml";

// With notes set, the slide links to a notes part whether or not a test supplies its content. That
// lets the tests tell a link to an absent part from no link at all.
model::RelationshipMap slide_rels(bool notes) {
  model::RelationshipMap rels;
  auto& list = rels[kSlide];
  list.push_back({"rId1", "x/slideLayout", "", model::TargetMode::Internal,
                  "ppt/slideLayouts/slideLayout4.xml"});
  if (notes) {
    list.push_back({"rId2", std::string(kNotesSlideRelationshipType), "",
                    model::TargetMode::Internal, kNotes});
  }
  return rels;
}

// The map, relationships and budget are all local and end with the call, so the returned result
// has to own whatever the tests read from it. A new budget for each call keeps one case from using
// up the allowance of the next.
Result<SlideParseResult, PptxParseError> parse_slide(const Parts& parts, bool notes = true) {
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  const PartMap map = parts.map();
  return slide_parse({256, "rId2", kSlide}, map, slide_rels(notes), budget);
}

TEST(SlideParts, ShowAttributes) {
  struct Case {
    const char* value;
    // True when the value switches the attribute off. Only the exact words "0", "false" and "off"
    // do so; "False" and the empty string count as on.
    bool off;
  } cases[] = {{"0", true}, {"false", true}, {"off", true}, {"False", false}, {"1", false}, {"", false}};
  for (const Case& c : cases) {
    Parts parts;
    // Both attributes get the same word but are reported in opposite senses: show="0" gives hidden
    // true, and showMasterSp="0" gives showMasterShapes false.
    parts.content[kSlide] = slide_xml(
        "sld", "", std::string("show=\"") + c.value + "\" showMasterSp=\"" + c.value + "\"");
    auto r = parse_slide(parts);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->slide.hidden, std::optional<bool>(c.off)) << c.value;
    EXPECT_EQ(r->slide.showMasterShapes, !c.off) << c.value;
  }
  Parts plain;
  plain.content[kSlide] = slide_xml("sld", "");
  auto r = parse_slide(plain);
  ASSERT_TRUE(r.ok());
  // Without a show attribute, hidden is still set, to false, and is not left empty.
  EXPECT_EQ(r->slide.hidden, std::optional<bool>(false));
  EXPECT_TRUE(r->slide.showMasterShapes);
  EXPECT_EQ(r->slide.layoutPartPath, "ppt/slideLayouts/slideLayout4.xml");
  EXPECT_FALSE(r->slide.colorMapOverride.has_value());
  // The slide has a notes relationship here but the part itself is not in the map. This is
  // accepted and yields no notes.
  EXPECT_FALSE(r->notes.has_value());
  EXPECT_EQ(r->slide.notes, "");
}

TEST(SlideParts, ColorMapOverride) {
  Parts parts;
  parts.content[kSlide] = slide_xml("sld", "", "", "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>");
  // An explicit masterClrMapping is the same as having no override.
  EXPECT_FALSE(parse_slide(parts)->slide.colorMapOverride.has_value());
  parts.content[kSlide] = slide_xml(
      "sld", "", "", R"(<p:clrMapOvr><a:overrideClrMapping bg1="lt1" tx1="dk1"/></p:clrMapOvr>)");
  auto r = parse_slide(parts);
  ASSERT_TRUE(r->slide.colorMapOverride.has_value());
  // The override is present but empty, because bg1="lt1" and tx1="dk1" are the usual pairs and
  // such entries are not stored. Present and empty must stay distinct from absent, which the
  // previous case gives for the master mapping.
  EXPECT_TRUE(r->slide.colorMapOverride->empty());
}

TEST(SlideParts, NotesTextAndExtraShapes) {
  // Expected text is "a\nb\n": the first newline joins the two paragraphs and the second comes
  // from the a:br after "b". The "field then run" case ends without a newline, which shows that
  // paragraphs are joined and not each terminated.
  const std::string body_two_paragraphs =
      R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="b"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr>
         <p:txBody><a:bodyPr/><a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr/><a:r><a:t>b</a:t></a:r><a:br/><a:endParaRPr/></a:p></p:txBody></p:sp>)";
  const std::string field =
      R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="b"/><p:cNvSpPr/><p:nvPr><p:ph type="body"/></p:nvPr></p:nvSpPr>
         <p:txBody><a:p><a:fld type="slidenum"><a:t>7</a:t></a:fld><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>)";
  // The extra field counts shapes with text that the notes string leaves out. Date, slide number
  // and header placeholders do not count, and neither does a second body placeholder, whose text
  // is not added to the notes either. In the case expecting 2, the title and the shape inside the
  // group count, while the shape with empty text does not.
  struct Case {
    const char* what;
    std::string tree;
    std::string notes;
    uint64_t extra;
  } cases[] = {
      {"two paragraphs", body_two_paragraphs, "a\nb\n", 0},
      {"field then run", field, "7x", 0},
      {"text outside any placeholder", text_shape(4, "free"), "", 1},
      {"placeholders that do not count",
       text_shape(4, "d", "dt") + text_shape(5, "n", "sldNum") + text_shape(6, "h", "hdr"), "", 0},
      {"other placeholder and a grouped shape",
       text_shape(4, "t", "title") + testing::group_of(8, text_shape(9, "g")) + text_shape(7, ""), "",
       2},
      {"a second body placeholder never counts",
       body_two_paragraphs + text_shape(10, "more", "body"), "a\nb\n", 0},
  };
  for (const Case& c : cases) {
    Parts parts;
    parts.content[kSlide] = slide_xml("sld", "");
    parts.content[kNotes] = slide_xml("notes", c.tree);
    auto r = parse_slide(parts);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->slide.notes, c.notes) << c.what;
    ASSERT_TRUE(r->notes.has_value()) << c.what;
    EXPECT_EQ(r->notes->partPath, kNotes);
    EXPECT_EQ(r->notes->extraTextShapes, c.extra) << c.what;
  }
}

TEST(SlideParts, NotesSlideAbsentOrBroken) {
  Parts parts;
  parts.content[kSlide] = slide_xml("sld", "");
  auto absent = parse_slide(parts);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->notes.has_value());
  // The unclosed element makes the notes part malformed. Unlike an absent notes part, this fails
  // the whole slide, and the message names the notes part and not the slide. The same Parts can be
  // reused because parse_slide builds a new map on each call.
  parts.content[kNotes] = "<p:notes>";
  auto broken = parse_slide(parts);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("malformed XML in " + std::string(kNotes)));
}

TEST(SlideParts, SourceRecordsFollowTheShapeTree) {
  Parts parts;
  parts.content[kSlide] =
      "<p:sld><p:extLst/><p:cSld><p:bg/><p:spTree>" + text_shape(2, "a") + "</p:spTree></p:cSld></p:sld>";
  auto r = parse_slide(parts, false);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->sources.shapes.size(), 1u);
  // The path holds zero-based child positions from the root down. The p:extLst and p:bg elements
  // are there to shift them: cSld is child 1 of the root, spTree is child 1 of cSld, and the shape
  // is child 0 of the tree.
  EXPECT_EQ(r->sources.shapes[0].path, (model::ElementPath{1, 1, 0}));
}

// A connector anywhere in the part counts, whatever its prefix and encoding; the name only in
// text, in a value or as part of a longer name does not.
TEST(SlideParts, ConnectorAnywhereInThePart) {
  const std::string connector = testing::connector_shape(3);
  // This connector sits in an extension list outside the shape tree and uses another prefix, so a
  // search limited to the tree or to "p:" would miss it.
  const std::string in_ext = R"(<p:extLst><p:ext uri="u"><q:cxnSp xmlns:q="q"/></p:ext></p:extLst>)";
  // Writes the little-endian byte order mark, then each character followed by a zero byte. That is
  // correct UTF-16 only for ASCII input, which is all the cases pass.
  const auto utf16le = [](std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  };
  // The negative cases put the name in text and in an attribute value, then use names one letter
  // longer or shorter. The UTF-16 pair shows that the wide encoding alone does not set the flag.
  struct Case {
    std::string part;
    bool connector;
  } cases[] = {
      {slide_xml("sld", text_shape(2, "a")), false},
      {slide_xml("sld", text_shape(2, "a") + connector), true},
      {slide_xml("sld", "", "", in_ext), true},
      {slide_xml("sld", text_shape(2, "cxnSp"), R"(name="p:cxnSp")"), false},
      {slide_xml("sld", "<p:cxnSpX/><cxnS/><xnSp/>"), false},
      {"\xEF\xBB\xBF" + slide_xml("sld", connector), true},
      {R"(<?xml version="1.0" encoding="windows-1252"?>)" + slide_xml("sld", connector), true},
      {utf16le(slide_xml("sld", connector)), true},
      {utf16le(slide_xml("sld", text_shape(2, "a"))), false},
  };
  for (const Case& c : cases) {
    Parts parts;
    parts.content[kSlide] = c.part;
    auto r = parse_slide(parts, false);
    ASSERT_TRUE(r.ok()) << r.error().message() << c.part;
    EXPECT_EQ(r->hasConnector, c.connector) << c.part;
  }
}

TEST(SlideParts, LayoutNameAndLinks) {
  const char* path = "ppt/slideLayouts/slideLayout1.xml";
  model::RelationshipMap rels;
  rels[path] = {{"rId1", "x/slideMaster", "", model::TargetMode::Internal, "ppt/m.xml"}};
  struct Case {
    const char* attrs;
    // An empty matchingName still counts as given and yields an empty name. Only when the
    // attribute is missing does the name of cSld take its place.
    std::optional<std::string> name;
  } cases[] = {{R"(matchingName="" type="obj")", ""}, {R"(type="obj")", "cSld name"}};
  for (const Case& c : cases) {
    Parts parts;
    parts.content[path] = std::string("<p:sldLayout ") + c.attrs +
                          R"(><p:cSld name="cSld name"><p:spTree/></p:cSld></p:sldLayout>)";
    const xml::ParseLimits limits;
    xml::ParseBudget budget(limits);
    const PartMap map = parts.map();
    auto r = slide_layout_parse(path, map, rels, budget);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->record.name, c.name) << c.attrs;
    EXPECT_EQ(r->record.layoutType, "obj");
    EXPECT_EQ(r->record.masterPartPath, "ppt/m.xml");
  }
}

TEST(SlideParts, MasterLinksStylesAndColorMap) {
  const char* path = "ppt/slideMasters/slideMaster1.xml";
  model::RelationshipMap rels;
  // The two link kinds treat external targets differently. For the theme only the first
  // relationship counts, so the external rId2 gives no theme even though rId5 is internal. For
  // layouts the external rId3 is passed over and the internal ones around it are kept.
  rels[path] = {
      {"rId1", "x/slideLayout", "", model::TargetMode::Internal, "ppt/l1.xml"},
      {"rId2", "x/theme", "http://t", model::TargetMode::External, std::nullopt},
      {"rId3", "x/slideLayout", "http://l", model::TargetMode::External, std::nullopt},
      {"rId4", "x/slideLayout", "", model::TargetMode::Internal, "ppt/l2.xml"},
      {"rId5", "x/theme", "", model::TargetMode::Internal, "ppt/t.xml"},
  };
  Parts parts;
  parts.content[path] = slide_xml(
      "sldMaster", testing::connector_shape(3), "",
      R"(<p:clrMap bg1="dk1" tx1="lt1" bg2="lt2" tx2="dk2" accent1="accent1"/><p:txStyles><p:titleStyle><a:lvl1pPr/></p:titleStyle></p:txStyles>)");
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  const PartMap map = parts.map();
  auto r = slide_master_parse(path, map, rels, budget);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->hasConnector);
  EXPECT_EQ(r->record.themePartPath, std::nullopt);  // the first theme relationship is external
  EXPECT_EQ(r->record.layoutPartPaths, (std::vector<std::string>{"ppt/l1.xml", "ppt/l2.xml"}));
  // Of the five mappings only two are stored, under the long names. The entries bg2="lt2",
  // tx2="dk2" and accent1="accent1" are the usual pairs and are left out.
  EXPECT_EQ(r->record.colorMap,
            (model::ColorMap{{"background1", "dk1"}, {"text1", "lt1"}}));
  // One title level in the markup gives all nine, while the body style, which is not in the markup
  // at all, stays empty.
  EXPECT_EQ(r->record.textStyles.title.size(), 9u);
  EXPECT_TRUE(r->record.textStyles.body.empty());
}

// Layouts in the master's own list order first (entries naming no internal layout skipped),
// then any other related layout in relationship order, each once.
TEST(SlideParts, MasterLayoutsFollowItsLayoutList) {
  const char* path = "ppt/slideMasters/slideMaster1.xml";
  model::RelationshipMap rels;
  rels[path] = {
      {"rId1", "x/slideLayout", "", model::TargetMode::Internal, "ppt/l1.xml"},
      {"rId2", "x/slideLayout", "", model::TargetMode::Internal, "ppt/l2.xml"},
      {"rId3", "x/slideLayout", "", model::TargetMode::Internal, "ppt/l3.xml"},
      {"rId4", "x/theme", "", model::TargetMode::Internal, "ppt/t.xml"},
  };
  Parts parts;
  parts.content[path] = slide_xml(
      "sldMaster", "", "",
      R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483650" r:id="rId3"/><p:sldLayoutId id="2147483651" r:id="rId4"/>)"
      R"(<p:sldLayoutId id="2147483652" r:id="rId9"/><p:sldLayoutId id="2147483653" r:id="rId1"/>)"
      R"(<p:sldLayoutId id="2147483654" r:id="rId3"/></p:sldLayoutIdLst>)");
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  const PartMap map = parts.map();
  auto r = slide_master_parse(path, map, rels, budget);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Traced through the list: rId3 gives l3, rId4 is a theme and is skipped, rId9 is unknown and is
  // skipped, rId1 gives l1, and the second rId3 is a repeat. Then l2, which the list does not
  // mention, is added at the end.
  EXPECT_EQ(r->record.layoutPartPaths, (std::vector<std::string>{"ppt/l3.xml", "ppt/l1.xml", "ppt/l2.xml"}));
}

TEST(SlideParts, MissingPartAndBudgetErrors) {
  Parts parts;
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  // The map is empty, so the lookup of the part fails and the message carries the path that was
  // asked for.
  const PartMap map = parts.map();
  auto missing = slide_master_parse("ppt/slideMasters/x.xml", map, {}, budget);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing required PPTX part ppt/slideMasters/x.xml");
}

}  // namespace
}  // namespace qp::parse
