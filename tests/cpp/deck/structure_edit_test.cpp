// Slide insert, delete and move; text boxes and preset shapes added, placed and removed;
// paragraph breaks; adjust values pinned to their preset's ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/front/shape_add.h"
#include "deck/front/slide_edit.h"
#include "deck/store/story.h"
#include "deck/front/shape_edit.h"
#include "deck/front/text_edit.h"
#include "deck/undo/undo_step.h"
#include "deck_fixture.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

using crdt::Any;
using test::error_of;

// Each test runs on a deck of its own, opened afresh, so the id counter starts at 0 and the ids
// the tests spell out hold. The helpers read the document's roots directly and not through a
// snapshot: a record or story that no slide lists any more would still be seen by has(), which is
// how the removal tests show that nothing was left behind.
struct EditFixture : ::testing::Test {
  std::unique_ptr<DeckState> deck = test::open_tiny();
  std::vector<std::string> order() { return crdt_array_strings(deck_slide_order(*deck->doc).value()); }
  std::vector<std::string> shape_order(const std::string& slide) {
    return crdt_array_strings(deck_slide_shape_order(deck_slide_map(*deck->doc, slide).value()));
  }
  bool has(const char* root, const std::string& key) { return crdt::map_has(deck->doc->find_root(root), key); }
  uint64_t counter() { return deck->id_counter.load(); }
};

