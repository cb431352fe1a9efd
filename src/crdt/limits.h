// Caps of the collaborative document's decoders, gathered in one place. Every count read from an
// update is also checked against the bytes that remain before anything is sized by it.
#pragma once

#include <cstdint>

namespace qp::crdt {

// Deepest nesting of arrays and objects inside one `Any` value or one JSON text; deeper input is
// refused rather than read with an unbounded stack.
inline constexpr int kMaxValueDepth = 64;

// Largest clock (and clock plus length) a struct may reach. Yjs peers read clocks as doubles, so
// anything at or beyond 2^53 cannot be exchanged and is refused as malformed.
inline constexpr uint64_t kMaxClock = (uint64_t{1} << 53) - 1;

// Deepest chain of deleted enclosing types that undo re-creates for one item; an item nested
// deeper stays deleted rather than being restored with an unbounded stack.
inline constexpr int kMaxRedoDepth = 128;

// Largest client id an update, delete set or state vector may name, and that a document of ours
// may write with: peers read ids as doubles, and one that is not exact there makes the whole
// state unreadable to them.
inline constexpr uint64_t kMaxClientId = (uint64_t{1} << 53) - 1;
inline constexpr uint64_t kMaxOwnClientId = kMaxClientId;

// Default cap on what a document keeps waiting for missing updates: its pending structs plus
// its pending deletion ranges. An update that would leave more than this pending (and more
// than before) is refused; ordinary out-of-order delivery leaves a few updates' worth.
inline constexpr uint64_t kDefaultMaxPendingStructs = 65536;

}  // namespace qp::crdt
