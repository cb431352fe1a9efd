#include "deck/door/change_proof.h"

#include <gtest/gtest.h>

#include "crdt/map.h"
#include "deck/door/change.h"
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

}  // namespace
}  // namespace qp::deck