// One deck is carried through the whole test, so each expected index, id and order depends on the
// edits before it; an edit added in the middle shifts what follows.
TEST_F(EditFixture, SlidesInsertMoveAndDelete) {
  auto a = deck_insert_slide(*deck, EditOrigin::Local, 0, std::nullopt);
  ASSERT_TRUE(a) << a.error().message();
  // The id ends in the counter value the edit took, 0 for the first. The two optional indexes are
  // where the slide was and where it is now: an insert has no first, a delete no second, a move
  // both.
  EXPECT_EQ(*a, (SlideEdit{"slide:1:0", std::nullopt, 0}));
  const crdt::Branch* slide = deck_slide_map(*deck->doc, a->slideId).value();
  // The deck opens with one slide, so the new one is named as the second although it is placed at
  // index 0.
  EXPECT_EQ(deck_map_get_string(slide, "name"), "Slide 2");
  // Without a layout the slide records the one it will be saved with.
  EXPECT_EQ(deck_map_get_string(slide, "layoutPartPath"), "/ppt/slideLayouts/slideLayout1.xml");
  // The slide was made in the document and read from no part of the package, so its record must
  // name no source part.
  EXPECT_FALSE(crdt::map_has(slide, "sourcePartPath"));
  EXPECT_TRUE(shape_order(a->slideId).empty());

  // A refused edit is taken back whole: it takes no identifier.
  EXPECT_EQ(error_of(deck_insert_slide(*deck, EditOrigin::Local, 0, "/ppt/slideLayouts/nope.xml")),
            "unknown slide layout \"/ppt/slideLayouts/nope.xml\"; Presentation.layouts lists the layouts a slide can take");
  // The one insert that succeeded took 0, so the counter stands at 1 and both refusals have to
  // leave it there.
  EXPECT_EQ(counter(), 1u);
  // The deck now has two slides. An insert may name the length itself, which appends, as the next
  // two inserts do at 2 and 3; only an index past it is refused.
  EXPECT_EQ(error_of(deck_insert_slide(*deck, EditOrigin::Local, 3, std::nullopt)), "index 3 is outside length 2");
  EXPECT_EQ(counter(), 1u);
  auto b = deck_insert_slide(*deck, EditOrigin::Local, 2, "/ppt/slideLayouts/slideLayout1.xml");
  ASSERT_TRUE(b);
  EXPECT_EQ(deck_map_get_string(deck_slide_map(*deck->doc, b->slideId).value(), "layoutPartPath"),
            "/ppt/slideLayouts/slideLayout1.xml");
  auto c = deck_insert_slide(*deck, EditOrigin::Local, 3, std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_EQ(order(), (std::vector<std::string>{a->slideId, test::kSlide, b->slideId, c->slideId}));

  // Moving the first of four slides to index 2; the index is checked before the slide.
  auto m = deck_move_slide(*deck, EditOrigin::Local, a->slideId, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (SlideEdit{a->slideId, 0, 2}));
  // The target index is the slide's place in the finished order. With the slide taken out the rest
  // are kSlide, b, c, and index 2 among them lies between b and c; counted in the order before the
  // move it would have landed ahead of b.
  EXPECT_EQ(order(), (std::vector<std::string>{test::kSlide, b->slideId, a->slideId, c->slideId}));
  // Moving a slide to where it already stands is a success that reports the same index twice, not
  // an error.
  EXPECT_EQ(*deck_move_slide(*deck, EditOrigin::Local, c->slideId, 3), (SlideEdit{c->slideId, 3, 3}));
  // Both arguments are wrong here, which shows the order of the checks. A move keeps the length at
  // four, so 3 is the last index it takes, unlike an insert, which could take 4.
  EXPECT_EQ(error_of(deck_move_slide(*deck, EditOrigin::Local, "nope", 4)), "index 4 is outside length 4");
  EXPECT_EQ(error_of(deck_move_slide(*deck, EditOrigin::Local, "nope", 0)), "slide \"nope\" was not found");
  EXPECT_EQ(error_of(deck_delete_slide(*deck, EditOrigin::Local, "nope")), "slide \"nope\" was not found");
}

// The first master's first layout in the master's own order, whatever the package's layout
// order; the package's first layout when the masters name none it holds; none without layouts.
TEST(SlideInsert, DefaultLayoutFollowsTheFirstMastersOwnOrder) {
  auto layout = [](const char* path) {
    model::SlideLayout l;
    l.partPath = path;
    return l;
  };
  struct Case {
    const char* name;
    std::vector<std::string> master_order;
    std::vector<const char*> layouts;
    std::optional<std::string> want;
  } cases[] = {
      {"master order", {"/L2.xml", "/L1.xml"}, {"/L1.xml", "/L2.xml"}, "/L2.xml"},
      {"skips a layout the package lacks", {"/gone.xml", "/L1.xml"}, {"/L2.xml", "/L1.xml"}, "/L1.xml"},
      {"no listed layout", {}, {"/L2.xml", "/L1.xml"}, "/L2.xml"},
      {"no layouts", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The package is built anew for each case because opening the deck moves it away.
    model::PptxPackage p = test::tiny_package();
    p.masters[0].layoutPartPaths = c.master_order;
    p.layouts.clear();
    for (const char* path : c.layouts) p.layouts.push_back(layout(path));
    // With the slide's own layout path cleared, layouts are named only by the masters' orders and
    // by the package's list, which are the two things a case sets.
    p.slides[0].layoutPartPath.reset();
    auto deck = deck_open_from_package(std::move(p), "fp", 1);
    ASSERT_TRUE(deck) << c.name;
    auto made = deck_insert_slide(**deck, EditOrigin::Local, 0, std::nullopt);
    ASSERT_TRUE(made) << c.name;
    const crdt::Branch* slide = deck_slide_map(*(*deck)->doc, made->slideId).value();
    // In the second case the master lists /gone.xml first, which the package does not hold, so the
    // choice passes on to /L1.xml and does not fall back to /L2.xml, the package's first. With no
    // layouts the insert still succeeds and the entry is absent, which reads as nullopt.
    EXPECT_EQ(deck_map_get_string(slide, "layoutPartPath"), c.want) << c.name;
  }
}

// Two slides each get a comment and have shapes with stories; one slide is deleted, and the test
// checks both that everything of the deleted slide went and that everything of the other stayed.
TEST_F(EditFixture, DeletingASlideTakesItsShapesStoriesAndComments) {
  auto other = deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt).value();
  auto box = deck_add_text_box(*deck, EditOrigin::Local, other.slideId, {0, 0, 10, 10}, "TextBox", "kept", {}).value();
  {
    // The comments are written straight into the document with nothing but a slideId, the entry
    // that ties a comment to its slide. The block closes this transaction before the delete makes
    // its own change.
    auto txn = test::raw(*deck);
    crdt::Branch* comments = deck->doc->find_root(kRootComments);
    test::set(txn, test::set_map(txn, comments, "c1"), "slideId", Any::string(test::kSlide));
    test::set(txn, test::set_map(txn, comments, "c2"), "slideId", Any::string(other.slideId));
  }
  auto d = deck_delete_slide(*deck, EditOrigin::Local, test::kSlide);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(*d, (SlideEdit{test::kSlide, 0, std::nullopt}));
  EXPECT_EQ(order(), std::vector<std::string>{other.slideId});
  EXPECT_FALSE(has(kRootSlides, test::kSlide));
  // The two ids ending in 2.0 and 2.1 are members of the group. They have records of their own but
  // are not top-level shapes of the slide, so the delete has to go down through the group to reach
  // them.
  for (const char* id : {test::kText, test::kGroup, "slide:0:256:shape:2.0", "slide:0:256:shape:2.1", test::kPic}) {
    EXPECT_FALSE(has(kRootShapes, id)) << id;
  }
  // A story's key is "story:", the shape's id and ":0"; for the group member 2.0 that gives the
  // key checked next.
  EXPECT_FALSE(has(kRootStories, std::string("story:") + test::kText + ":0"));
  EXPECT_FALSE(has(kRootStories, "story:slide:0:256:shape:2.0:0"));
  EXPECT_FALSE(has(kRootComments, "c1"));
  EXPECT_TRUE(has(kRootComments, "c2"));
  EXPECT_TRUE(has(kRootShapes, box.shapeId));
  EXPECT_TRUE(has(kRootStories, "story:" + box.shapeId + ":0"));
  // The last slide may be deleted too, and a deck without slides still has to read as a snapshot.
  ASSERT_TRUE(deck_delete_slide(*deck, EditOrigin::Local, other.slideId));
  EXPECT_TRUE(order().empty());
  EXPECT_TRUE(deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck)).value().slides.empty());
}

