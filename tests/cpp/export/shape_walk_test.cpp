/*
 * Builds small slides from XML snippets, opens them as live decks and checks the shapes, ids and
 * diagnostics the export walk produces. Tests that need the default path call open and then walk;
 * those that change the depth, byte limit or source call open and prepare, adjust the state, and
 * then run structured_walk_shapes themselves. Some edit the deck between walks, to show how
 * exported shapes are matched with their source elements afterwards.
 */
#include "export/shape_walk.h"

#include <gtest/gtest.h>

#include "deck/store/deck_state.h"
#include "deck/front/shape_add.h"
#include "walk_fixture.h"

namespace qp::exporting {
namespace {

using namespace testing;  // NOLINT

// Carries a relationship id but no numeric id, which is why the exported element has provenance
// without a source id.
std::string content_part(const char* rel) {
  return std::string("<p:contentPart r:id=\"") + rel + "\"/>";
}

// The relationship id must also be in the list given to open, or there is no target to resolve it
// to. The fixed descr is the alternative text the picture test expects.
std::string pic(int id, const char* rel) {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Pic\" descr=\"A cat\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + rel +
         "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"10\" cy=\"10\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// Reads one level; the members of a group need a call of their own.
std::vector<std::string> ids_of(const std::vector<ExportShape>& shapes) {
  std::vector<std::string> out;
  for (const auto& s : shapes) out.push_back(s.id);
  return out;
}

TEST(ShapeWalk, UnrepresentedElementsStandAtTheirSourcePositions) {
  const std::vector<Rel> rels = {{"rIdC", "customXml", "../ink/ink1.xml"}};
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("a"))) + sp(3, para(r("b"))) + content_part("rIdC") + sp(4, para(r("c"))) +
                         content_part("rIdC"),
                     rels))
      << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  // Deck shapes and unrepresented elements are numbered apart, h and x, yet listed in one source
  // order. The first content part follows two shapes and is x0, and the shape after it is h2, not
  // h3.
  EXPECT_EQ(ids_of(d.shapes), (std::vector<std::string>{"s0.h0", "s0.h1", "s0.x0", "s0.h2", "s0.x1"}));
  const ExportShape& x = d.shapes[2];
  EXPECT_EQ(x.kind, ExportShapeKind::Unknown);
  // The path gives child indexes in the source part. The first shape of a tree stands at index 2,
  // as the provenance test below shows, so a is 2, b is 3 and this element is 4.
  EXPECT_EQ(x.anchor, (PptxAnchor{SourcePartAnchor{"ppt/slides/slide1.xml", kDigest, {0, 0, 4}}}));
  ASSERT_TRUE(x.object);
  EXPECT_EQ(x.object->id, "s0.x0.o");
  EXPECT_EQ(x.object->element, "p:contentPart");
  EXPECT_EQ(x.object->relationshipIds, std::vector<std::string>{"rIdC"});
  // The target is resolved against the folder of the slide part: ../ink/ink1.xml from ppt/slides
  // becomes ppt/ink/ink1.xml.
  EXPECT_EQ(x.object->parts, std::vector<std::string>{"ppt/ink/ink1.xml"});
  ASSERT_TRUE(x.provenance);
  EXPECT_FALSE(x.provenance->sourceId);
  EXPECT_EQ(d.messages(), std::vector<std::string>(2, "p:contentPart in the shape tree is not represented in the export."));

  // With the second shape removed the level holds source indexes 0 and 2: the element that
  // stood before index 2 still comes between them, and the positions close up.
  ASSERT_TRUE(deck::deck_remove_shape(*d.deck, deck::EditOrigin::Local, d.slideId, d.shape_id(1)));
  ASSERT_TRUE(d.walk()) << d.error;
  EXPECT_EQ(ids_of(d.shapes), (std::vector<std::string>{"s0.h0", "s0.x0", "s0.h1", "s0.x1"}));
  // Export ids are positions and shift, so the last shape went from s0.h2 to s0.h1. Its anchor
  // still holds the deck's own shape id, which the removal did not change.
  EXPECT_EQ(std::get<ShapeAnchor>(d.shapes[2].anchor.value).shapeId, d.shape_id(2));
}

