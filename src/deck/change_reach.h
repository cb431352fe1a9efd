// What a change made in an open transaction reached, and the proof that follows from it. A deck
// that made a deck before the change still makes one after it when every record the change
// reached still passes the checks that reading the deck makes of it. Today the one record kind
// proved alone is a story (text with well-formed paragraph marks, which is all that reading a
// story checks); a change that reaches anything else is left to the whole-deck proof.
#pragma once

#include <string>
#include <vector>

#include "crdt/doc.h"
#include "crdt/transaction.h"

namespace qp::deck {

struct ChangeReach {
  std::vector<std::string> stories;  // keys of "pptx:stories" whose entries changed, at any depth
  bool beyond_stories = false;       // anything else changed, or an item without a live parent
};

// Walks the structs the transaction added and the items it deleted up to their root entries.
ChangeReach deck_change_reach(crdt::Transaction& txn);
// True when the reached records alone prove the deck: no other record reached, and every reached
// story is still text with well-formed marks. False: only the whole-deck proof can tell.
bool deck_change_proven(const crdt::Doc& doc, const ChangeReach& reach);

}  // namespace qp::deck
