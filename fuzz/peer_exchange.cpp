// Fuzzes what a peer hands a deck besides updates: the first byte picks the reader, the rest is
// its input. 0: a peer's state vector, tested by hand before it is decoded; whatever passes must
// hold at most the entry cap, and ids and clocks a JavaScript peer holds exactly. 1: a
// pending-source member of the deck meta, read against an empty document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.h"
#include "crdt/doc.h"
#include "crdt/limits.h"
#include "deck/door/updates.h"
#include "deck/store/map_access.h"
#include "deck/peers/peer_update.h"

namespace fuzz_peer_exchange {

QP_FUZZ_TARGET(peer_exchange) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto sv = qp::deck::read_peer_state_vector(input);
    if (sv && sv->size() > qp::deck::kMaxStateVectorEntries) std::abort();
    if (sv) {
      for (const auto& [client, clock] : *sv)
        if (client > qp::crdt::kMaxClientId || clock > qp::crdt::kMaxClock) std::abort();
    }
  } else {
    static auto doc = std::move(qp::crdt::Doc::create(1).value());
    (void)qp::deck::deck_pending_source_refuses(*doc, input);
  }
  return 0;
}

}  // namespace fuzz_peer_exchange