TEST_F(EditFixture, TextBoxRecordAndStory) {
  TextStyle style;
  style.bold = true;
  style.color = "abcdef";
  auto e = deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, {1, 2, 3, 4}, "TextBox", "a\nb", style);
  ASSERT_TRUE(e) << e.error().message();
  // New shapes go to the end of the slide's order. This slide has four top-level shapes, so the
  // first one added gets index 4.
  EXPECT_EQ(*e, (ShapeOrderEdit{test::kSlide, "shape:1:0", 4}));
  const crdt::Branch* map = deck_shape_map(*deck->doc, e->shapeId).value();
  // The whole key set is compared, so an entry added to or dropped from a text box's record fails
  // here. The keys are sorted first so that the order in which the map gives them does not matter.
  std::vector<std::string> keys;
  for (const auto& [k, v] : crdt::map_entries(map)) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"children", "fillJson", "flipH", "flipV", "geometry", "height", "id",
                                            "kind", "name", "rotationDeg", "sourceId", "textStories", "width", "x",
                                            "y"}));
  EXPECT_EQ(deck_map_get_string(map, "fillJson"), R"({"type":"none"})");
  auto story = story_read_snapshot(deck_story_text(*deck->doc, "story:shape:1:0:0").value(), "s").value();
  ASSERT_EQ(story.paragraphs.size(), 1u) << "a line feed stays inside the one paragraph";
  // A text box takes two counter values: 0 went to the shape and 1 to its paragraph. That is why
  // the next box below is shape:1:2.
  EXPECT_EQ(story.paragraphs[0].id, "para:1:1");
  EXPECT_EQ(story.paragraphs[0].runs[0].text, "a\nb");
  // A text color given in lower case without a hash is kept in upper case with one.
  EXPECT_EQ(story.paragraphs[0].runs[0].style.color, "#ABCDEF");
  // Three characters, the line feed among them, and the final paragraph mark.
  EXPECT_EQ(story.length, 4u);
  auto empty = deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, {0, 0, 1, 1}, "TextBox", "", {});
  EXPECT_EQ(empty->shapeId, "shape:1:2");
  // A story is never without its final mark, so a box added with no text has length 1, not 0.
  EXPECT_EQ(crdt::text_length(deck_story_text(*deck->doc, "story:shape:1:2:0").value()), 1u);

  // Checks run box, name and text, style, then the slide; a refused edit takes no identifier.
  EXPECT_EQ(error_of(deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, {0, 0, 0, 1}, "\x01", "", {})),
            "invalid shape geometry: shape width and height must be positive");
  EXPECT_EQ(error_of(deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, {0, 0, 1, 1}, "\x01", "", {})),
            "invalid text: character U+0001 cannot be stored in a PPTX file");
  // Two boxes at two values each have brought the counter to 4; the refusal for the missing slide
  // must not move it.
  uint64_t before = counter();
  EXPECT_EQ(error_of(deck_add_text_box(*deck, EditOrigin::Local, "nope", {0, 0, 1, 1}, "TextBox", "", {})),
            "slide \"nope\" was not found");
  EXPECT_EQ(counter(), before);
}

