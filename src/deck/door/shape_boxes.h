// Shape records a transaction changed only in the members of their box (position, size,
// rotation, flips, visibility), and kept slide reads brought up to date from them.
//
// A shape read takes each of these members from the shape's record alone, by a fixed rule (x, y,
// width and height through the integer reader, which refuses a value that is absent, not a number
// or not whole; rotationDeg, flipH, flipV and hidden leniently, with a default), and nothing else
// of the read depends on them except the transform a shape without a size of its own takes from
// its layout's placeholder, which depends on the size. A slide whose own record a transaction
// left alone lists the same top-level shapes as long as no shape record it names appeared or
// went. So a kept read of such a slide, where every reached record it read is a shape changed
// only in box members, reads again as the kept read with those members read anew: the records'
// other members, their trees and the slide's header are not read again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/branch.h"
#include "crdt/transaction.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_state.h"
#include "deck/store/read_cache.h"

namespace qp::deck {

// What a transaction changed in the records of "pptx:shapes", per record: the box members it set
// or deleted, one bit each, or `kOther` when it changed the record in any other way (the entry
// itself appeared, went or was replaced; another member changed; something nested in a member
// changed). Keys view the document's interned keys: valid while the document keeps them.
struct ShapeBoxChanges {
  static constexpr uint16_t kOther = 0x8000;
  // Sorted by record id, each id once.
  std::vector<std::pair<std::string_view, uint16_t>> records;
  // A changed item whose record could not be told (no parent, no key): nothing is decided here.
  bool unknown = false;
};
ShapeBoxChanges shape_box_changes(crdt::Transaction& txn, const crdt::Branch& shapes);

// The kept read `kept` of a listed slide (the one the deck keeps under its id) after the
// transaction reached `reach` and `changes`: none where the transaction reached its slide record,
// a story it read, or a shape record it read otherwise than in box members, or where a changed
// member does not read (a whole read then decides, and fails as it fails).
std::optional<DeckReadCache::Slide> deck_reread_slide_boxes(const DeckState& deck, const DeckReadCache::Slide& kept,
                                                            const ChangeReach& reach, const ShapeBoxChanges& changes);

}  // namespace qp::deck
