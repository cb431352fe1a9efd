// Fuzzes the whole road of a peer's update into a collaborative deck: the input is split into a
// few updates (see tests/cpp/deck/peer_road_deck.h), applied in turn to a small deck opened
// collaboratively. After each, the deck must still snapshot and rebuild its package model, and the
// slides it keeps between changes must read as the snapshot does; an update that is refused must
// leave the state vector and the snapshot exactly as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "deck/peers/exchange.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/read_cache.h"
#include "deck/peers/peer_update.h"
#include "deck/store/source_shapes.h"
#include "../tests/cpp/deck/peer_road_deck.h"

namespace fuzz_peer_road {

namespace road = qp::deck::peer_road;

QP_FUZZ_TARGET(peer_road) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto deck = road::open_deck(1);
  for (std::string_view update : road::split(input)) {
    const std::string sv = qp::deck::deck_state_vector_bytes(*deck);
    auto before = qp::deck::deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck));
    if (!before) std::abort();
    auto applied = qp::deck::deck_adopt_peer_update(*deck, update);
    auto after = qp::deck::deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck));
    if (!after || !qp::deck::package_from_meta(*deck->doc, qp::deck::deck_source(*deck))) std::abort();
    // The slides the deck keeps between changes read as the deck does now.
    auto kept = qp::deck::deck_shared_snapshot(*deck);
    if (!kept || kept->slides->size() != after->slides.size()) std::abort();
    for (size_t i = 0; i < after->slides.size(); ++i) {
      if (!(*(*kept->slides)[i] == after->slides[i])) std::abort();
    }
    if (!applied && (qp::deck::deck_state_vector_bytes(*deck) != sv || !(*after == *before))) std::abort();
  }
  return 0;
}

}  // namespace fuzz_peer_road
