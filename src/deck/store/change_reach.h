// What a transaction reached, as the records of the deck's root maps it touched: every struct it
// added and every item it deleted, followed up to the entry of its root. Reading a slide touches
// only its slide record, the shape records its shape order and groups name and their stories, so
// a slide read before the transaction reads the same after it unless the transaction reached
// one of those records; changes anywhere else (the slide order, the meta map, the comments, other
// roots) are reported as such.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "crdt/transaction.h"
#include "deck/record_ids.h"

namespace qp::deck {

struct ChangeReach {
  // Reached meta, an unknown root, or an item whose parent is unknown; the sets below hold the
  // records reached all the same.
  bool everything = false;
  bool order = false;       // the slide order
  bool comments = false;    // the comments map
  RecordIds slides;
  RecordIds shapes;
  RecordIds stories;

  bool empty() const {
    return !everything && !order && !comments && slides.empty() && shapes.empty() && stories.empty();
  }
};

// The reach of the transaction so far. Collected structs are passed over: they hold content that
// is deleted everywhere, which no read shows.
ChangeReach deck_change_reach(crdt::Transaction& txn, const crdt::DeleteSet& deletions);

// How many more live entries the records root `records` holds after the transaction than before
// it, told from the entries of `reached` alone (the records the transaction reached there): an
// entry's value before is the last of its key's chain the transaction did not add. None where
// such a value is removed now, since the items do not tell whether it was live before.
std::optional<int64_t> deck_records_added(const crdt::Transaction& txn, const crdt::Branch& records,
                                          const RecordIds& reached);

// The root type an item lies under, the item that is that root's entry (the item itself, or the
// one holding the type it lies in, and so on up), and how many types lie between the two; no root
// when a parent is missing or the nesting is deeper than 4096.
struct RootEntry {
  const crdt::Branch* root = nullptr;
  const crdt::Item* item = nullptr;
  int depth = 0;
};
RootEntry root_entry_of(const crdt::Item* item);

// A visitor of changed items: a reference to the caller's callable, called without the cost of
// a std::function (it is called once per changed struct).
class ChangedItemVisitor {
 public:
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ChangedItemVisitor>)
  ChangedItemVisitor(F&& fn)  // NOLINT: made implicitly from the caller's lambda
      : fn_(static_cast<void*>(std::addressof(fn))), call_([](void* f, const crdt::Item* item, bool added) {
          return (*static_cast<std::remove_reference_t<F>*>(f))(item, added);
        }) {}
  bool operator()(const crdt::Item* item, bool added) const { return call_(fn_, item, added); }

 private:
  void* fn_;
  bool (*call_)(void*, const crdt::Item*, bool);
};

// Calls `fn(item, added)` for every struct the transaction added so far (`added` true) and every
// struct holding clocks of `deletions` (false), collected structs passed over; stops when `fn`
// returns false. An item added and deleted in the transaction comes twice.
void for_each_changed_item(crdt::Transaction& txn, const crdt::DeleteSet& deletions, ChangedItemVisitor fn);

// How far an open transaction has got, in four sums: the document's clocks (every client's end
// clock), the structs the transaction queued for merging (a split queues the piece it split
// off), its delete set's ranges and their lengths. Within one transaction every change it makes
// raises one of them (adding content raises the clocks, a split the splits, a deletion the
// ranges or their lengths) and only taking changes back lowers them, so the reach computed at
// one stamp holds while the stamp stays the same. Read from the store's running total and the
// transaction's own records: its cost follows the clients the transaction deleted in, not the
// document's clients.
struct ChangeStamp {
  uint64_t clocks = 0;
  uint64_t splits = 0;
  uint64_t ranges = 0;
  uint64_t deleted = 0;
  bool operator==(const ChangeStamp&) const = default;
};
ChangeStamp change_stamp(crdt::Transaction& txn);

}  // namespace qp::deck
