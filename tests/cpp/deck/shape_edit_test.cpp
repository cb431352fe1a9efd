/*
 * These tests drive the shape edits of a deck and compare what each edit returns with what the
 * deck holds afterwards. The pure checks run on plain values. The fixture tests open a small deck,
 * edit it through the public calls and read the result back from a fresh snapshot, from the raw
 * record, or from the undo depth and change counter. Where a test needs a record in a state of its
 * own, it writes the fields in a raw transaction first. Failures are compared by their full
 * message text, so a reworded message breaks these tests.
 */
#include "deck/front/shape_edit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "crdt/map.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/edit_values.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/front/notes_remove.h"
#include "deck/front/shape_add.h"
#include "deck_fixture.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

using crdt::Any;
using test::error_of;

// The test framework builds a new fixture for each test, so every test starts from a newly opened
// deck and no edit carries over.
struct ShapeFixture : ::testing::Test {
  std::unique_ptr<DeckState> deck = test::open_tiny();
  // Gives the live record, which the tests use for raw writes. The id must name an existing shape,
  // since the result is unwrapped unchecked.
  crdt::Branch* map(const char* id) { return deck_shape_map(*deck->doc, id).value(); }
  // Takes a new snapshot on each call and returns the shape by value, because the snapshot is a
  // temporary. A shape read before an edit therefore does not show that edit. The index is the
  // shape's position on the first slide.
  ShapeSnapshot shape(size_t i) { return deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck))->slides[0].shapes[i]; }
};

TEST(ShapeChecks, SizeAndColour) {
  // The limit itself is accepted and one more is refused. The range is checked before the size:
  // the case with x too large and width 0 reports the coordinate. Width and height obey the same
  // limit, as the height of big + 2 shows. INT64_MIN has no positive counterpart, so a range check
  // that negates the value would overflow on it.
  const int64_t big = 1'000'000'000'000'000;
  struct Case {
    ShapeRect r;
    const char* message;
  } cases[] = {
      {{big, 0, 1, 1}, nullptr},
      {{big + 1, 0, 1, 1}, "invalid shape geometry: coordinate 1000000000000001 exceeds the safe range"},
      {{big + 1, 0, 0, 1}, "invalid shape geometry: coordinate 1000000000000001 exceeds the safe range"},
      {{0, 0, 0, 1}, "invalid shape geometry: shape width and height must be positive"},
      {{0, INT64_MIN, 1, 1}, "invalid shape geometry: coordinate -9223372036854775808 exceeds the safe range"},
      {{0, 0, 1, big + 2}, "invalid shape geometry: coordinate 1000000000000002 exceeds the safe range"},
  };
  // A null message stands for success, which error_of spells "<ok>".
  for (const auto& c : cases) EXPECT_EQ(error_of(deck_check_shape_size(c.r)), c.message ? c.message : "<ok>");
  EXPECT_EQ(parse_hex_color("#1a2b3c")->rgb, "1A2B3C");
  EXPECT_EQ(parse_hex_color("1a2b3c")->rgb, "1A2B3C");
  EXPECT_EQ(error_of(parse_hex_color("#1a2b3")), "invalid shape geometry: color \"#1a2b3\" must be a six-digit hex value");
  EXPECT_FALSE(parse_hex_color("red"));
}

TEST(ShapeChecks, StrokeToOutline) {
  // A stroke without a colour becomes black, and points are stored at 12700 units each: 2.0 gives
  // 25400. Converting back restores the "#" and the width in points.
  auto o = shape_outline_from_stroke(nullptr, {std::nullopt, 2.0}).value();
  EXPECT_EQ(o.width, 25400.0);
  EXPECT_EQ(o.color->rgb, "000000");
  EXPECT_EQ(stroke_from_outline(o), (Stroke{"#000000", 2.0}));
  model::ShapeOutline with_gradient;
  with_gradient.gradient = model::GradientFill{};
  // A colour without a width gives 12700, one point, and replaces the gradient of the outline it
  // starts from.
  o = shape_outline_from_stroke(&with_gradient, {std::string("ff0000"), std::nullopt}).value();
  EXPECT_EQ(o.width, 12700.0);
  EXPECT_FALSE(o.gradient.has_value());
  // A stroke with neither colour nor width clears the outline, even one that had a gradient.
  EXPECT_EQ(shape_outline_from_stroke(&with_gradient, {}).value(), model::ShapeOutline{});
  EXPECT_TRUE(shape_outline_from_stroke(nullptr, {std::nullopt, 1000.0}));
  // The upper bound of 1000 is included. NaN compares false with everything, so a test for "below
  // 0 or above 1000" would let it through.
  for (double bad : {1000.0001, -0.5, double(NAN)}) {
    EXPECT_EQ(shape_outline_from_stroke(nullptr, {std::nullopt, bad}).error().kind, EditError::Kind::InvalidGeometry);
  }
  EXPECT_EQ(error_of(shape_outline_from_stroke(nullptr, {std::nullopt, -0.5})),
            "invalid shape geometry: stroke width -0.5pt is outside the safe range");
}