TEST_F(EditFixture, PresetShapes) {
  auto e = deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "roundRect", {0, 0, 100, 100}, std::nullopt,
                          "roundRect");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->index, 4u);
  const crdt::Branch* map = deck_shape_map(*deck->doc, e->shapeId).value();
  // No adjust values were given, yet the record holds the preset's own defaults. The callout below
  // gets three of them, one negative.
  EXPECT_EQ(deck_map_get_string(map, "adjustValuesJson"), R"({"adj":0.16667})");
  EXPECT_EQ(deck_map_get_string(map, "fillJson"), R"({"type":"none"})");
  EXPECT_FALSE(crdt::map_has(map, "hasPresetGeometry"));
  EXPECT_FALSE(crdt::map_has(map, "outlineJson"));
  auto c = deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "wedgeRoundRectCallout", {0, 0, 10, 20}, "ff8800",
                          "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->index, 5u);
  map = deck_shape_map(*deck->doc, c->shapeId).value();
  EXPECT_EQ(deck_map_get_string(map, "adjustValuesJson"), R"({"adj1":-0.20833,"adj2":0.625,"adj3":0.16667})");
  // A fill color is stored in upper case without a hash, unlike the color of text.
  EXPECT_EQ(deck_map_get_string(map, "fillJson"), R"({"type":"solid","color":{"rgb":"FF8800"}})");
  // An empty name is kept as given; no name is made up from the preset.
  EXPECT_EQ(deck_map_get_string(map, "name"), "");

  uint64_t before = counter();
  EXPECT_EQ(error_of(deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "noSuchShape", {0, 0, 1, 1},
                                    std::nullopt, "x")),
            "invalid shape geometry: unsupported preset geometry noSuchShape");
  EXPECT_EQ(error_of(deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "rect", {0, 0, 1, 1}, "#fff", "x")),
            "invalid shape geometry: color \"#fff\" must be a six-digit hex value");
  EXPECT_EQ(counter(), before);

  // A callout's pointer lies outside the box: the stored value is the one drawn, not 0.
  auto a = deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, c->shapeId, {{"adj1", -0.2}});
  ASSERT_TRUE(a) << a.error().message();
  // The callout has three adjust values, but the result reports only the one that was set.
  EXPECT_EQ(a->after, (model::AdjustValueMap{{"adj1", -0.2}}));
  auto r = deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, e->shapeId, {{"adj", 0.9}});
  // A value outside the preset's range is not refused but brought to the nearest bound: 0.9
  // becomes 0.5, the most this preset's "adj" takes.
  EXPECT_EQ(r->after, (model::AdjustValueMap{{"adj", 0.5}}));
}

// Covers a shape order with a repeated entry and an entry without a record, then a group with
// members.
TEST_F(EditFixture, RemovingShapes) {
  // The order A, B, A, D (no record), C.
  auto a = deck_add_shape(*deck, EditOrigin::Local, "slide:1:x", "rect", {0, 0, 1, 1}, std::nullopt, "r");
  EXPECT_EQ(error_of(a), "slide \"slide:1:x\" was not found");
  auto slide = deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt).value().slideId;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(deck_add_shape(*deck, EditOrigin::Local, slide, "rect", {0, 0, 1, 1}, std::nullopt, "r")->shapeId);
  }
  {
    // The order is written raw to get a state the add calls above did not make. Inserting at 2
    // turns A, B, C into A, B, A, D, C.
    auto txn = test::raw(*deck);
    crdt::Branch* order = deck_slide_shape_order(deck_slide_map(*deck->doc, slide).value());
    ASSERT_TRUE(crdt::array_insert(txn, order, 2, {crdt::Input::value(Any::string(ids[0])),
                                                   crdt::Input::value(Any::string("D"))}));
  }
  auto rc = deck_remove_shape(*deck, EditOrigin::Local, slide, ids[2]);
  ASSERT_TRUE(rc) << rc.error().message();
  // The reported index counts shapes, not entries: the second A and the recordless D are passed
  // over, so C, at entry 4, is shape 2.
  EXPECT_EQ(rc->index, 2u);
  auto ra = deck_remove_shape(*deck, EditOrigin::Local, slide, ids[0]);
  EXPECT_EQ(ra->index, 0u);
  // Removing A takes out both of its entries. D names no shape the edit removed and is left alone.
  EXPECT_EQ(shape_order(slide), (std::vector<std::string>{ids[1], "D"}));
  EXPECT_EQ(error_of(deck_remove_shape(*deck, EditOrigin::Local, slide, ids[0])),
            "shape \"" + ids[0] + "\" was not found");

  // A group goes with its members and their stories; a member alone is not addressable.
  EXPECT_EQ(error_of(deck_remove_shape(*deck, EditOrigin::Local, test::kSlide, "slide:0:256:shape:2.0")),
            "shape \"slide:0:256:shape:2.0\" is a member of the group \"slide:0:256:shape:2\"; shape edits address the "
            "top-level shapes of a slide");
  auto g = deck_remove_shape(*deck, EditOrigin::Local, test::kSlide, test::kGroup);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->index, 2u);
  EXPECT_FALSE(has(kRootShapes, "slide:0:256:shape:2.1"));
  EXPECT_FALSE(has(kRootStories, "story:slide:0:256:shape:2.1:0"));
  EXPECT_TRUE(has(kRootShapes, test::kText));
  // With the group gone the slide has three top-level shapes, so a new one lands at 3. The group's
  // members were never counted.
  EXPECT_EQ(deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "rect", {0, 0, 1, 1}, std::nullopt, "r")->index, 3u);
}

