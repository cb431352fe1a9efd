// Collaboration updates of a deck (Yjs update format, version 1 encoding): the cached whole
// state, strict decoding (trailing bytes refused), the update a document has beyond a state
// vector, and replaying a whole state into a fresh document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crdt/doc.h"
#include "crdt/struct_store.h"
#include "crdt/update.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"

namespace qp::deck {

// A peer's state vector, refused (InvalidStateVector) before any allocation sized by it: empty,
// a malformed or oversized entry count, a count its bytes cannot hold, a malformed pair or
// bytes after the last pair. A client listed twice keeps its last clock.
DeckResult<crdt::StateVector> read_peer_state_vector(std::string_view bytes);

// Exactly one update: the decoder's description, or "update contains trailing bytes".
Result<crdt::DecodedUpdate, std::string> deck_decode_update(std::string_view bytes);

struct UpdateSince {
  std::string bytes;
  crdt::DecodedUpdate decoded;
};
// Everything `doc` has beyond `state_vector`, encoded and decoded again.
DeckResult<UpdateSince> deck_update_since(const crdt::Doc& doc, const crdt::StateVector& state_vector);

// The InvalidUpdate error of the library's refusal to apply an update.
EditError format_block_parent_error(const crdt::DocError& error);

}  // namespace qp::deck
