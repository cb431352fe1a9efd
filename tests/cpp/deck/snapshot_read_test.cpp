// Lookups, the deck snapshot and the package rebuild over a small opened deck and crafted damage.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/ids.h"
#include "deck/store/deck_reads.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/opening_place.h"
#include "deck/store/baseline.h"
#include "deck/store/package_rebuild.h"
#include "deck_fixture.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "deck/store/text_fields.h"

namespace qp::deck {
namespace {

using crdt::Any;
using test::error_of;
using test::raw;

struct DeckFixture : ::testing::Test {
  std::unique_ptr<DeckState> deck = test::open_tiny();
  const crdt::Doc& doc() { return *deck->doc; }
  crdt::Branch* r(const char* name) { return deck->doc->find_root(name); }
  crdt::Branch* slide_map() { return deck_slide_map(doc(), test::kSlide).value(); }
  crdt::Branch* shape_map(const char* id) { return deck_shape_map(doc(), id).value(); }
  DeckResult<DeckSnapshot> snap() { return deck_snapshot(doc(), *qp::deck::deck_source(*deck)); }
};

TEST_F(DeckFixture, OpenedLayout) {
  auto s = snap();
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_EQ(s->slides.size(), 1u);
  const SlideSnapshot& slide = s->slides[0];
  EXPECT_EQ(slide.id, "slide:0:256");
  EXPECT_EQ(slide.notes, "source notes");
  ASSERT_EQ(slide.shapes.size(), 4u);
  EXPECT_EQ(slide.shapes[0].textStories[0].id, "story:slide:0:256:shape:0:0");
  EXPECT_EQ(slide.shapes[2].children[1].id, "slide:0:256:shape:2.1");
  EXPECT_EQ(slide.shapes[3].mediaPartPath, "/ppt/media/image1.png");
  EXPECT_EQ(s->widthEmu, 12192000);
  // The title placeholder without a box inherits the layout title's (types match, indexes ignored).
  ASSERT_TRUE(slide.shapes[1].inherited.has_value());
  EXPECT_EQ(*slide.shapes[1].inherited, (InheritedTransform{100, 200, 3000, 400, 90, false, false}));
  EXPECT_FALSE(slide.shapes[0].inherited.has_value());
  // Group members are records but not top-level entries.
  EXPECT_EQ(crdt_array_strings(deck_slide_shape_order(slide_map())).size(), 4u);
  EXPECT_EQ(error_of(deck_require_top_level_shape(doc(), test::kSlide, "slide:0:256:shape:2.0",
                                                  qp::deck::deck_source(*deck))),
            "shape \"slide:0:256:shape:2.0\" is a member of the group \"slide:0:256:shape:2\"; shape edits address the "
            "top-level shapes of a slide");
  EXPECT_TRUE(deck_require_top_level_shape(doc(), test::kSlide, test::kGroup, qp::deck::deck_source(*deck)));
}

// A shape id names an element of an opening slide only in the form opening writes: positions in
// decimal without sign or leading zeros, a member's below a group. The source text a text edit
// keeps fields of is found for those ids alone.
TEST(OpeningPlace, AShapeIdNamesItsElementOnlyInTheFormOpeningWrites) {
  const model::PptxPackage package = test::tiny_package();
  struct Case {
    const char* id;
    const char* name;  // of the element, none when the id names none
    const char* parent;
  } cases[] = {
      {"slide:0:256:shape:0", "Text", ""},
      {"slide:0:256:shape:2.1", "B", "slide:0:256:shape:2"},
      {"slide:0:256:shape:00", nullptr, ""},
      {"slide:0:256:shape:+0", nullptr, ""},
      {"slide:0:256:shape:2.01", nullptr, ""},
      {"slide:0:256:shape:2.", nullptr, ""},
      {"slide:0:256:shape:0.0", nullptr, ""},  // not a group
      {"slide:0:256:shape:4", nullptr, ""},
      {"slide:0:257:shape:0", nullptr, ""},
  };
  SlideSnapshot slide;
  slide.id = test::kSlide;
  slide.sourcePartPath = "/ppt/slides/slide1.xml";
  for (const Case& c : cases) {
    const OpeningPlace place = opening_place(package, c.id);
    EXPECT_EQ(place.node != nullptr, c.name != nullptr) << c.id;
    if (place.node && c.name) {
      EXPECT_EQ(place.node->common().name, c.name) << c.id;
      EXPECT_EQ(place.slide, test::kSlide) << c.id;
      EXPECT_EQ(place.parent, c.parent) << c.id;
    }
    ShapeSnapshot shape;
    shape.id = c.id;
    shape.sourceId = place.node ? place.node->common().id : 2;
    const bool has_text = place.node && place.node->shape() && place.node->shape()->text;
    EXPECT_EQ(source_text_body_for_story(package.slides, slide, shape, std::string("story:") + c.id + ":0") != nullptr,
              has_text)
        << c.id;
  }
}

TEST_F(DeckFixture, AShapeOpeningWroteIsReadOnlyWhereItsElementSits) {
  const model::PptxPackage* package = qp::deck::deck_source(*deck);
  struct Case {
    const char* id;
    const char* slide;
    const char* parent;
    bool read;
  } cases[] = {
      {test::kText, test::kSlide, "", true},
      {"slide:0:256:shape:2.0", test::kSlide, "", false},  // a group's member on the top level
      {"slide:0:256:shape:2.0", "", test::kGroup, true},
      {test::kText, "", test::kGroup, false},               // a top-level shape in a group
      {test::kGroup, "", test::kGroup, false},              // a group inside itself
      {test::kText, "slide:1:300", "", false},              // on another slide
      {"shape:5:1", "slide:1:300", "", true},               // made later: read wherever listed
      {"slide:9:9:shape:0", test::kSlide, "", true},        // no opening slide's id
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_listed_at_home(package, c.id, c.slide, c.parent), c.read) << c.id << " in " << c.slide << c.parent;
    EXPECT_TRUE(shape_listed_at_home(nullptr, c.id, c.slide, c.parent)) << "without a package every listing reads";
  }
  // A group listing a top-level shape and one of its members twice reads its members once each.
  {
    auto txn = raw(*deck);
    test::set(txn, shape_map(test::kGroup), "children",
              test::strings({"slide:0:256:shape:2.0", test::kText, "slide:0:256:shape:2.1", "slide:0:256:shape:2.0"}));
  }
  auto s = snap();
  ASSERT_TRUE(s) << s.error().message();
  const ShapeList& members = s->slides[0].shapes[2].children;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].id, "slide:0:256:shape:2.0");
  EXPECT_EQ(members[1].id, "slide:0:256:shape:2.1");
  EXPECT_EQ(s->slides[0].shapes[0].id, test::kText);
}