// A move changes only the corner and a resize only the size; each result carries the whole box
// before and after.
TEST_F(EditFixture, MoveAndResize) {
  // The title placeholder draws its layout's box: a move writes that box first.
  auto m = deck_move_shape(*deck, EditOrigin::Local, test::kSlide, test::kTitle, -5, 6);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->before, (ShapeRect{100, 200, 3000, 400}));
  // The size comes from the layout's box, the position from the move. A negative coordinate is
  // allowed.
  EXPECT_EQ(m->after, (ShapeRect{-5, 6, 3000, 400}));
  auto r = deck_resize_shape(*deck, EditOrigin::Local, test::kSlide, test::kTitle, 7, 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->after, (ShapeRect{-5, 6, 7, 8}));
  // The largest coordinate accepted; the bound is inclusive, so this value passes and one more is
  // refused.
  const int64_t big = 1'000'000'000'000'000;
  EXPECT_TRUE(deck_move_shape(*deck, EditOrigin::Local, test::kSlide, test::kText, big, 0));
  EXPECT_EQ(error_of(deck_move_shape(*deck, EditOrigin::Local, test::kSlide, test::kText, big + 1, 0)),
            "invalid shape geometry: coordinate 1000000000000001 exceeds the safe range");
  EXPECT_EQ(error_of(deck_resize_shape(*deck, EditOrigin::Local, test::kSlide, test::kText, 0, 5)),
            "invalid shape geometry: shape width and height must be positive");
  EXPECT_EQ(error_of(deck_move_shape(*deck, EditOrigin::Local, test::kSlide, "slide:0:256:shape:2.0", 0, 0)),
            "shape \"slide:0:256:shape:2.0\" is a member of the group \"slide:0:256:shape:2\"; shape edits address the "
            "top-level shapes of a slide");
  // Moving a group writes the group's corner only.
  { auto g = deck_move_shape(*deck, EditOrigin::Local, test::kSlide, test::kGroup, 50, 60); ASSERT_TRUE(g) << g.error().message(); }
  // The group went to 50, 60, while its member's stored x is still 20.
  EXPECT_EQ(deck_shape_rect(deck_shape_map(*deck->doc, "slide:0:256:shape:2.1").value())->x, 20);
}

