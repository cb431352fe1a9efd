// What a transaction reached, as the records of the deck's root maps it touched: every struct it
// added and every item it deleted, followed up to the entry of its root. Reading a slide touches
// only its slide record, the shape records its shape order and groups name and their stories, so
// a slide read before the transaction reads the same after it unless the transaction reached
// one of those records; changes anywhere else (the slide order, the meta map, the comments, other
// roots) are reported as such.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "crdt/transaction.h"

namespace qp::deck {

struct ChangeReach {
  bool everything = false;  // reached meta, an unknown root, or an item whose parent is unknown
  bool order = false;       // the slide order
  bool comments = false;    // the comments map
  std::unordered_set<std::string> slides;
  std::unordered_set<std::string> shapes;
  std::unordered_set<std::string> stories;

  bool empty() const {
    return !everything && !order && !comments && slides.empty() && shapes.empty() && stories.empty();
  }
};

// The reach of the transaction so far. Collected structs are passed over: they hold content that
// is deleted everywhere, which no read shows.
ChangeReach deck_change_reach(crdt::Transaction& txn, const crdt::DeleteSet& deletions);

// The root type an item lies under, the item that is that root's entry (the item itself, or the
// one holding the type it lies in, and so on up), and how many types lie between the two; no root
// when a parent is missing or the nesting is deeper than 4096.
struct RootEntry {
  const crdt::Branch* root = nullptr;
  const crdt::Item* item = nullptr;
  int depth = 0;
};
RootEntry root_entry_of(const crdt::Item* item);

// Calls `fn(item, added)` for every struct the transaction added so far (`added` true) and every
// struct holding clocks of `deletions` (false), collected structs passed over; stops when `fn`
// returns false. An item added and deleted in the transaction comes twice.
void for_each_changed_item(crdt::Transaction& txn, const crdt::DeleteSet& deletions,
                           const std::function<bool(const crdt::Item*, bool)>& fn);

}  // namespace qp::deck
