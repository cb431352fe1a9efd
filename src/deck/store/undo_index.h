// The undo's index of the document, which the deck's change observer keeps up to date between
// undo steps (deck/undo/undo_step.h takes the steps).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "crdt/transaction.h"
#include "deck/store/change_reach.h"

namespace qp::deck {

// The members a deck needs of every shape record, as a record that reads whole holds them: the
// values a step that took them away gets back.
struct RequiredMembers {
  std::string kind;
  std::string name;
  std::string geometry;
  int64_t sourceId = 0;
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};
// What the proof of a step needs beyond the slides the deck keeps, kept for one deck document
// between steps: the shape records that read whole with their required members. An observer of
// the document notes the records each committed transaction reached, so that bringing the index
// up to date before a step reads again only those; a transaction that
// reached anything else (the meta map, an item of unknown place) makes it read everything again.
// The step itself is proven inside its open transaction against the index as it stood before
// the step, which it does not change: a step taken back leaves the index true.
struct UndoRecordIndex {
  bool stale = true;
  std::unordered_set<std::string> dirty_records;
  std::unordered_map<std::string, RequiredMembers> readable;
};

// The deck's change observer notes every committed change in the undo index once the deck has
// one, with the change's reach (computed once for the index and the read cache; null when the
// index does not want it).
bool undo_index_wants_reach(const UndoRecordIndex& index);
void undo_index_note(UndoRecordIndex& index, const crdt::TransactionSummary& s, const ChangeReach* reach);

}  // namespace qp::deck