TEST(ShapeWalk, MatchedShapesCarryProvenanceTitleAndPlaceholder) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(7, para(r("a")), " title=\"T\" descr=\"D\"") + pic(8, "rIdP"),
                     {{"rIdP", "image", "../media/image1.png"}}))
      << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  ASSERT_EQ(d.shapes.size(), 2u);
  const ExportShape& s = d.shapes[0];
  EXPECT_EQ(s.title, "T");
  EXPECT_EQ(s.description, "D");
  EXPECT_EQ(s.name, "Box 7");
  EXPECT_EQ(s.provenance,
            (SourceProvenance{"ppt/slides/slide1.xml", kDigest, {0, 0, 2}, 256u, 7u}));
  EXPECT_EQ(s.stories.at(0).id, "s0.h0.t0");
  const ExportShape& p = d.shapes[1];
  EXPECT_EQ(p.kind, ExportShapeKind::Picture);
  EXPECT_EQ(p.description, "A cat");
  ASSERT_TRUE(p.object);
  EXPECT_EQ(p.object->kind, ExportObjectKind::Picture);
  EXPECT_EQ(p.object->element, "p:pic");
  EXPECT_EQ(p.object->parts, std::vector<std::string>{"ppt/media/image1.png"});
  EXPECT_EQ(d.messages(), std::vector<std::string>{"Image data is not exported; the picture keeps its alternative text."});
  EXPECT_EQ(d.state.diagnostics[0].code, DiagnosticCode::ImageDataOmitted);
  // The notice points to the picture itself, so a reader of the diagnostics can find the shape
  // concerned.
  EXPECT_EQ(d.state.diagnostics[0].anchor, p.anchor);

  // A record whose numeric id a peer changed still reads its source element's (the save writes
  // the element's): provenance and title stay.
  {
    // The braces end the transaction's life before the next walk reads the deck.
    auto txn = d.deck->doc->transact(deck::local_origin_bytes(d.deck->client_id));
    ASSERT_TRUE(txn);
    auto map = deck::deck_shape_map(*d.deck->doc, d.shape_id(0));
    ASSERT_TRUE(map);
    // Replaces the 7 that came from the source. A match made by comparing this number with the
    // element's id would now fail and lose the title.
    ASSERT_TRUE(deck::deck_put_number(*txn, *map, "sourceId", 99));
  }
  ASSERT_TRUE(d.walk()) << d.error;
  EXPECT_TRUE(d.shapes[0].provenance);
  EXPECT_TRUE(d.shapes[0].title);
}

TEST(ShapeWalk, HiddenShapesKeepTheirPositionsAndAreCounted) {
  const std::string tree = sp(2, para(r("a"))) + sp(3, para(r("b")), " hidden=\"1\"") + sp(4, para(r("c"))) +
                           grp(5, sp(6, para(r("d"))) + sp(7, para(r("e"))), " hidden=\"1\"");
  WalkDeck d;
  ASSERT_TRUE(d.open(tree)) << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  EXPECT_EQ(ids_of(d.shapes), (std::vector<std::string>{"s0.h0", "s0.h2"}));
  // The second shape and the group count once each. The two members of the hidden group are not
  // added, or the number would be 4.
  EXPECT_EQ(d.state.hiddenShapesOnSlide, 2u);

  ASSERT_TRUE(d.walk(ExportSettings{.includeHiddenShapes = true})) << d.error;
  EXPECT_EQ(ids_of(d.shapes), (std::vector<std::string>{"s0.h0", "s0.h1", "s0.h2", "s0.h3"}));
  EXPECT_TRUE(d.shapes[1].hidden);
  EXPECT_EQ(ids_of(d.shapes[3].children), (std::vector<std::string>{"s0.h3.h0", "s0.h3.h1"}));
  // Neither member has a hidden attribute; they take the state from their group.
  for (const auto& member : d.shapes[3].children) EXPECT_TRUE(member.hidden);
  EXPECT_EQ(d.state.hiddenShapesOnSlide, 0u);
}