TEST_F(DeckFixture, ShapeOrderDropsRepeatsStrangersAndNumbers) {
  {
    auto txn = raw(*deck);
    auto* order = deck_slide_shape_order(slide_map());
    ASSERT_TRUE(crdt::array_insert(txn, order, 4,
                                   {crdt::Input::value(Any::string(test::kText)), crdt::Input::value(Any::string("ghost")),
                                    crdt::Input::value(Any::number(5))}));
  }
  auto header = deck_read_slide(doc(), *qp::deck::deck_source(*deck), test::kSlide).value();
  EXPECT_EQ(header.shapeIds.size(), 4u);
  EXPECT_EQ(header.shapeIds[0], test::kText);
  EXPECT_EQ(deck_live_shape_ids(doc(), deck_slide_shape_order(slide_map()), qp::deck::deck_source(*deck), test::kSlide)
                .value(),
            header.shapeIds);
}

TEST_F(DeckFixture, SlideLookupsAndNotes) {
  {
    auto txn = raw(*deck);
    test::set(txn, r(kRootSlides), "bad", Any::string("not a map"));
  }
  EXPECT_EQ(error_of(deck_read_slide(doc(), *qp::deck::deck_source(*deck), "bad")), "invalid deck state: missing slide bad");
  EXPECT_EQ(error_of(deck_slide_map(doc(), "bad")), "slide \"bad\" was not found");
  const model::PptxPackage& package = *qp::deck::deck_source(*deck);
  // The part paths a record holds pick no part: the slide reads with those it was opened with, and
  // its notes come from that part.
  {
    auto txn = raw(*deck);
    test::set(txn, slide_map(), "sourcePartPath", Any::string("/ppt/slides/elsewhere.xml"));
    test::set(txn, slide_map(), "layoutPartPath", Any::number(3));
  }
  auto header = deck_read_slide(doc(), package, test::kSlide).value();
  EXPECT_EQ(header.slide.sourcePartPath, package.slides[0].partPath);
  EXPECT_EQ(header.slide.layoutPartPath, package.slides[0].layoutPartPath);
  EXPECT_EQ(deck_read_slide_notes(slide_map(), package, test::kSlide), "source notes");
  {
    auto txn = raw(*deck);
    test::set(txn, slide_map(), "notes", Any::string(""));
  }
  EXPECT_EQ(deck_read_slide_notes(slide_map(), package, test::kSlide), "") << "a stored value wins";
  // A slide made later has no source part and takes a layout the package holds.
  EXPECT_EQ(package_opening_slide(package, "slide:9:9"), nullptr);
  const SlidePartPaths later = slide_part_paths(package, "slide:9:9", std::string("/nope.xml"));
  EXPECT_EQ(later.source, std::nullopt);
  EXPECT_EQ(later.layout, package.layouts.front().partPath);
  EXPECT_EQ(slide_part_paths(package, "slide:9:9", package.layouts.back().partPath).layout,
            package.layouts.back().partPath);
}