TEST_F(ShapeFixture, FillStrokeAndKinds) {
  auto f = deck_set_shape_fill(*deck, EditOrigin::Local, test::kSlide, test::kText, std::string("#00ff00"));
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->before, std::nullopt);
  EXPECT_EQ(f->after, "#00FF00");
  // No colour means no fill: the record then holds a fill of type "none", which the edit reports
  // as an absent value.
  f = deck_set_shape_fill(*deck, EditOrigin::Local, test::kSlide, test::kText, std::nullopt);
  EXPECT_EQ(f->before, "#00FF00");
  EXPECT_EQ(f->after, std::nullopt);
  EXPECT_EQ(shape(0).fill->type.text(), "none");
  auto st = deck_set_shape_stroke(*deck, EditOrigin::Local, test::kSlide, test::kText, {std::nullopt, 2.0});
  EXPECT_EQ(st->after, (Stroke{"#000000", 2.0}));
  st = deck_set_shape_stroke(*deck, EditOrigin::Local, test::kSlide, test::kText, {});
  EXPECT_EQ(st->after, std::nullopt);
  // The kind of shape is checked even when the edit carries no value to set.
  for (const char* id : {test::kPic, test::kGroup}) {
    EXPECT_EQ(error_of(deck_set_shape_fill(*deck, EditOrigin::Local, test::kSlide, id, std::nullopt)),
              "invalid shape geometry: only preset shapes support shape styling");
    EXPECT_EQ(error_of(deck_set_shape_stroke(*deck, EditOrigin::Local, test::kSlide, id, {})),
              "invalid shape geometry: only preset shapes support shape styling");
    EXPECT_EQ(error_of(deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, id, {})),
              "invalid shape geometry: only preset shapes support shape styling");
  }
  EXPECT_EQ(error_of(deck_set_shape_fill(*deck, EditOrigin::Local, "nope", test::kText, std::nullopt)),
            "slide \"nope\" was not found");
  // The member's id is its group's id followed by ".0". The refusal names the group.
  EXPECT_EQ(error_of(deck_set_shape_fill(*deck, EditOrigin::Local, test::kSlide, "slide:0:256:shape:2.0", std::nullopt)),
            "shape \"slide:0:256:shape:2.0\" is a member of the group \"slide:0:256:shape:2\"; shape edits address the "
            "top-level shapes of a slide");
}

