#include "deck/door/change_proof.h"

#include <gtest/gtest.h>

#include "crdt/map.h"
#include "deck/door/change.h"
#include "deck/door/save_proof.h"
#include "deck/deck_fixture.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/front/slide_edit.h"
#include "deck/door/staging.h"
#include "deck/front/text_edit.h"

namespace qp::deck {
namespace {

using test::kSlide;
using test::kText;

// A character typed into the text shape, stage by stage: the reach stands, no slide is listed
// anew, the one slide reading the story is read again and proven, and every reached shape reads.
TEST(ReachProofStages, DecideATypedCharacter) {
  auto d = test::open_tiny();
  auto change = DeckChange::open(*d, test::batch_spec());
  ASSERT_TRUE(change);
  ASSERT_TRUE(deck_insert_text(*d, EditOrigin::Local, shape_story_id(kText), 1, "x", {}));
  DeckStaging& staging = change->staging();

  ReachFinding<ReachBasis> basis = reach_basis(staging);
  ASSERT_TRUE(basis.decided());
  EXPECT_EQ(basis->listed, 1u);
  EXPECT_FALSE(basis->unlistedRecord);
  EXPECT_TRUE(basis->reach->stories.count(shape_story_id(kText)));

  RelistedSlides relisted;
  ReachFinding<std::vector<std::string>> anew = reach_listed_anew(staging, *basis, relisted);
  ASSERT_TRUE(anew.decided());
  EXPECT_TRUE(anew->empty());
  EXPECT_FALSE(relisted.whole);
  EXPECT_FALSE(relisted.by_insertion);

  const std::vector<std::string> to_read = reach_slides_to_read(*d->read_cache, *basis->reach, *anew);
  EXPECT_EQ(to_read, std::vector<std::string>{kSlide});

  ReachFinding<ReachProven> proven = reach_prove_slides(staging, *basis, to_read, *anew);
  ASSERT_TRUE(proven.decided());
  ASSERT_EQ(proven->reads.size(), 1u);
  EXPECT_EQ(proven->reads[0].first, kSlide);
  EXPECT_TRUE(reach_unshown_shapes_read(*basis->reach, basis->shapes, proven->shownShapes).decided());
}

// What the reach cannot decide goes to the whole proof, which then refuses with the reason or
// proves: a slide taken off the list stops the first stage; a shape the save could not write
// stops the slide's proof; a reached record no slide shows that does not read stops the last.
TEST(ReachProofStages, LeaveToTheWholeProofWhatTheReachCannotTell) {
  {
    auto d = test::open_tiny();
    auto change = DeckChange::open(*d, test::batch_spec());
    ASSERT_TRUE(change);
    ASSERT_TRUE(deck_insert_slide(*d, EditOrigin::Local, 1, std::nullopt));
    ASSERT_TRUE(deck_delete_slide(*d, EditOrigin::Local, kSlide));
    EXPECT_FALSE(reach_basis(change->staging()).decided());
  }
  {
    auto d = test::open_tiny();
    auto change = DeckChange::open(*d, test::batch_spec());
    ASSERT_TRUE(change);
    // A shape name longer than the deck's opening limits let an attribute be, written past the
    // edit's own check: the save would write what a fresh opening refuses.
    d->parse_limits.max_attribute_bytes = 1024;
    crdt::Branch* shapes = change->txn().doc().find_root(kRootShapes);
    ASSERT_TRUE(deck_put_string(change->txn(), deck_map_type(shapes, kText, crdt::TypeRef::Map), "name",
                                std::string(2000, 'n')));
    ReachFinding<ReachBasis> basis = reach_basis(change->staging());
    ASSERT_TRUE(basis.decided());
    RelistedSlides relisted;
    ReachFinding<std::vector<std::string>> anew = reach_listed_anew(change->staging(), *basis, relisted);
    ASSERT_TRUE(anew.decided());
    const std::vector<std::string> to_read = reach_slides_to_read(*d->read_cache, *basis->reach, *anew);
    EXPECT_FALSE(reach_prove_slides(change->staging(), *basis, to_read, *anew).decided());
    // The whole proof gives the reason.
    auto whole = change->prove();
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().message().find("attributeBytes"), std::string::npos) << whole.error().message();
  }
  {
    ChangeReach reach;
    reach.shapes.insert("loose");
    auto d = test::open_tiny();
    auto change = DeckChange::open(*d, test::batch_spec());
    ASSERT_TRUE(change);
    crdt::Branch* shapes = change->txn().doc().find_root(kRootShapes);
    ASSERT_TRUE(crdt::map_set(change->txn(), shapes, "loose", crdt::Input::value(crdt::Any::string("not a record"))));
    EXPECT_FALSE(reach_unshown_shapes_read(reach, shapes, {}).decided());
    EXPECT_TRUE(reach_unshown_shapes_read(reach, shapes, {"loose"}).decided());
  }
}

ShapeSnapshot named_shape(const char* id, const char* name) {
  ShapeSnapshot shape;
  shape.id = id;
  shape.name = name;
  return shape;
}

// The one rule every proof asks whether the deck held a value: the shape before is found on the
// slide as it read before (in a group too), else among the records as they read before, and a
// record the change did not reach holds what it held wherever it reads now.
TEST(HeldBefore, FindsTheShapeBeforeWhereTheRoadKeepsIt) {
  SlideSnapshot slide;
  ShapeSnapshot group = named_shape("g", "group");
  group.kind = ShapeKind::Group;
  group.children.push_back(named_shape("inner", "was"));
  slide.shapes.push_back(std::move(group));
  slide.shapes.push_back(named_shape("top", "was"));
  ShapeReadsBefore records;
  records.emplace("top", named_shape("top", "was"));
  records.emplace("unread", std::nullopt);
  ChangeReach reach;
  reach.shapes.insert("top");
  ChangeReach everything;
  everything.everything = true;

  struct Case {
    const char* what;
    HeldBefore before;
    ShapeSnapshot now;
    bool held;
  };
  const Case cases[] = {
      {"on the slide, the same name", {&slide, nullptr, nullptr}, named_shape("top", "was"), true},
      {"on the slide, another name", {&slide, nullptr, nullptr}, named_shape("top", "now"), false},
      {"in a group of the slide", {&slide, nullptr, nullptr}, named_shape("inner", "was"), true},
      {"not on the slide", {&slide, nullptr, nullptr}, named_shape("elsewhere", "was"), false},
      {"a record that read whole", {nullptr, &records, nullptr}, named_shape("top", "was"), true},
      {"a record that changed", {nullptr, &records, nullptr}, named_shape("top", "now"), false},
      {"a record that did not read whole", {nullptr, &records, nullptr}, named_shape("unread", "was"), false},
      {"no record", {nullptr, &records, nullptr}, named_shape("new", "was"), false},
      {"nothing kept", {}, named_shape("top", "was"), false},
      {"a record the change did not reach", {&slide, nullptr, &reach}, named_shape("elsewhere", "any"), true},
      {"a reached record that changed", {&slide, nullptr, &reach}, named_shape("top", "now"), false},
      {"a change that reached everything", {nullptr, nullptr, &everything}, named_shape("top", "was"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.before.held(c.now, "name"), c.held) << c.what;
}

}  // namespace
}  // namespace qp::deck