// A slide of the package is found only by the id opening wrote for it, character for character:
// other spellings of its numbers name no slide.
TEST_F(DeckFixture, OpeningSlideFoundOnlyByItsExactId) {
  const model::PptxPackage& package = *qp::deck::deck_source(*deck);
  ASSERT_FALSE(package.slides.empty());
  const std::string exact = slide_id_for(0, package.presentation.slides[0].id);
  EXPECT_EQ(exact, test::kSlide);
  EXPECT_EQ(package_opening_slide(package, exact), &package.slides[0]);
  for (const char* other : {"slide:00:256", "slide:0:0256", "slide:0:25", "slide:0:2560", "slide:0:256 ", "slide:0:",
                            "slide::256", "slide:+0:256", "slide:0:+256", "slide:0:-256", "slide:1:256", "slide:0",
                            "slide:0:256:", "Slide:0:256", "slide:18446744073709551616:256"}) {
    EXPECT_EQ(package_opening_slide(package, other), nullptr) << other;
  }
}

TEST_F(DeckFixture, ShapeTreeDamage) {
  ShapeAncestors ancestors;
  {
    auto txn = raw(*deck);
    test::set(txn, shape_map(test::kGroup), "children", test::strings({test::kGroup}));
  }
  EXPECT_EQ(error_of(deck_read_shape_tree(doc(), test::kGroup, ancestors, nullptr)),
            std::string("invalid deck state: shape cycle at ") + test::kGroup);
  {
    auto txn = raw(*deck);
    test::set(txn, shape_map(test::kGroup), "children", test::strings({}));
    crdt::map_remove(txn, r(kRootStories), "story:slide:0:256:shape:0:0");
    test::set(txn, shape_map(test::kPic), "pendingMediaBase64", Any::string("AAAA"));
  }
  ancestors.clear();
  // A listed story the document holds no text for reads as the empty story.
  auto listed = deck_read_shape_tree(doc(), test::kText, ancestors, nullptr);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->textStories.size(), 1u);
  EXPECT_EQ(listed->textStories[0], story_empty_snapshot("story:slide:0:256:shape:0:0"));
  ancestors.clear();
  EXPECT_FALSE(deck_read_shape_tree(doc(), test::kPic, ancestors, nullptr)->pendingMedia.has_value());
  EXPECT_TRUE(ancestors.empty());
}

// A shape opening wrote reads what the save writes it from as its element holds it, whatever a
// peer stored: source id, kind, geometry and placeholder; of its stories, a text body only while
// its record lists it; no members unless it is a group.
TEST_F(DeckFixture, ShapesOpeningWroteReadTheirElementsIdentity) {
  {
    auto txn = raw(*deck);
    for (const char* id : {test::kText, test::kTitle}) {
      test::set(txn, shape_map(id), "sourceId", Any::number(99));
      test::set(txn, shape_map(id), "kind", Any::string("group"));
      test::set(txn, shape_map(id), "geometry", Any::number(1));
      test::set(txn, shape_map(id), "placeholderJson", Any::string("{x"));
      test::set(txn, shape_map(id), "children", test::strings({test::kPic}));
    }
    test::set(txn, shape_map(test::kText), "textStories", Any::string("[]"));
    crdt::map_remove(txn, shape_map(test::kPic), "kind");
    crdt::map_remove(txn, shape_map(test::kGroup), "children");
  }
  auto s = snap();
  ASSERT_TRUE(s) << s.error().message();
  const ShapeList& shapes = s->slides[0].shapes;
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].sourceId, 2u);
  EXPECT_EQ(shapes[0].kind, ShapeKind::Shape);
  EXPECT_EQ(shapes[0].geometry.text(), "rect");
  EXPECT_FALSE(shapes[0].placeholder.has_value());
  EXPECT_TRUE(shapes[0].textStories.empty()) << "its body's story is no longer listed";
  EXPECT_TRUE(shapes[0].children.empty());
  EXPECT_EQ(shapes[1].sourceId, 3u);
  ASSERT_TRUE(shapes[1].placeholder.has_value());
  EXPECT_EQ(shapes[1].placeholder->placeholderType, "title");
  EXPECT_TRUE(shapes[1].inherited.has_value()) << "the element's placeholder gives the box";
  EXPECT_TRUE(shapes[2].children.empty());
  EXPECT_EQ(shapes[3].kind, ShapeKind::Picture);
}