TEST_F(ShapeFixture, Adjustments) {
  // A shape made in the deck: its geometry is the one its record names.
  auto added = deck_add_shape(*deck, EditOrigin::Local, test::kSlide, "roundRect", {0, 0, 100, 100}, std::nullopt, "R");
  ASSERT_TRUE(added) << added.error().message();
  const std::string id = added->shapeId;
  const char* kText = id.c_str();
  {
    // The inner block ends the raw transaction before the edit below runs. The values written here
    // are the ones the edit reports as before.
    auto txn = test::raw(*deck);
    test::set(txn, map(kText), "adjustValuesJson", Any::string(R"({"adj1":0.2,"adj2":0.3})"));
  }
  auto a = deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, kText, {{"adj", 0.75}, {"adj2", -1}});
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->before, (model::AdjustValueMap{{"adj1", 0.2}, {"adj2", 0.3}}));
  // roundRect pins "adj" into 0..0.5; it draws no "adj2", so that value is kept as given.
  EXPECT_EQ(a->after, (model::AdjustValueMap{{"adj", 0.5}, {"adj2", -1.0}}));
  EXPECT_EQ(shape(4).adjustValues, a->after) << "unnamed guides lose their stored value";
  // Guide numbers outside the range, a leading zero and a capital letter are each refused,
  // although "adj", "adj1" and "adj2" are known names.
  for (const char* name : {"adj0", "adj33", "adj01", "Adj1"}) {
    EXPECT_EQ(error_of(deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, kText, {{name, 0.1}})),
              std::string("invalid shape adjustment: unrecognized guide name \"") + name + "\"");
  }
  // The name is a known one, so the error is about the value.
  EXPECT_EQ(error_of(deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, kText, {{"adj3", INFINITY}})),
            "invalid shape adjustment: guide \"adj3\" must be finite");
  model::AdjustValueMap many;
  // Fills 33 entries, bad0 to bad32. Their names are invalid too, so the message shows that the
  // count is checked before the names.
  for (int i = 0; i < 33; ++i) many["bad" + std::to_string(i)] = 0;
  EXPECT_EQ(error_of(deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, kText, many)),
            "invalid shape adjustment: at most 32 values are allowed");
  // The save writes a shape made later from a preset whatever its record says: one that denies
  // having one reads as its preset, and a geometry the save cannot write new as a rectangle.
  {
    auto txn = test::raw(*deck);
    test::set(txn, map(kText), "hasPresetGeometry", Any::boolean(false));
  }
  EXPECT_EQ(error_of(deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, kText, {})), "<ok>");
  EXPECT_EQ(shape(4).geometry.text(), "roundRect");
  {
    auto txn = test::raw(*deck);
    test::set(txn, map(kText), "geometry", Any::string("custom"));
  }
  EXPECT_EQ(error_of(deck_set_shape_adjust(*deck, EditOrigin::Local, test::kSlide, kText, {})), "<ok>");
  EXPECT_EQ(shape(4).geometry.text(), "rect");
  // A shape opening wrote from an element without a preset, or with a custom one, takes none.
  struct Case {
    bool preset;
    const char* geometry;
    const char* message;
  } cases[] = {
      {false, "rect", "invalid shape geometry: shape without preset geometry does not support shape adjustments"},
      {true, "custom", "invalid shape geometry: custom geometry does not support shape adjustments"},
  };
  // Each case alters the package before opening it, because the writes above show that changing
  // the record of an added shape does not make the edit refuse.
  for (const Case& c : cases) {
    model::PptxPackage p = test::tiny_package();
    auto& element = std::get<model::Shape>(p.slides[0].shapes[0].value);
    element.hasPresetGeometry = c.preset;
    element.geometry = model::ShapeGeometry::from_text(c.geometry);
    auto opened = deck_open_from_package(std::move(p), "fp", 1);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(error_of(deck_set_shape_adjust(**opened, EditOrigin::Local, test::kSlide, test::kText, {})), c.message);
  }
}

TEST_F(ShapeFixture, RectOfAnInheritingPlaceholder) {
  // The edit gives a rectangle and no rotation. The record must still end up complete: it takes
  // the new box, keeps the 90 degrees and no longer counts as inheriting.
  auto t = deck_set_shape_rect(*deck, EditOrigin::Local, test::kSlide, test::kTitle, {1, 2, 3, 4});
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->before, (ShapeRect{100, 200, 3000, 400})) << "the box inherited from the layout title";
  EXPECT_EQ(t->after, (ShapeRect{1, 2, 3, 4}));
  ShapeSnapshot s = shape(1);
  EXPECT_EQ(s.rotationDeg, 90.0);
  EXPECT_EQ((ShapeRect{s.x, s.y, s.width, s.height}), (ShapeRect{1, 2, 3, 4}));
  EXPECT_FALSE(s.inherited.has_value());
}

TEST_F(ShapeFixture, FailedRewriteWritesNothing) {
  // A layout title whose box cannot be stored: the move fails and the record keeps its box.
  auto pkg = test::tiny_package();
  pkg.layouts[0].shapes[0].common().transform.x = 2'000'000'000'000'000;
  // Replaces the fixture's deck, so map() below reads the record of the new one. The rectangle
  // asked for is valid; the failure comes from the layout's x.
  deck = std::move(deck_open_from_package(pkg, "fp", 1).value());
  uint64_t changes = deck->changes();
  EXPECT_EQ(error_of(deck_set_shape_rect(*deck, EditOrigin::Local, test::kSlide, test::kTitle, {1, 2, 3, 4})),
            "invalid deck state: invalid integer x");
  EXPECT_EQ(deck->changes(), changes);
  // A width of 0 shows that the layout's box was not partly copied into the record.
  EXPECT_EQ(deck_shape_rect(map(test::kTitle))->width, 0);
}