TEST(ShapeWalk, GroupsExportDownToSixtyFourLevels) {
  // Two nested groups walked from a starting depth: the shape inside them stands at that depth
  // plus two.
  const std::string tree = grp(10, grp(11, sp(900, para(r("deep"))) + sp(901, para(r("hidden")), " hidden=\"1\"")));
  // From 61 the groups stand at 61 and 62 and their member at 63, the last depth exported, as
  // counting from 0 makes 64 levels. From 62 the member would stand at 64 and is dropped.
  for (uint32_t start : {61u, 62u}) {
    WalkDeck d;
    ASSERT_TRUE(d.open(tree)) << d.error;
    ASSERT_TRUE(d.prepare());
    ASSERT_TRUE(structured_walk_shapes(d.state, d.shapes, d.header.shapeIds, start, d.source, d.scope));
    const ExportShape& inner = d.shapes.at(0).children.at(0);
    // The hidden member is counted as hidden at any depth and never gets the nesting warning.
    EXPECT_EQ(d.state.hiddenShapesOnSlide, 1u);
    if (start == 61) {
      ASSERT_EQ(inner.children.size(), 1u);
      EXPECT_EQ(inner.children[0].id, "s0.h0.h0.h0");
      ASSERT_TRUE(inner.children[0].provenance);
      // After the two leading indexes there is one step per level, each 2 because the outer group,
      // the inner group and the shape are each the first of their level.
      EXPECT_EQ(inner.children[0].provenance->path, (std::vector<uint32_t>{0, 0, 2, 2, 2}));
      EXPECT_TRUE(d.messages().empty());
    } else {
      EXPECT_TRUE(inner.children.empty());
      EXPECT_EQ(d.messages(), std::vector<std::string>{"Shapes nested deeper than 64 levels are not exported."});
    }
  }
}

TEST(ShapeWalk, GraphicFramesBecomeObjectsByPayload) {
  struct Case {
    std::string data;
    ExportObjectKind kind;
    std::optional<std::string> uri;
    const char* notice;
  };
  const std::vector<Case> cases = {
      {"<a:graphicData uri=\"urn:example:thing\"><x/></a:graphicData>", ExportObjectKind::Unknown, "urn:example:thing",
       "This graphic frame's content is not represented in the export."},
      {"<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj r:id=\"rIdO\" "
       "progId=\"Package\"><p:embed/></p:oleObj></a:graphicData>",
       ExportObjectKind::EmbeddedObject, "http://schemas.openxmlformats.org/presentationml/2006/ole",
       "Embedded objects are exported as placeholders, without their data."},
  };
  for (const Case& c : cases) {
    WalkDeck d;
    ASSERT_TRUE(d.open(frame(5, c.data), {{"rIdO", "oleObject", "../embeddings/oleObject1.bin"}})) << d.error;
    ASSERT_TRUE(d.walk()) << d.error;
    const ExportShape& s = d.shapes.at(0);
    EXPECT_EQ(s.kind, ExportShapeKind::GraphicFrame);
    EXPECT_FALSE(s.table);
    ASSERT_TRUE(s.object) << c.data;
    EXPECT_EQ(s.object->kind, c.kind) << c.data;
    EXPECT_EQ(s.object->element, "p:graphicFrame");
    EXPECT_EQ(s.object->uri, c.uri);
    // Comparing the whole list also shows that a frame yields one notice and no others.
    EXPECT_EQ(d.messages(), std::vector<std::string>{c.notice});
  }
}