TEST_F(EditFixture, ParagraphBreaks) {
  auto box = deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, {0, 0, 1, 1}, "TextBox", "abcd", {}).value();
  std::string s = "story:" + box.shapeId + ":0";
  auto b = deck_insert_paragraph_break(*deck, EditOrigin::Local, s, 2);
  ASSERT_TRUE(b) << b.error().message();
  // A break is one unit long: put in at 2, it ends at 3.
  EXPECT_EQ(*b, (TextEdit{s, "\n", 2, 3}));
  // The story now holds "ab", a mark, "cd" and the final mark, six units. The final mark is unit
  // 5, so 5 is the last place a break can go and 6 would lie past it.
  EXPECT_EQ(error_of(deck_insert_paragraph_break(*deck, EditOrigin::Local, s, 6)), "index 6 is outside length 6; text is inserted at 0 to 5, before the story's final paragraph mark");
  EXPECT_EQ(error_of(deck_insert_paragraph_break(*deck, EditOrigin::Local, "nope", 0)), "story \"nope\" was not found");
  // A break right before the final mark leaves an empty last paragraph, and that one keeps the
  // story's first mark, para:1:1.
  ASSERT_TRUE(deck_insert_paragraph_break(*deck, EditOrigin::Local, s, 5));
  auto story = story_read_snapshot(deck_story_text(*deck->doc, s).value(), s).value();
  ASSERT_EQ(story.paragraphs.size(), 3u);
  // The new mark ends the first part; the old mark keeps the rest; ids are consecutive because
  // the refused breaks took none.
  EXPECT_EQ(story.paragraphs[0].id, "para:1:2");
  EXPECT_EQ(story.paragraphs[1].id, "para:1:3");
  EXPECT_EQ(story.paragraphs[2].id, "para:1:1");
  EXPECT_EQ(story.paragraphs[0].runs[0].text, "ab");
  EXPECT_EQ(story.paragraphs[1].runs[0].text, "cd");
  EXPECT_TRUE(story.paragraphs[2].runs.empty());
}

// A counter value whose id the document already holds (a live record, a removed record's key,
// a story's key, a paragraph of the story) is passed over: the edit takes the next free one, and
// the counter moves on from there.
TEST_F(EditFixture, NewIdsPassIdsTheDocumentHolds) {
  const ShapeRect box{0, 0, 1, 1};
  // The first round takes 0 for the slide, 1 and 2 for box A and its paragraph, 3 for shape B and
  // 4 for the paragraph break.
  ASSERT_EQ(deck_insert_slide(*deck, EditOrigin::Local, 1, std::nullopt)->slideId, "slide:1:0");
  ASSERT_EQ(deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, box, "A", "abcd", {})->shapeId, "shape:1:1");
  ASSERT_EQ(deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "rect", box, std::nullopt, "B")->shapeId,
            "shape:1:3");
  const std::string story = "story:shape:1:1:0";
  ASSERT_TRUE(deck_insert_paragraph_break(*deck, EditOrigin::Local, story, 2));  // para:1:4
  ASSERT_TRUE(deck_remove_shape(*deck, EditOrigin::Local, test::kSlide, "shape:1:3"));
  {
    // A story whose shape record the document lacks.
    auto txn = test::raw(*deck);
    ASSERT_TRUE(crdt::map_set(txn, deck->doc->find_root(kRootStories), "story:shape:1:5:0",
                              crdt::Input::shared(crdt::TypeRef::Text)));
  }
  const auto first = deck_snapshot(*deck->doc, *deck_source(*deck)).value();
  ASSERT_EQ(first.slides.size(), 2u);

  // Setting the counter back makes it offer values already used. slide:1:0 is held, so the slide
  // takes 1. That shape:1:1 exists does not matter, since the whole id is compared, not just its
  // number.
  deck->id_counter.store(0);
  auto slide = deck_insert_slide(*deck, EditOrigin::Local, 0, std::nullopt);
  ASSERT_TRUE(slide) << slide.error().message();
  EXPECT_EQ(slide->slideId, "slide:1:1");
  EXPECT_EQ(counter(), 2u);
  // B's record was removed, but its key still counts as held, so 3 is passed over. The paragraph
  // para:1:4 does not stand in the way of shape:1:4.
  deck->id_counter.store(3);
  EXPECT_EQ(deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "rect", box, std::nullopt, "C")->shapeId,
            "shape:1:4");
  // No shape record has this id; the story written raw above is enough to rule it out, as a new
  // shape here would otherwise share its key.
  deck->id_counter.store(5);
  EXPECT_EQ(deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "rect", box, std::nullopt, "D")->shapeId,
            "shape:1:6");
  deck->id_counter.store(1);
  auto text_box = deck_add_text_box(*deck, EditOrigin::Local, test::kSlide, box, "E", "x", {});
  ASSERT_TRUE(text_box) << text_box.error().message();
  EXPECT_EQ(text_box->shapeId, "shape:1:2");
  // The shape passed over 1 and took 2, and its paragraph took 3, which leaves the counter at 4.
  EXPECT_EQ(counter(), 4u);
  deck->id_counter.store(2);
  ASSERT_TRUE(deck_insert_paragraph_break(*deck, EditOrigin::Local, story, 1));
  std::vector<std::string> ids;
  const auto split = story_read_snapshot(deck_story_text(*deck->doc, story).value(), story).value();
  for (const auto& p : split.paragraphs) ids.push_back(p.id);
  // The story holds para:1:2 and para:1:4, so the new mark takes 3, although box E's paragraph has
  // that id: a paragraph's id is checked within its own story. The new mark ends "a", para:1:4
  // ends "b" and the final mark keeps "cd".
  EXPECT_EQ(ids, (std::vector<std::string>{"para:1:3", "para:1:4", "para:1:2"}));

  // What the first round made reads as it did.
  const auto now = deck_snapshot(*deck->doc, *deck_source(*deck)).value();
  // The slide inserted at 0 pushed the two earlier ones to 1 and 2. The original slide has since
  // gained C, D and E, hence three more shapes, and only ids and names are compared there because
  // box A's story was split.
  ASSERT_EQ(now.slides.size(), 3u);
  EXPECT_EQ(now.slides[2], first.slides[1]);
  ASSERT_EQ(now.slides[1].shapes.size(), first.slides[0].shapes.size() + 3);
  for (size_t i = 0; i < first.slides[0].shapes.size(); ++i) {
    EXPECT_EQ(now.slides[1].shapes[i].id, first.slides[0].shapes[i].id);
    EXPECT_EQ(now.slides[1].shapes[i].name, first.slides[0].shapes[i].name);
  }
}