TEST_F(ShapeFixture, NotesAreTheirOwnUndoStep) {
  auto fill = deck_set_shape_fill(*deck, EditOrigin::Local, test::kSlide, test::kText, std::string("000000"));
  ASSERT_TRUE(fill);
  ASSERT_TRUE(deck_set_slide_notes(*deck, EditOrigin::Local, test::kSlide, "one"));
  ASSERT_TRUE(deck_set_slide_notes(*deck, EditOrigin::Local, test::kSlide, ""));
  // One fill and two notes edits make three steps, so consecutive notes edits are not merged. The
  // refused edits below must leave the depth at 3.
  EXPECT_EQ(deck->undo->undo_depth(), 3u);
  EXPECT_EQ(deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck))->slides[0].notes, "");
  EXPECT_EQ(error_of(deck_set_slide_notes(*deck, EditOrigin::Local, test::kSlide, "\x01")),
            "invalid text: character U+0001 cannot be stored in a PPTX file");
  EXPECT_EQ(error_of(deck_set_slide_notes(*deck, EditOrigin::Local, "nope", "x")), "slide \"nope\" was not found");
  EXPECT_EQ(deck->undo->undo_depth(), 3u);
}

TEST_F(ShapeFixture, SubtreeRemoval) {
  const char* a = "slide:0:256:shape:2.0";
  {
    auto txn = test::raw(*deck);
    // The list names the group and also one of its members, and this overlap must not fail. The
    // other member is not listed, yet its story goes with the group.
    ASSERT_TRUE(deck_remove_shape_subtree(*deck->doc, txn, {test::kGroup, a}, deck_source(*deck)));
  }
  auto* shapes = deck->doc->find_root(kRootShapes);
  auto* stories = deck->doc->find_root(kRootStories);
  EXPECT_FALSE(crdt::map_has(shapes, test::kGroup));
  EXPECT_FALSE(crdt::map_has(shapes, a));
  EXPECT_FALSE(crdt::map_has(stories, "story:slide:0:256:shape:2.1:0"));
  EXPECT_TRUE(crdt::map_has(stories, "story:slide:0:256:shape:0:0"));
  // Without the source package the record says what the shape is: a group of its own listing,
  // whose members without a record read as none.
  {
    // "ghost" has no record and is passed over; the walk then meets the shape inside itself and
    // reports the cycle.
    auto txn = test::raw(*deck);
    test::set(txn, map(test::kText), "kind", Any::string("group"));
    test::set(txn, map(test::kText), "children", test::strings({"ghost", test::kText}));
  }
  {
    auto txn = test::raw(*deck);
    EXPECT_EQ(error_of(deck_remove_shape_subtree(*deck->doc, txn, {test::kText}, nullptr)),
              std::string("invalid deck state: shape cycle at ") + test::kText);
  }
  EXPECT_TRUE(crdt::map_has(shapes, test::kText)) << "a failure removes nothing";
  {
    // The write and the removal share one transaction here, and a shape listing just itself is a
    // cycle too.
    auto txn = test::raw(*deck);
    test::set(txn, map(test::kText), "children", test::strings({test::kText}));
    EXPECT_EQ(error_of(deck_remove_shape_subtree(*deck->doc, txn, {test::kText}, nullptr)),
              std::string("invalid deck state: shape cycle at ") + test::kText);
  }
  // With it, a shape opening wrote as no group has no members, whatever its record lists.
  {
    // The record's kind is still "group" from the earlier write, so the source passed to the
    // removal is what keeps the picture from being removed as a member.
    auto txn = test::raw(*deck);
    test::set(txn, map(test::kText), "children", test::strings({test::kPic}));
  }
  {
    auto txn = test::raw(*deck);
    ASSERT_TRUE(deck_remove_shape_subtree(*deck->doc, txn, {test::kText}, deck_source(*deck)));
  }
  EXPECT_FALSE(crdt::map_has(shapes, test::kText));
  EXPECT_TRUE(crdt::map_has(shapes, test::kPic));
}

}  // namespace
}  // namespace qp::deck