TEST(ShapeWalk, UnreadableGraphicPayloadsFailTheWalk) {
  // The first payload fails at the 1 in column 2, before its missing bracket matters. In the
  // second the 5 is at column 25 and the error is placed on the bracket after it, 26. The third is
  // complete JSON that lacks a member, and its message has no position.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1", "invalid deck state: invalid type: integer `1`, expected a string at line 1 column 2"},
      {"{\"type\":\"table\",\"rows\":[5]}", "invalid deck state: data did not match any variant of untagged enum StoredRow at line 1 column 26"},
      {"{\"type\":\"chart\"}", "invalid deck state: missing field `relationshipId`"},
  };
  for (const auto& [payload, message] : cases) {
    WalkDeck d;
    // The slide itself opens without trouble; the bad payload is written into the deck afterwards,
    // so the failure comes from reading stored state.
    ASSERT_TRUE(d.open(frame(5, "<a:graphicData uri=\"urn:x\"/>"))) << d.error;
    {
      auto txn = d.deck->doc->transact(deck::local_origin_bytes(d.deck->client_id));
      ASSERT_TRUE(txn);
      auto map = deck::deck_shape_map(*d.deck->doc, d.shape_id(0));
      ASSERT_TRUE(map);
      ASSERT_TRUE(deck::deck_put_string(*txn, *map, "graphicJson", payload));
    }
    EXPECT_FALSE(d.walk()) << payload;
    EXPECT_EQ(d.error, message) << payload;
  }
}

TEST(ShapeWalk, AnObjectThatDoesNotFitLeavesTheShapeWithoutIt) {
  WalkDeck d;
  ASSERT_TRUE(d.open(pic(8, "rIdP"), {{"rIdP", "image", "../media/image1.png"}})) << d.error;
  ASSERT_TRUE(d.walk()) << d.error;
  // Room for the shape with a null object, and for all of the object but one byte.
  ExportShape bare = d.shapes.at(0);
  // Measured before the reset below, while the copy still holds its object.
  uint64_t object_size = 0;
  serialize_counting(*bare.object, object_size);
  bare.object.reset();
  uint64_t shape_size = 0;
  serialize_counting(bare, shape_size);
  ASSERT_TRUE(d.prepare());
  // The bare shape already includes the 4 bytes of null that the object would replace, so the full
  // size is shape_size + object_size - 4. With 300 and 120 that is 416, and the limit of 415 falls
  // one byte short.
  d.state.byteLimit = shape_size + object_size - 4 - 1;
  ASSERT_TRUE(structured_walk_shapes(d.state, d.shapes, d.header.shapeIds, 0, d.source, d.scope));
  ASSERT_EQ(d.shapes.size(), 1u);
  EXPECT_FALSE(d.shapes[0].object);
  EXPECT_TRUE(d.state.truncated);
  // The notice about omitted image data is not recorded when its object is dropped; truncated
  // alone reports the loss.
  EXPECT_TRUE(d.state.diagnostics.empty());
}

TEST(ShapeWalk, WithoutASourcePartNothingIsMatchedOrSlottedIn) {
  WalkDeck d;
  ASSERT_TRUE(d.open(sp(2, para(r("a"))) + content_part("rIdC"), {{"rIdC", "customXml", "../ink/ink1.xml"}}))
      << d.error;
  ASSERT_TRUE(d.prepare());
  // Cleared after prepare and before the walk, so the deck still has its shapes but the walk has
  // no source tree to compare them with.
  d.source.part.reset();
  d.source.partSha256.reset();
  ASSERT_TRUE(structured_walk_shapes(d.state, d.shapes, d.header.shapeIds, 0, d.source, d.scope));
  // The deck shape is still exported under its usual id. The content part is known from the source
  // tree alone, so it disappears together with its notice.
  EXPECT_EQ(ids_of(d.shapes), std::vector<std::string>{"s0.h0"});
  EXPECT_FALSE(d.shapes[0].provenance);
  EXPECT_TRUE(d.state.diagnostics.empty());
}

}  // namespace
}  // namespace qp::exporting
