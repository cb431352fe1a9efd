// The open road: its order decides which error a broken package reports; hostile packages end
// with their error, never a crash, a hang or unbounded memory; a good package is assembled whole.
#include "parse/package/package_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../opc/zip_fixture.h"
#include "opc/package_reader.h"
#include "package_fixture.h"
#include "parse/package/content_types.h"
#include "save/unchanged_writer.h"

namespace qp::parse {
namespace {

using testing::chart_frame;
using testing::connector_shape;
using testing::group_of;
using testing::PackageBuilder;
using testing::rel;
using testing::rels;
using testing::slide_xml;
using testing::text_shape;

// Stands in for the chart parser: a chart for every tree whose root is "chartSpace".
std::optional<model::ChartSpace> fake_chart_parser(const xml::XmlElement& root, const model::Theme&) {
  // Only the local name of the root is checked and the theme is ignored, so the chart cases cover
  // how charts are found and stored, not what is in them. Any other root yields no chart.
  if (root.local_name() != "chartSpace") return std::nullopt;
  return model::ChartSpace{};
}

Result<model::PptxPackage, PptxParseError> open(const std::vector<uint8_t>& bytes,
                                                const xml::ParseLimits& limits = {}) {
  return package_open(bytes, limits, &fake_chart_parser);
}

std::string open_error(const PackageBuilder& b, const xml::ParseLimits& limits = {}) {
  auto opened = open(b.bytes(), limits);
  // Success is reported as the text "ok", so that accepted and refused packages can share one
  // table and one comparison.
  if (opened.ok()) return "ok";
  return opened.error().message();
}

// The end tag closes p:sld while p:cSld is still open. The three tags are 7, 8 and 8 bytes long,
// so the offset 23 expected below lies just past the mismatched tag, at the end of the text.
constexpr std::string_view kMalformed = "<p:sld><p:cSld></p:sld>";

PackageBuilder with_legacy_comments(int count) {
  std::string cms;
  for (int i = 0; i < count; ++i) {
    cms += "<p:cm authorId=\"0\" idx=\"" + std::to_string(i + 1) + "\"><p:text>c</p:text></p:cm>";
  }
  PackageBuilder b = PackageBuilder::minimal();
  // set replaces the whole relationship part, so the layout link has to be repeated beside the new
  // comments link; otherwise the slide would lose its layout.
  b.set("ppt/slides/_rels/slide1.xml.rels",
        rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
             rel("rId2", "comments", "../comments/comment1.xml")));
  b.set("ppt/comments/comment1.xml", "<p:cmLst xmlns:p=\"p\">" + cms + "</p:cmLst>");
  return b;
}

TEST(PackageOpen, AssemblesTheMinimalPackage) {
  PackageBuilder b = PackageBuilder::minimal();
  // The content is just three letters. The image/png expected below comes from the png extension
  // in the content types, not from looking at the data.
  b.set("ppt/media/image1.png", "PNG");
  auto opened = open(b.bytes());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  const model::PptxPackage& p = *opened;
  EXPECT_EQ(p.presentation.partPath, "ppt/presentation.xml");
  EXPECT_EQ(p.presentation.widthEmu, 9144000);
  ASSERT_EQ(p.slides.size(), 1u);
  EXPECT_EQ(p.slides[0].partPath, "ppt/slides/slide1.xml");
  EXPECT_EQ(p.slides[0].layoutPartPath, "ppt/slideLayouts/slideLayout1.xml");
  EXPECT_EQ(p.slides[0].shapes.size(), 1u);
  ASSERT_EQ(p.layouts.size(), 1u);
  EXPECT_EQ(p.layouts[0].masterPartPath, "ppt/slideMasters/slideMaster1.xml");
  ASSERT_EQ(p.masters.size(), 1u);
  EXPECT_EQ(p.masters[0].themePartPath, "ppt/theme/theme1.xml");
  ASSERT_EQ(p.themes.size(), 1u);
  EXPECT_EQ(p.themes[0].theme.colorScheme.dk1, "111111");
  ASSERT_EQ(p.media.size(), 1u);
  EXPECT_EQ(p.media[0].contentType, "image/png");
  // The minimal package has neither a table-style part nor comments. Both may be absent: the
  // members stay empty and the open still succeeds.
  EXPECT_FALSE(p.tableStyles.defaultStyleId);
  EXPECT_TRUE(p.tableStyles.styles.empty());
  EXPECT_FALSE(p.commentFlavor);
  EXPECT_EQ(p.shapeElements, model::ShapeElements::WithoutConnectors);
  EXPECT_EQ(p.relationships.count(""), 1u);
  // The parts as stored; the media part is left in the archive and read from there.
  ASSERT_EQ(p.sourceParts.size(), b.parts().size());
  // Indexing b.parts() with the same i is valid only because the sizes were asserted equal above.
  // The loop also pins the order: parts come back in the order in which the builder added them.
  for (size_t i = 0; i < p.sourceParts.size(); ++i) {
    const opc::PackagePart& part = p.sourceParts[i];
    EXPECT_EQ(part.name, b.parts()[i].name);
    EXPECT_EQ(part.archived, part.name == "ppt/media/image1.png") << part.name;
    // The content is fetched with the archive bytes at hand because an archived part does not
    // carry its own. The same call serves both kinds of part, so the comparison covers the eight
    // XML and relationship parts and the image alike.
    auto content = opc::opc_part_content(part, p.sourceBytes.view());
    ASSERT_TRUE(content) << part.name;
    EXPECT_TRUE(std::ranges::equal(content->bytes(), b.parts()[i].bytes)) << part.name;
  }
  EXPECT_TRUE(p.media[0].bytes.is_archived());
  // The left side is still in the archive and the right side is in memory, so equality has to go
  // by content and not by how the bytes are held.
  EXPECT_EQ(p.media[0].bytes, model::MediaBytes({'P', 'N', 'G'}));
  // The package keeps the whole archive, which archived parts need for as long as they are to be
  // read.
  EXPECT_EQ(p.sourceBytes.view().size(), b.bytes().size());
  ASSERT_EQ(p.slideShapeRecords.count("ppt/slides/slide1.xml"), 1u);
  EXPECT_EQ(p.slideShapeRecords.at("ppt/slides/slide1.xml").shapes.size(), 1u);
  EXPECT_TRUE(p.notesParts.empty());
}

TEST(PackageOpen, ReportsTheFirstErrorOfTheRoad) {
  // The builder is held by value, so each case is a snapshot: b can be changed further after a
  // push_back without touching the cases already stored.
  struct Case {
    const char* what;
    PackageBuilder package;
    std::string message;
  };
  std::vector<Case> cases;
  {
    PackageBuilder b = PackageBuilder::minimal();
    b.remove("[Content_Types].xml");
    cases.push_back({"content types missing", b, "missing required PPTX part [Content_Types].xml"});
    // Now the package has two faults, the absent content types and the malformed slide. The slide
    // is reported, so slides are parsed before the content types are asked for.
    b.set("ppt/slides/slide1.xml", kMalformed);
    cases.push_back({"a malformed slide comes first", b,
                     "malformed XML in ppt/slides/slide1.xml at byte 23: "});
  }
  {
    PackageBuilder b = with_legacy_comments(1);
    b.remove("[Content_Types].xml");
    // The comment part must be broken after with_legacy_comments has linked it from the slide; the
    // same content types fault stays in place to show which one is met first.
    b.set("ppt/comments/comment1.xml", "<p:cmLst>");
    cases.push_back({"a malformed comment part comes first", b,
                     "malformed XML in ppt/comments/comment1.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    b.remove("[Content_Types].xml");
    b.set("ppt/slides/slide1.xml", slide_xml("sld", chart_frame(5, "rId2")));
    b.set("ppt/slides/_rels/slide1.xml.rels",
          rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
               rel("rId2", "chart", "../charts/chart1.xml")));
    // The root is never closed, yet the error reported is the missing content types. A chart that
    // cannot be parsed is dropped and does not stop the open, unlike a malformed slide or comment
    // part.
    b.set("ppt/charts/chart1.xml", "<c:chartSpace>");
    cases.push_back({"a malformed chart is left out", b,
                     "missing required PPTX part [Content_Types].xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // No relationship in the minimal package names this part, so it can only be found by its usual
    // path. The theme is broken as well, and its error wins.
    b.set("ppt/tableStyles.xml", "<a:tblStyleLst>");
    b.set("ppt/theme/theme1.xml", "<a:theme>");
    cases.push_back({"themes come before table styles", b,
                     "malformed XML in ppt/theme/theme1.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // The same broken part as in the case before, now with a good theme. This proves that the
    // table styles there were a real fault, hidden only by the order.
    b.set("ppt/tableStyles.xml", "<a:tblStyleLst>");
    cases.push_back({"a malformed table-style part", b,
                     "malformed XML in ppt/tableStyles.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    b.set("ppt/slideMasters/slideMaster1.xml", kMalformed);
    // p:cSld is complete here; the fault is the p:clrMapOvr element left open after it. The master
    // is broken too, so the slide's name in the message shows the order.
    b.set("ppt/slides/slide1.xml", slide_xml("sld", "", "", "<p:clrMapOvr>"));
    cases.push_back({"slides come before masters", b, "malformed XML in ppt/slides/slide1.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // This part belongs to customXml/item1.xml, which is not in the package and which nothing
    // links to. It is read all the same, and before the absent presentation is noticed.
    b.set("customXml/_rels/item1.xml.rels", "<Relationships>");
    b.remove("ppt/presentation.xml");
    cases.push_back({"relationship parts are read before the presentation", b,
                     "malformed XML in customXml/_rels/item1.xml.rels"});
  }
  for (const Case& c : cases) {
    // Only the start of the message is compared, so the detail that the XML parser adds after the
    // part name or offset is not pinned. The package is opened a second time only when the check
    // fails, to print the message.
    EXPECT_TRUE(open_error(c.package).starts_with(c.message)) << c.what << ": "
                                                              << open_error(c.package);
  }
}

TEST(PackageOpen, MissingPartsAndBadRelationships) {
  struct Case {
    const char* what;
    PackageBuilder package;
    std::string message;
  };
  std::vector<Case> cases;
  {
    // A default builder has no parts at all. The content types are missing as well, but the
    // presentation is the part reported, under its default path.
    PackageBuilder b;
    cases.push_back({"empty archive", b, "missing required PPTX part ppt/presentation.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // Without package relationships the opener falls back to ppt/presentation.xml, so this package
    // still opens.
    b.remove("_rels/.rels");
    cases.push_back({"no package relationships", b, "ok"});
    // b still lacks _rels/.rels at this point. With the presentation moved to ppt/main.xml, the
    // fallback path is empty, and the part is not searched for by its content.
    b.set("ppt/main.xml", testing::presentation_xml());
    b.remove("ppt/presentation.xml");
    cases.push_back({"presentation under another name", b,
                     "missing required PPTX part ppt/presentation.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // The fallback does not apply when the relationship is present but its target is absent:
    // ppt/presentation.xml is in the package and is still not used.
    b.set("_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/other.xml")));
    cases.push_back({"officeDocument names an absent part", b,
                     "missing required PPTX part ppt/other.xml"});
    // An external target cannot be a part, so this relationship is passed over and the default
    // path is used as if there were none.
    b.set("_rels/.rels", rels(rel("rId1", "officeDocument", "http://x/p.xml", true)));
    cases.push_back({"external officeDocument falls back", b, "ok"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    b.remove("ppt/slides/slide1.xml");
    cases.push_back({"slide part", b, "missing required PPTX part ppt/slides/slide1.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // No relationship has the id rId7, so there is no part name to report; the message gives the
    // relationship id in its place.
    b.set("ppt/presentation.xml", testing::presentation_xml("<p:sldId id=\"257\" r:id=\"rId7\"/>"));
    cases.push_back({"slide list entry without relationship", b,
                     "missing required PPTX part slide relationship rId7"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // The first layout is present and only rId3 dangles, so the master's whole layout list has to
    // be checked, not just the first entry.
    b.set("ppt/slideMasters/_rels/slideMaster1.xml.rels",
          rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
               rel("rId3", "slideLayout", "../slideLayouts/slideLayout9.xml") +
               rel("rId2", "theme", "../theme/theme1.xml")));
    cases.push_back({"master lists an absent layout", b,
                     "missing required PPTX part ppt/slideLayouts/slideLayout9.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    b.set("ppt/slideMasters/_rels/slideMaster1.xml.rels",
          rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
               rel("rId2", "theme", "../theme/theme7.xml")));
    cases.push_back({"master names an absent theme", b,
                     "missing required PPTX part ppt/theme/theme7.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // From ppt/slides the first ".." leads to ppt, the second to the package root and the third
    // above it. The target is refused as invalid, not cut off at the root.
    b.set("ppt/slides/_rels/slide1.xml.rels",
          rels(rel("rId1", "slideLayout", "../../../x.xml")));
    cases.push_back({"target above the root", b,
                     "invalid relationship target ../../../x.xml from ppt/slides/slide1.xml"});
    // Written by hand because rel() can produce only the exact spelling "External". The value is
    // case-sensitive, so lower case leaves the target internal, and a web address does not resolve
    // to a part name.
    b.set("ppt/slides/_rels/slide1.xml.rels",
          rels("<Relationship Id=\"rId1\" Type=\"t/hyperlink\" Target=\"http://e.org/\" "
               "TargetMode=\"external\"/>"));
    cases.push_back({"lower-case external is internal", b,
                     "invalid relationship target http://e.org/ from ppt/slides/slide1.xml"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // A cycle of links: the slide names itself as its layout, the layout names itself as master.
    b.set("ppt/slides/_rels/slide1.xml.rels", rels(rel("rId1", "slideLayout", "slide1.xml")));
    // Both targets are relative to their own folder, so each part names itself. An opener that
    // followed such links until they ended would never return; here the open must succeed.
    b.set("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
          rels(rel("rId1", "slideMaster", "slideLayout1.xml")));
    cases.push_back({"relationship cycles", b, "ok"});
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // An absent notes slide is tolerated, unlike an absent slide, listed layout or theme. Once the
    // part exists, as in the next case, it has to be well-formed.
    b.set("ppt/slides/_rels/slide1.xml.rels",
          rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
               rel("rId2", "notesSlide", "../notesSlides/notesSlide1.xml")));
    cases.push_back({"absent notes slide", b, "ok"});
    b.set("ppt/notesSlides/notesSlide1.xml", "<p:notes><p:cSld>");
    cases.push_back({"malformed notes slide", b,
                     "malformed XML in ppt/notesSlides/notesSlide1.xml"});
  }
  for (const Case& c : cases) {
    EXPECT_TRUE(open_error(c.package).starts_with(c.message)) << c.what << ": "
                                                              << open_error(c.package);
  }
}

TEST(PackageOpen, HostileInputEndsWithItsError) {
  using opc::testing::build_zip;
  using opc::testing::FixtureEntry;

  // Cases hold finished bytes rather than a builder, since some archives below are made by hand.
  // Each carries its own limits, so that lowering one limit cannot affect another case.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    xml::ParseLimits limits;
    std::string message;
  };
  std::vector<Case> cases;
  // The bytes are built at once, so the builder passed in may be changed or go out of scope
  // afterwards.
  auto add = [&](const char* what, const PackageBuilder& b, xml::ParseLimits limits,
                 std::string message) { cases.push_back({what, b.bytes(), limits, message}); };

  cases.push_back({"not a zip", opc::testing::bytes_of("hello"), {},
                   "PPTX container error: bad zip: end of central directory record not found"});
  {
    opc::testing::Compressed bomb = opc::testing::deflate_zeros(8u << 20);
    FixtureEntry e;
    e.name = "ppt/bomb.xml";
    e.stored = bomb.data;
    e.crc = bomb.crc;
    // The entry expands to 8 << 20 = 8,388,608 zero bytes but records 1,000. The error must come
    // from the content outrunning the recorded size, so that field cannot be used to slip a large
    // part through.
    e.size = 1000;
    cases.push_back({"zip bomb under a small recorded size", build_zip({e}), {},
                     "PPTX container error: read failed for ppt/bomb.xml: content is longer than "
                     "its recorded size"});
  }
  {
    // One entry more than the 5,000 allowed. The names differ and method 0 means stored, so the
    // count is the only thing wrong with the archive.
    std::vector<FixtureEntry> many(5001);
    for (size_t i = 0; i < many.size(); ++i) {
      many[i].name = "ppt/p" + std::to_string(i);
      many[i].method = 0;
    }
    cases.push_back({"too many entries", build_zip(many), {},
                     "PPTX container error: zip entry count exceeds 5000"});
  }
  {
    xml::ParseLimits l;
    // With a limit of zero the first relationship read is already too many, which is why the
    // message names the package's own relationship part.
    l.max_relationships = 0;
    add("no relationships allowed", PackageBuilder::minimal(), l,
        "PPTX resource limit relationships exceeded in _rels/.rels");
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // The text alone is 200,000 bytes, twice the limit set below, while the other parts of the
    // minimal package stay far under it.
    b.set("ppt/slides/slide1.xml",
          slide_xml("sld", text_shape(2, std::string(200000, 'x'))));
    xml::ParseLimits l;
    l.max_xml_bytes = 100000;
    add("oversized XML part", b, l, "PPTX resource limit xmlBytes exceeded in ppt/slides/slide1.xml");
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // Two shapes with one paragraph and one run each put all three counts at 2. The same package
    // therefore serves three cases, each with a single limit lowered to 1 and the rest left at
    // their defaults, so that no other limit fires first.
    b.set("ppt/slides/slide1.xml", slide_xml("sld", text_shape(2, "a") + text_shape(3, "b")));
    xml::ParseLimits shapes;
    shapes.max_shapes = 1;
    add("too many shapes", b, shapes, "PPTX resource limit shapes exceeded in ppt/slides/slide1.xml");
    xml::ParseLimits paragraphs;
    paragraphs.max_paragraphs = 1;
    add("too many paragraphs", b, paragraphs,
        "PPTX resource limit paragraphs exceeded in ppt/slides/slide1.xml");
    xml::ParseLimits runs;
    runs.max_runs = 1;
    add("too many runs", b, runs, "PPTX resource limit runs exceeded in ppt/slides/slide1.xml");
  }
  {
    xml::ParseLimits l;
    l.max_comments = 2;
    add("too many comments", with_legacy_comments(3), l,
        "PPTX resource limit comments exceeded in ppt/comments/comment1.xml");
    // The limit is inclusive: two comments pass with a limit of 2, and three fail.
    add("comments at the limit", with_legacy_comments(2), l, "ok");
  }
  {
    PackageBuilder b = PackageBuilder::minimal();
    // Entity a is 10 characters and b is five of them, 50 in all, but the document uses neither.
    // The declarations alone are enough for the part to be refused, before there is anything to
    // expand.
    b.set("ppt/slides/slide1.xml",
          "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><p:sld/>");
    add("entity expansion", b, {}, "unsafe XML in ppt/slides/slide1.xml");
  }
  {
    std::string deep;
    // Every tag is closed again, so depth is the only fault. Inside p:sld, p:cSld and p:spTree the
    // innermost a:x sits at level 303.
    for (int i = 0; i < 300; ++i) deep += "<a:x>";
    for (int i = 0; i < 300; ++i) deep += "</a:x>";
    PackageBuilder b = PackageBuilder::minimal();
    b.set("ppt/slides/slide1.xml", slide_xml("sld", deep));
    add("nesting beyond the depth limit", b, {},
        "PPTX resource limit xmlDepth exceeded in ppt/slides/slide1.xml");
  }
  {
    // Groups nested as deep as the depth limit allows open without exhausting the stack.
    std::string groups = text_shape(9, "in");
    // Each pass wraps the previous result, giving 120 nested groups with ids 100 to 219. With
    // three levels above them and p:sp, p:txBody, a:p, a:r and a:t below, the deepest element is
    // at level 128.
    for (int i = 0; i < 120; ++i) groups = group_of(static_cast<uint32_t>(100 + i), groups);
    PackageBuilder b = PackageBuilder::minimal();
    b.set("ppt/slides/slide1.xml", slide_xml("sld", groups));
    add("deep groups", b, {}, "ok");
  }
  for (const Case& c : cases) {
    auto opened = open(c.bytes, c.limits);
    const std::string got = opened.ok() ? "ok" : opened.error().message();
    EXPECT_TRUE(got.starts_with(c.message)) << c.what << ": " << got;
  }
}

TEST(PackageOpen, RelationshipLimitCountsEveryRelationshipOfTheOpen) {
  const PackageBuilder b = PackageBuilder::minimal();
  // The minimal package holds 8 Relationship elements; the last in archive order is in the
  // master's relationship part.
  xml::ParseLimits l;
  // The limit is inclusive and runs over the whole package: no single part holds more than three
  // relationships, so a count kept per part would never reach it.
  l.max_relationships = 8;
  EXPECT_EQ(open_error(b, l), "ok");
  // The running totals are 1, 4, 5 and 6 after the package, presentation, slide and layout parts.
  // The master's part brings them to 8, so a limit of 7 is first passed there.
  l.max_relationships = 7;
  EXPECT_EQ(open_error(b, l),
            "PPTX resource limit relationships exceeded in "
            "ppt/slideMasters/_rels/slideMaster1.xml.rels");
}

TEST(PackageOpen, ConnectorAnywhereSetsShapeElements) {
  for (const char* part : {"ppt/slides/slide1.xml", "ppt/slideLayouts/slideLayout1.xml",
                           "ppt/slideMasters/slideMaster1.xml"}) {
    // A fresh builder for each pass, so that exactly one part holds a connector and each kind of
    // part is shown to count by itself.
    PackageBuilder b = PackageBuilder::minimal();
    const std::string root = std::string(part).find("Layout") != std::string::npos ? "sldLayout"
                             : std::string(part).find("Master") != std::string::npos
                                 ? "sldMaster"
                                 : "sld";
    // The connector is inside a group, so a search that looked only at the top level of the shape
    // tree would miss it.
    b.set(part, slide_xml(root, group_of(7, connector_shape(8))));
    auto opened = open(b.bytes());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(opened->shapeElements, model::ShapeElements::WithConnectors) << part;
  }
}

TEST(PackageOpen, ReadsUnlistedFolderPartsAfterListedOnes) {
  PackageBuilder b = PackageBuilder::minimal();
  // No relationship names this layout, and its name sorts before slideLayout1.xml. Finding it
  // second shows that listed parts come first and that the result is not simply sorted by name.
  b.set("ppt/slideLayouts/slideLayout0.xml", slide_xml("sldLayout", ""));
  b.set("ppt/theme/theme0.xml", testing::kTheme);
  auto opened = open(b.bytes());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ASSERT_EQ(opened->layouts.size(), 2u);
  EXPECT_EQ(opened->layouts[0].partPath, "ppt/slideLayouts/slideLayout1.xml");
  EXPECT_EQ(opened->layouts[1].partPath, "ppt/slideLayouts/slideLayout0.xml");
  ASSERT_EQ(opened->themes.size(), 2u);
  EXPECT_EQ(opened->themes[1].partPath, "ppt/theme/theme0.xml");
}

TEST(PackageOpen, RefusesSlideListsThatWouldLoseEdits) {
  struct Case {
    const char* what;
    std::string entries;
    // Empty means that the relationships of the minimal package are kept. Otherwise the text
    // replaces all of them, so it has to include the master, the theme and rId2 again.
    std::string presentationRels;
    std::string message;
  };
  const std::string master =
      rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") + rel("rId3", "theme", "theme/theme1.xml");
  // The first two cases show that duplicates are found by the resolved part and not by the entry
  // or relationship: rId2 and rId9 differ but lead to the same slide. In the last two the
  // relationship type is "slide" throughout, so the refusal has to come from what the target is.
  const std::vector<Case> cases = {
      {"one entry twice", "<p:sldId id=\"300\" r:id=\"rId2\"/>", "",
       "invalid relationship target ppt/slides/slide1.xml (listed twice in the slide list) from ppt/presentation.xml"},
      {"two relationships to one part", "<p:sldId id=\"300\" r:id=\"rId9\"/>",
       master + rel("rId2", "slide", "slides/slide1.xml") + rel("rId9", "slide", "slides/slide1.xml"),
       "invalid relationship target ppt/slides/slide1.xml (listed twice in the slide list) from ppt/presentation.xml"},
      {"the presentation part as a slide", "<p:sldId id=\"300\" r:id=\"rId9\"/>",
       master + rel("rId2", "slide", "slides/slide1.xml") + rel("rId9", "slide", "presentation.xml"),
       "invalid relationship target ppt/presentation.xml (not a slide part) from ppt/presentation.xml"},
      {"a layout as a slide", "<p:sldId id=\"300\" r:id=\"rId9\"/>",
       master + rel("rId2", "slide", "slides/slide1.xml") + rel("rId9", "slide", "slideLayouts/slideLayout1.xml"),
       "invalid relationship target ppt/slideLayouts/slideLayout1.xml (not a slide part) from ppt/presentation.xml"},
  };
  for (const Case& c : cases) {
    PackageBuilder b = PackageBuilder::minimal();
    b.set("ppt/presentation.xml", testing::presentation_xml(c.entries));
    if (!c.presentationRels.empty()) b.set("ppt/_rels/presentation.xml.rels", rels(c.presentationRels));
    // The whole message is compared here, not just its start, so the reason in brackets is pinned
    // too.
    EXPECT_EQ(open_error(b), c.message) << c.what;
  }
}

TEST(PackageOpen, LoadsChartsAndDiagramDrawingsOfSlides) {
  PackageBuilder b = PackageBuilder::minimal();
  // The frame names rId5 and rId7 but not the drawing. data1.xml is not in the package and rId7
  // has no relationship, and neither stops the open; the drawing is found through the slide's
  // rId6.
  const std::string diagram =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"6\" name=\"d\"/><p:cNvGraphicFramePr/>"
      "<p:nvPr/></p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData uri=\"dgm\">"
      "<dgm:relIds xmlns:dgm=\"d\" r:dm=\"rId5\" r:lo=\"rId7\"/></a:graphicData></a:graphic>"
      "</p:graphicFrame>";
  b.set("ppt/slides/slide1.xml", slide_xml("sld", chart_frame(5, "rId2") + diagram));
  b.set("ppt/slides/_rels/slide1.xml.rels",
        rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
             rel("rId2", "chart", "../charts/chart1.xml") +
             rel("rId5", "diagramData", "../diagrams/data1.xml") +
             rel("rId6", "diagramDrawing", "../diagrams/drawing1.xml")));
  // The c prefix is declared nowhere in this part, so the case also needs an XML reader that
  // accepts an unbound prefix and still gives the local name chartSpace.
  b.set("ppt/charts/chart1.xml", "<c:chartSpace/>");
  b.set("ppt/diagrams/drawing1.xml",
        "<dsp:drawing xmlns:dsp=\"d\" xmlns:a=\"a\"><dsp:spTree>" + text_shape(3, "node") +
            "</dsp:spTree></dsp:drawing>");
  auto opened = open(b.bytes());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ASSERT_EQ(opened->charts.size(), 1u);
  EXPECT_EQ(opened->charts[0].partPath, "ppt/charts/chart1.xml");
  // The chart has no relationship part of its own, so its theme cannot come from the chart and has
  // to be supplied by the opener.
  EXPECT_EQ(opened->charts[0].themePartPath, "ppt/theme/theme1.xml");
  ASSERT_EQ(opened->diagramDrawings.size(), 1u);
  EXPECT_EQ(opened->diagramDrawings[0].partPath, "ppt/diagrams/drawing1.xml");
  EXPECT_EQ(opened->diagramDrawings[0].shapes.size(), 1u);
}

TEST(PackageOpen, TableStylesFollowThePresentationRelationship) {
  PackageBuilder b = PackageBuilder::minimal();
  b.set("ppt/_rels/presentation.xml.rels",
        rels(rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
             rel("rId2", "slide", "slides/slide1.xml") + rel("rId4", "tableStyles", "styles/t.xml")));
  b.set("ppt/styles/t.xml", "<a:tblStyleLst def=\"{A}\"><a:tblStyle styleId=\"{A}\"/></a:tblStyleLst>");
  // This is not XML, so reading it would end the open with an error. Success shows that the usual
  // path is left alone once a relationship names another part.
  b.set("ppt/tableStyles.xml", "not read");
  auto opened = open(b.bytes());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->tableStyles.defaultStyleId, "{A}");
  EXPECT_EQ(opened->tableStyles.styles.size(), 1u);
}

TEST(PackageOpen, WritesAnUnchangedPackageBack) {
  const PackageBuilder b = PackageBuilder::minimal();
  auto opened = open(b.bytes());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  auto written = save::package_write_unchanged(*opened);
  ASSERT_TRUE(written.ok()) << written.error().message();
  auto again = open(*written);
  ASSERT_TRUE(again.ok()) << again.error().message();
  // The parts have to match in content and order after the round trip; this is checked by itself
  // first, so that a difference is easier to place.
  EXPECT_EQ(again->sourceParts, opened->sourceParts);
  // The archive as a whole is not required to be identical byte for byte. Taking over the first
  // one removes it from the comparison below, which then covers all other members.
  again->sourceBytes = opened->sourceBytes;
  EXPECT_EQ(*again, *opened);
}

}  // namespace
}  // namespace qp::parse