// A chain of nested groups below the text shape's slot, `depth` levels in all.
void nest(DeckState& deck, size_t depth) {
  auto txn = raw(deck);
  auto* shapes = deck.doc->find_root(kRootShapes);
  for (size_t i = 0; i < depth; ++i) {
    auto* m = test::set_map(txn, shapes, "n" + std::to_string(i));
    test::set(txn, m, "sourceId", Any::number(1));
    test::set(txn, m, "name", Any::string("g"));
    test::set(txn, m, "kind", Any::string("group"));
    test::set(txn, m, "geometry", Any::string("group"));
    for (const char* k : {"x", "y", "width", "height"}) test::set(txn, m, k, Any::number(1));
    test::set(txn, m, "children", i + 1 < depth ? test::strings({("n" + std::to_string(i + 1)).c_str()}) : test::strings({}));
  }
}

TEST_F(DeckFixture, NestingLimit) {
  nest(*deck, 128);
  ShapeAncestors ancestors;
  EXPECT_TRUE(deck_read_shape_tree(doc(), "n0", ancestors, nullptr));
  nest(*deck, 129);
  ancestors.clear();
  EXPECT_EQ(error_of(deck_read_shape_tree(doc(), "n0", ancestors, nullptr)),
            "invalid deck state: shape nesting exceeds 128 levels");
}

TEST_F(DeckFixture, RenderPositionsAndRepeatedSlides) {
  {
    auto txn = raw(*deck);
    auto* order = r(kRootSlideOrder);
    ASSERT_TRUE(crdt::array_insert(txn, order, 1,
                                   {crdt::Input::value(Any::string(test::kSlide)), crdt::Input::value(Any::number(5))}));
  }
  EXPECT_EQ(snap()->slides.size(), 1u);
  EXPECT_EQ(deck_snapshot_for_render(doc(), *qp::deck::deck_source(*deck), 0)->slide.id, test::kSlide);
  EXPECT_EQ(error_of(deck_snapshot_for_render(doc(), *qp::deck::deck_source(*deck), 1)), "index 1 is outside length 1");
  EXPECT_EQ(error_of(deck_snapshot_for_render(doc(), *qp::deck::deck_source(*deck), 5000000000ULL)),
            "index 4294967295 is outside length 1");
  // The live deck's road looks the slide up in its kept list and reads the same.
  auto kept = deck_snapshot_for_render(*deck, 0);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(*kept == *deck_snapshot_for_render(doc(), *qp::deck::deck_source(*deck), 0));
  EXPECT_EQ(error_of(deck_snapshot_for_render(*deck, 1)), "index 1 is outside length 1");
  EXPECT_EQ(error_of(deck_snapshot_for_render(*deck, 5000000000ULL)), "index 4294967295 is outside length 1");
  {
    auto txn = raw(*deck);
    crdt::map_remove(txn, r(kRootMeta), "widthEmu");
  }
  // A slide size that is gone reads as the package's own.
  const int64_t width = qp::deck::deck_source(*deck)->presentation.widthEmu;
  EXPECT_EQ(snap()->widthEmu, width);
  EXPECT_EQ(deck_snapshot_for_render(*deck, 0)->widthEmu, width);
}

