/*
 * Gathers the shape ids that committed changes reach, until a change reaching everything turns the
 * index stale and noting stops.
 */
#include "deck/store/undo_index.h"

namespace qp::deck {

bool undo_index_wants_reach(const UndoRecordIndex& index) { return !index.stale; }

void undo_index_note(UndoRecordIndex& index, const crdt::TransactionSummary&, const ChangeReach* reach) {
  if (index.stale || !reach) return;
  if (reach->everything) {
    index.stale = true;
    // A stale index is read again in full, which covers these ids too.
    index.dirty_records.clear();
    return;
  }
  index.dirty_records.insert(reach->shapes.begin(), reach->shapes.end());
}

}  // namespace qp::deck
