// One bad change on every road into a deck: a run's font family longer than the deck's opening
// limits let one element's attributes be ("attributeBytes"), which the save would write and a
// fresh opening of that save would refuse. Every road is a change through the deck's one door
// and gets the same proof: each refuses the change, the roads that report a reason name the
// limit, and the deck is left exactly as it was (state vector, version, content, undo stacks).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deck/deck_fixture.h"
#include "deck/peers/peer_update.h"
#include "deck/front/text_edit.h"
#include "deck/store/deck_state.h"
#include "deck/undo/undo_step.h"
#include "deck/door/updates.h"
#include "json/json.h"
#include "requests/batch.h"
#include "requests/proposal.h"
#include "requests/proposal_json.h"

namespace qp::requests {
namespace {

using deck::test::kSlide;
using deck::test::kText;
const std::string kRoadStory = std::string("story:") + kText + ":0";
constexpr auto kRoadLocal = deck::EditOrigin::Local;

// The limit the deck is held to once the road is ready, and a family just beyond it.
constexpr uint64_t kAttributeLimit = 64 * 1024;
const std::string kLongFamily(kAttributeLimit + 1, 'F');

deck::TextStylePatch road_family(const std::string& name) {
  deck::TextStylePatch patch;
  patch.fontFamily = name;
  return patch;
}

// What must not move when a change is refused.
struct RoadDeckMark {
  std::string stateVector;
  std::string version;
  std::string state;
  size_t undo = 0;
  size_t redo = 0;
  bool operator==(const RoadDeckMark&) const = default;
};

RoadDeckMark road_mark_of(deck::DeckState& d) {
  return RoadDeckMark{deck::deck_state_vector_bytes(d), d.version_token(), *deck::deck_encode_state(d),
                  d.undo->undo_depth(), d.undo->redo_depth()};
}

// A road: `ready` runs before the deck's limit is lowered (under the limits it was opened with),
// `road` makes the bad change and returns the refusal's text (empty where the road answers
// without a reason), or "accepted".
struct ChangeRoadCase {
  const char* name;
  std::function<void(deck::DeckState&)> ready;
  std::function<std::string(deck::DeckState&)> road;
  bool names_reason = true;
  // Undo and redo drop a refused step from its stack (with the steps that changed nothing above
  // it), so that the steps below stay reachable: that stack is the one thing that moves.
  bool drops_step = false;
};

std::string road_format_edit_json(const std::string& name) {
  return R"({"type":"formatText","storyId":")" + kRoadStory + R"(","start":0,"end":2,"patch":{"fontFamily":")" + name +
         "\"}}";
}

TEST(ChangeRoads, TheSameBadChangeIsRefusedOnEveryRoadAndChangesNothing) {
  ProposalStore store;
  std::string proposal_id;
  const std::vector<ChangeRoadCase> roads = {
      {"direct edit", nullptr,
       [](deck::DeckState& d) -> std::string {
         auto edit = deck::deck_format_text(d, kRoadLocal, kRoadStory, 0, 2, road_family(kLongFamily));
         return edit ? "accepted" : edit.error().message();
       }},
      {"batch", nullptr,
       [](deck::DeckState& d) -> std::string {
         EditRequest request;
         request.expectVersion = d.version_token();
         request.steps.push_back(
             EditStep{FormatTextStep{TextTarget{TextRange{kSlide, kText, kRoadStory, 0, 2}}, road_family(kLongFamily), {}}});
         auto run = batch_apply(d, request);
         if (!run) return run.error().message();
         return run->applied ? "accepted" : json::value_text(run->result, true);
       }},
      {"proposal accept",
       [&](deck::DeckState& d) {
         // Filed while the deck's limits still let the family be.
         auto request = proposal_request_read("[\"bot\",null,[" + road_format_edit_json(kLongFamily) + "]]");
         ASSERT_TRUE(request);
         auto filed = proposal_make(store, d, std::move(*request));
         ASSERT_TRUE(filed) << filed.error().text;
         proposal_id = filed->id;
       },
       [&](deck::DeckState& d) -> std::string {
         auto accepted = proposal_accept(store, d, proposal_id, false);
         return accepted ? "accepted" : accepted.error().edit.message() + accepted.error().text;
       }},
      {"peer update", nullptr,
       [](deck::DeckState& d) -> std::string {
         auto peer = deck::test::open_tiny(2);
         const std::string before = deck::deck_state_vector_bytes(*peer);
         EXPECT_TRUE(deck::deck_format_text(*peer, kRoadLocal, kRoadStory, 0, 2, road_family(kLongFamily)));
         auto update = deck::deck_diff(*peer, before);
         EXPECT_TRUE(update);
         auto adopted = deck::deck_adopt_peer_update(d, *update);
         return adopted ? "accepted" : adopted.error().message();
       }},
      {"undo",
       [](deck::DeckState& d) {
         ASSERT_TRUE(deck::deck_format_text(d, kRoadLocal, kRoadStory, 0, 2, road_family(kLongFamily)));
         deck::deck_add_undo_barrier(d);
         ASSERT_TRUE(deck::deck_format_text(d, kRoadLocal, kRoadStory, 0, 2, road_family("Arial")));
       },
       [](deck::DeckState& d) -> std::string {
         auto undone = deck::deck_undo_step(d, false);
         return undone && *undone ? "accepted" : (undone ? "" : undone.error().message());
       },
       false, true},
      {"redo",
       [](deck::DeckState& d) {
         ASSERT_TRUE(deck::deck_format_text(d, kRoadLocal, kRoadStory, 0, 2, road_family(kLongFamily)));
         auto undone = deck::deck_undo_step(d, false);
         ASSERT_TRUE(undone && *undone);
       },
       [](deck::DeckState& d) -> std::string {
         auto redone = deck::deck_undo_step(d, true);
         return redone && *redone ? "accepted" : (redone ? "" : redone.error().message());
       },
       false, true},
  };
  for (const ChangeRoadCase& road : roads) {
    SCOPED_TRACE(road.name);
    auto d = deck::test::open_tiny();
    if (road.ready) road.ready(*d);
    // The deck is now held to a smaller limit, as a deck opened under it would be.
    d->parse_limits.max_attribute_bytes = kAttributeLimit;
    const RoadDeckMark before = road_mark_of(*d);
    const std::string refusal = road.road(*d);
    EXPECT_NE(refusal, "accepted");
    if (road.names_reason) {
      EXPECT_NE(refusal.find("attributeBytes"), std::string::npos) << refusal.substr(0, 300);
    }
    RoadDeckMark after = road_mark_of(*d);
    if (road.drops_step) {
      // The refused step left its stack; the other stack is as it was.
      if (std::string(road.name) == "undo") {
        EXPECT_EQ(after.undo + 1, before.undo);
        after.undo = before.undo;
      } else {
        EXPECT_EQ(after.redo + 1, before.redo);
        after.redo = before.redo;
      }
    }
    EXPECT_TRUE(after == before);
  }
}

}  // namespace
}  // namespace qp::requests