// An edit undone over and over (each new edit takes the undone one off the redo stack) leaves
// per round only the tombstones of the document: what the undo step kept is collected and its
// items and types are reused. Without that, a text box added and undone kept its 23 items and
// 2 types for the deck's life.
TEST(UndoneEdits, LeaveOnlyTombstones) {
  const std::string story = std::string("story:") + test::kText + ":0";
  struct Case {
    const char* name;
    std::function<void(DeckState&, int)> edit;
    // An upper bound for one round of edit and undo, checked over many rounds below.
    size_t items_per_round;  // the tombstones a round leaves
  };
  const Case cases[] = {
      // The story's and the shape's entries, the order entry, and a collected run for each
      // record's members.
      {"add_text_box",
       [](DeckState& d, int) {
         ASSERT_TRUE(deck_add_text_box(d, EditOrigin::Local, test::kSlide, ShapeRect{1, 2, 300, 40}, "box", "typed", {}));
       },
       5},
      {"add_shape",
       [](DeckState& d, int) {
         // Two less than a text box: there is no story, so neither its entry nor a run for its
         // members.
         ASSERT_TRUE(deck_add_shape(d, EditOrigin::Local, test::kSlide, "ellipse", ShapeRect{1, 2, 300, 40}, "#112233", "e"));
       },
       3},
      {"insert_text",
       [&](DeckState& d, int) { ASSERT_TRUE(deck_insert_text(d, EditOrigin::Local, story, 0, "abc", {})); }, 1},
      // The two members the move overwrote, each kept as the copy undo made and as the value it
      // replaced.
      {"move_shape",
       [](DeckState& d, int i) { ASSERT_TRUE(deck_move_shape(d, EditOrigin::Local, test::kSlide, test::kText, 10 + i, 20)); },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = test::open_tiny();
    // The round number reaches the edit so that move_shape writes a different x each time.
    int round = 0;
    // The first barrier closes the edit's undo step, so the undo takes back exactly this edit; the
    // second keeps the next round's edit apart from it.
    auto pair = [&] {
      c.edit(*d, round++);
      deck_add_undo_barrier(*d);
      ASSERT_TRUE(deck_undo_step(*d, false).value());
      deck_add_undo_barrier(*d);
    };
    // A few rounds go first, so that what the deck sets up once is not counted as growth.
    for (int i = 0; i < 5; ++i) pair();
    const size_t items = d->doc->live_items();
    const size_t branches = d->doc->live_branches();
    for (int i = 0; i < 200; ++i) pair();
    // For a text box this allows 1000 more items after 200 rounds; the 23 items each box is made
    // of would give 4600 if they were kept.
    EXPECT_LE(d->doc->live_items(), items + 200 * c.items_per_round);
    // Types leave nothing behind, so their number must not grow at all.
    EXPECT_EQ(d->doc->live_branches(), branches);
    EXPECT_TRUE(deck_snapshot(*d->doc, *qp::deck::deck_source(*d)));
  }
}

}  // namespace
}  // namespace qp::deck
