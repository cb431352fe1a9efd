// Strict reading of updates and state vectors (version 1 format) from a byte cursor.
#pragma once

#include <string_view>

#include "base/result.h"
#include "crdt/decode_error.h"
#include "crdt/lib0_decoder.h"
#include "crdt/struct_store.h"
#include "crdt/update.h"

namespace qp::crdt {

// Reads one update at the cursor; bytes after it are left to the caller.
bool read_update(Lib0Decoder& dec, DecodedUpdate& out);
// Reads the outline of one update at the cursor, checking it exactly as `read_update` does (the
// same refusals at the same offsets) without keeping any struct or content.
bool read_update_outline(Lib0Decoder& dec, UpdateOutline& out);
// The outline of a byte string that must be exactly one update.
Result<UpdateOutline, DecodeError> outline_update(std::string_view bytes);
// The whole byte string must be exactly one update; trailing bytes are refused.
Result<DecodedUpdate, DecodeError> decode_update(std::string_view bytes);
// Reads a byte string that is the update of one struct alone (one client, one struct, no
// deletions: a peer's keystroke mostly) starting where `store`'s clocks of its client end, into
// `out`, without the records around it: true where decode_update reads the same bytes into that
// one struct. False for any other update, for one starting elsewhere (read no further than its
// header), and for bytes decode_update refuses (`out` is then of no use).
bool decode_lone_struct(std::string_view bytes, const StructStore& store, BlockRef& out);
// One entry of a state vector: a client id and a clock, each within the exchangeable range
// (ClientOverflow at the id's first byte, ClockOverflow at the entry's).
bool read_state_vector_entry(Lib0Decoder& dec, uint64_t& client, uint64_t& clock);
// Reads a state vector at the cursor.
bool read_state_vector(Lib0Decoder& dec, StateVector& out);
// The whole byte string must be exactly one state vector.
Result<StateVector, DecodeError> decode_state_vector(std::string_view bytes);

}  // namespace qp::crdt