TEST(InheritedTransform, LayoutThenMaster) {
  model::PptxPackage p = test::tiny_package();
  SlideLayoutContext ctx = slide_layout_and_master(p, std::string("/ppt/slides/slide1.xml"), std::nullopt);
  ASSERT_EQ(ctx.layout, &p.layouts[0]);
  ASSERT_EQ(ctx.master, &p.masters[0]);
  model::Placeholder body{"body", 1, std::nullopt, std::nullopt};
  // The layout's body has no size: the master's body stands in.
  EXPECT_EQ(inherited_transform_source(ctx, 0, &body), &p.masters[0].shapes[0]);
  EXPECT_EQ(inherited_transform_source(ctx, 0, nullptr), nullptr);
  model::Placeholder body3{"body", 3, std::nullopt, std::nullopt};
  EXPECT_EQ(inherited_transform_source(ctx, 0, &body3), nullptr) << "indexes decide between bodies";
  // A source node with a transform of its own inherits nothing.
  EXPECT_EQ(inherited_transform_source(ctx, 2, &body), nullptr);
  SlideLayoutContext unmatched = slide_layout_and_master(p, std::nullopt, std::string("/nope.xml"));
  EXPECT_EQ(unmatched.layout, &p.layouts[0]);
  EXPECT_EQ(unmatched.master, &p.masters[0]);
  EXPECT_EQ(unmatched.shapes, nullptr);

  ShapeList shapes{ShapeSnapshot{}};
  shapes.mut(0).placeholder = body;
  shapes.mut(0).width = 5;  // height 0
  ShapeSnapshot member;
  member.placeholder = body;
  shapes.mut(0).children.push_back(member);
  shapes.mut(0).x = 900;
  shapes.mut(0).rotationDeg = 45;
  shapes.mut(0).flipH = true;
  snapshot_fill_inherited_transforms(shapes, ctx);
  EXPECT_EQ(shapes[0].inherited->width, 7000);
  EXPECT_EQ(shapes[0].children[0].inherited->height, 8000);
  // Its own members beside a size that is not positive read as the empty transform its save
  // keeps: it takes the whole inherited transform.
  EXPECT_EQ((std::tuple{shapes[0].x, shapes[0].y, shapes[0].width, shapes[0].height, shapes[0].rotationDeg,
                        shapes[0].flipH}),
            (std::tuple{int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, 0.0, false}));
  // Without an inherited transform they read as stored.
  ShapeList own{ShapeSnapshot{}};
  own.mut(0).x = 900;
  own.mut(0).height = 5;
  snapshot_fill_inherited_transforms(own, ctx);
  EXPECT_FALSE(own[0].inherited.has_value());
  EXPECT_EQ(own[0].x, 900);
}

TEST_F(DeckFixture, PackageFromMetaChecks) {
  EXPECT_TRUE(package_from_meta(doc(), nullptr));
  struct Case {
    const char* key;
    Any value;
    const char* message;  // null: accepted
  } cases[] = {
      {"schemaVersion", Any::number(1.0), nullptr},
      {"schemaVersion", Any::bigint(2), nullptr},
      {"schemaVersion", Any::float32(2.0f), nullptr},
      {"schemaVersion", Any::number(2.1), nullptr},
      {"schemaVersion", Any::number(3), "invalid deck state: unsupported deck schema version"},
      {"schemaVersion", Any::number(2.3), "invalid deck state: unsupported deck schema version"},
      {"schemaVersion", Any::string("2.2"), "invalid deck state: unsupported deck schema version"},
      {"schemaVersion", Any::number(2.2), nullptr},
      {"fingerprint", Any::number(1), "invalid deck state: missing fingerprint"},
      {"fingerprint", Any::string("f"), nullptr},
      {"packageJson", Any::string("{}"), "invalid deck state: missing package data"},
  };
  for (const auto& c : cases) {
    {
      auto txn = raw(*deck);
      test::set(txn, r(kRootMeta), c.key, c.value);
    }
    // Only a document without its source package reads these members.
    EXPECT_EQ(error_of(package_from_meta(doc(), nullptr)), c.message ? c.message : "<ok>")
        << c.key << " " << any_to_json(c.value);
    EXPECT_EQ(error_of(package_from_meta(doc(), qp::deck::deck_source(*deck))), "<ok>") << c.key;
  }
}

TEST(PackageFromMeta, MissingMeta) {
  auto doc = test::new_doc();
  EXPECT_EQ(error_of(package_from_meta(*doc, nullptr)), "invalid deck state: missing pptx:meta");
}

