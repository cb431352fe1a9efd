// peer_road_seeds DIR: writes the seeds of the peer-road fuzz target into DIR, each a few
// updates made by real edits on a peer of its small deck (moves, resizes, fills, text, slide
// moves and deletions, undo), framed as the target reads them; one seed holds a later update
// before an earlier one of the same peer.
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "test_tool.h"
#include "deck/peers/exchange.h"
#include "deck/peers/peer_update.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/front/text_edit.h"
#include "deck/undo/undo_step.h"
#include "deck/door/updates.h"
#include "../cpp/deck/peer_road_deck.h"

namespace tool_peer_road_seeds {

namespace deck = qp::deck;
using Edit = std::function<bool(deck::DeckState&)>;

const char* kSlide0 = "slide:0:256";
const char* kShape0 = "slide:0:256:shape:0";
const char* kStory0 = "story:slide:0:256:shape:0:0";

// The updates of the edits, each everything the peer holds beyond its state before the edit.
std::vector<std::string> updates_of(const std::vector<Edit>& edits) {
  auto peer = deck::peer_road::open_deck(2);
  std::vector<std::string> out;
  for (const Edit& edit : edits) {
    auto sv = deck::read_peer_state_vector(deck::deck_state_vector_bytes(*peer));
    if (!sv || !edit(*peer)) return {};
    auto since = deck::deck_update_since(*peer->doc, *sv);
    if (!since) return {};
    out.push_back(since->bytes);
  }
  return out;
}

QP_TEST_TOOL(peer_road_seeds) {
  if (argc != 2) {
    std::cerr << "usage: peer_road_seeds DIR\n";
    return 2;
  }
  const auto local = deck::EditOrigin::Local;
  const Edit move = [&](deck::DeckState& d) {
    return bool(deck::deck_set_shape_rect(d, local, kSlide0, kShape0, {10, 20, 100, 100}));
  };
  const Edit resize = [&](deck::DeckState& d) {
    return bool(deck::deck_set_shape_rect(d, local, kSlide0, kShape0, {10, 20, 300, 400}));
  };
  const Edit fill = [&](deck::DeckState& d) {
    return bool(deck::deck_set_shape_fill(d, local, kSlide0, kShape0, "336699"));
  };
  const Edit type = [&](deck::DeckState& d) {
    return bool(deck::deck_insert_text(d, local, kStory0, 1, "x\xF0\x9F\x98\x80", {}));
  };
  const Edit cut = [&](deck::DeckState& d) { return bool(deck::deck_delete_text(d, local, kStory0, 0, 1)); };
  const Edit move_slide = [&](deck::DeckState& d) { return bool(deck::deck_move_slide(d, local, kSlide0, 1)); };
  const Edit delete_slide = [&](deck::DeckState& d) { return bool(deck::deck_delete_slide(d, local, "slide:1:257")); };
  const Edit undo = [&](deck::DeckState& d) { return bool(deck::deck_undo_step(d, false)); };
  struct Seed {
    const char* name;
    std::vector<Edit> edits;
    std::vector<size_t> order;  // which updates, in which order
  };
  const Seed seeds[] = {
      {"moves_in_order", {move, resize, fill}, {0, 1, 2}},
      {"text_then_undo", {type, cut, undo}, {0, 1, 2}},
      {"slides", {move_slide, delete_slide, type}, {0, 1, 2}},
      {"later_first", {move_slide, cut, resize, cut}, {1, 3, 0, 2}},
  };
  for (const Seed& seed : seeds) {
    std::vector<std::string> made = updates_of(seed.edits);
    if (made.size() != seed.edits.size()) {
      std::cerr << "an edit of seed " << seed.name << " failed\n";
      return 1;
    }
    std::vector<std::string> picked;
    for (size_t i : seed.order) picked.push_back(made[i]);
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out << deck::peer_road::frame(picked);
    if (!out) {
      std::cerr << "cannot write seed " << seed.name << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace tool_peer_road_seeds
