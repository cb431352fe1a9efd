// The deck's caps, in one place: what a deck accepts from callers and peers, and what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::deck {

// --- what edits and stored records may hold --------------------------------------------------

// Deepest shape nesting a reader follows.
inline constexpr size_t kMaxShapeNesting = 128;
// Largest magnitude of an integer member.
inline constexpr double kMaxSafeInteger = 1e15;
// Largest coordinate magnitude and adjust-guide count accepted by the shape edits.
inline constexpr uint64_t kMaxCoordinate = 1000000000000000ULL;
inline constexpr size_t kMaxAdjustGuides = 32;
// Adjust values are fractions that a file holds in whole 100000ths.
inline constexpr double kAdjustUnits = 100000;
// Run sizes and spacing are points that a file holds in whole hundredths; baselines are
// percentages it holds in whole thousandths.
inline constexpr double kPointUnits = 100;
inline constexpr double kBaselineUnits = 1000;
// Rotations are degrees that a file holds in whole 60000ths.
inline constexpr double kRotationUnits = 60000;
// Widest stroke a shape edit sets, in points.
inline constexpr double kMaxStrokePt = 1000.0;

// --- what peers may send -----------------------------------------------------------------------

// Most entries a peer's state vector may list.
inline constexpr uint64_t kMaxStateVectorEntries = 65536;
// Largest update, in bytes, a deck accepts from a peer.
inline constexpr uint64_t kMaxCollaborationBytes = 67108864;

// Most updates, and most bytes in all, a deck holds while they wait for missing changes, and
// most of them held for one client (the client whose changes do not follow on what the deck
// holds of it, else the update's first).
inline constexpr uint64_t kMaxHeldUpdates = 1024;
inline constexpr uint64_t kMaxHeldUpdateBytes = 67108864;
inline constexpr uint64_t kMaxHeldUpdatesPerClient = kMaxHeldUpdates / 4;
inline constexpr uint64_t kMaxHeldUpdateBytesPerClient = kMaxHeldUpdateBytes / 4;

// --- what a deck keeps -------------------------------------------------------------------------

// What the slides an opening keeps may hold at most (an estimate of their snapshots' memory):
// every slide of ordinary decks, while a deck of hundreds of thousands of shapes is checked
// shape by shape and not held whole.
inline constexpr size_t kSlideBytesKeptAtOpening = 32u << 20;

}  // namespace qp::deck