TEST_F(DeckFixture, PackageFromMetaSizeAndStories) {
  // A slide side that is not a positive integer reads as the package's own; a story that is no
  // text reads as an empty one.
  const qp::model::Presentation& opened = qp::deck::deck_source(*deck)->presentation;
  for (const Any& width : {Any::number(0), Any::number(-5), Any::number(10.5), Any::string("plaid")}) {
    {
      auto txn = raw(*deck);
      test::set(txn, r(kRootMeta), "widthEmu", width);
      test::set(txn, r(kRootMeta), "heightEmu", Any::number(10));
    }
    auto decoded = package_from_meta(doc(), qp::deck::deck_source(*deck));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->snapshot.widthEmu, opened.widthEmu) << any_to_json(width);
    EXPECT_EQ(decoded->snapshot.heightEmu, 10);
  }
  {
    auto txn = raw(*deck);
    test::set_map(txn, r(kRootStories), "stray");
  }
  EXPECT_TRUE(package_from_meta(doc(), qp::deck::deck_source(*deck)));
  {
    auto txn = raw(*deck);
    test::set(txn, r(kRootMeta), "packageJson", Any::bytes("{"));
    crdt::map_remove(txn, r(kRootStories), "stray");
  }
  auto broken = package_from_meta(doc(), nullptr);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find(" at line 1 column "), std::string::npos);
}

// The check that keeps nothing fails exactly where and as the full rebuild does.
TEST(PackageCheckMeta, FailsAsTheRebuildDoes) {
  // Each change sets one key of a record (a root by name, else a shape by id) or removes it; a
  // damage is one no reading makes into a deck, the others read (as the source's value, or as an
  // empty story).
  struct Case {
    const char* record;
    const char* key;
    std::optional<Any> value;  // none: the key is removed
    bool damage = true;
  } cases[] = {
      {nullptr, nullptr, std::nullopt, false},  // intact
      {kRootMeta, "schemaVersion", Any::number(3), false},
      {kRootMeta, "packageJson", Any::string("{}"), false},
      {kRootShapes, "slide:0:256:shape:2.1", std::nullopt, false},  // a member without its record reads as none
      // A group listed inside itself: a shape opening wrote reads only where its element sits.
      {test::kGroup, "children", test::strings({test::kGroup}), false},
      {kRootStories, "story:slide:0:256:shape:0:0", std::nullopt, false},
      {test::kPic, "graphicJson", Any::string("[")},
      {kRootMeta, "widthEmu", Any::number(0), false},
      {kRootMeta, "heightEmu", Any::string("x"), false},
      {kRootStories, "stray", Any::string("not text"), false},
  };
  std::set<std::string> outcomes;
  size_t damages = 0;
  for (const auto& c : cases) {
    auto deck = test::open_tiny();
    if (c.record) {
      auto txn = raw(*deck);
      crdt::Branch* map = deck->doc->find_root(c.record);
      if (!map) map = deck_shape_map(*deck->doc, c.record).value();
      if (c.value) test::set(txn, map, c.key, *c.value);
      else crdt::map_remove(txn, map, c.key);
    }
    const std::string full = error_of(package_from_meta(*deck->doc, qp::deck::deck_source(*deck)));
    EXPECT_EQ(error_of(package_check_meta(*deck->doc, *qp::deck::deck_source(*deck))), full) << (c.key ? c.key : "intact");
    EXPECT_EQ(full != "<ok>", c.damage) << (c.key ? c.key : "intact") << ": " << full;
    outcomes.insert(full);
    damages += c.damage;
  }
  // Every damage is caught, each with its own message.
  EXPECT_EQ(outcomes.size(), damages + 1);
  EXPECT_TRUE(outcomes.contains("<ok>"));
}

TEST(Baseline, ShapesGroupsAndTables) {
  model::Table table;
  table.rows.resize(3);
  table.rows[0].cells.resize(2);
  table.rows[2].cells.resize(1);  // the empty second row still counts
  model::GraphicFrame frame;
  frame.common.id = 9;
  frame.data.value = table;
  auto s = baseline_shape_snapshot("s", "4", model::ShapeNode(frame), nullptr).value();
  ASSERT_EQ(s.textStories.size(), 3u);
  EXPECT_EQ(s.textStories[2].id, "story:s:shape:4:table:2:0");
  EXPECT_EQ(s.geometry.text(), "rect");

  model::Shape big;
  big.common.transform.width = 2'000'000'000'000'000;
  big.common.transform.rotationDeg = NAN;
  EXPECT_EQ(error_of(baseline_shape_snapshot("s", "0", model::ShapeNode(big), nullptr)), "invalid deck state: invalid integer width");
  big.common.transform.width = 5;
  EXPECT_EQ(baseline_shape_snapshot("s", "0", model::ShapeNode(big), nullptr)->rotationDeg, 0.0);
  big.adjustValues["adj"] = 0.3;
  EXPECT_EQ(baseline_shape_snapshot("s", "0", model::ShapeNode(big), nullptr)->adjustValues.at("adj"), 0.3);
}

}  // namespace
}  // namespace qp::deck
