// The units index of a long list: its items cut into blocks of consecutive items, each block
// begun by an item flagged `bounds` (the first block by the head of the list), the blocks kept
// in list order in a balanced tree that sums their counted units. The units before an item are
// found by walking left from it to the item that begins its block and adding the units of the
// blocks before that one; the item holding a unit, by descending the tree to its block and
// walking right from the block's first item. Both cost the length of a block plus the tree's
// depth, whatever the list's length.
//
// Only changes of counted units need telling: an item linked in joins the block of the items
// on its left, a split item's right part its left part's block, and a walk that passes more
// items than a block should hold cuts the block, so blocks stay short without counting items.
// An item that begins a block and merges into its left neighbour hands its block over.
// Anything else that changes the list (a collected type, a rolled-back transaction) drops the
// index; a later long walk builds it again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qp::crdt {

struct Branch;
struct Item;

class ListIndex {
 public:
  // An index over the list as it stands (every item as linked now, its units counted).
  static std::unique_ptr<ListIndex> build(const Branch* list);
  // Clears the flags of the items that begin blocks: the index is given up. The items must still
  // be alive (the list's items are dropped after).
  void drop();

  // A block of the index, and the counted units before it.
  struct Place {
    uint32_t block = 0;
    uint64_t before = 0;  // counted units of the list before `item`
  };
  // The counted units left of `item` (a linked item of the list) and its block; a long walk cuts
  // the block on the way.
  Place locate(const Item* item);
  // The same, changing nothing.
  Place place(const Item* item) const { return walk(item).place; }
  // Changes the counted units of a block (an item of it added or removed).
  void add(uint32_t block, int64_t units);
  // The block holding unit `index` (below the list's length): its first item (null for the
  // first block: the list's head) and the counted units before it.
  struct Start {
    const Item* first = nullptr;
    uint64_t before = 0;
  };
  Start find(uint64_t index) const;

  // Keeps the index right when `right` is merged into `left`, its left neighbour, which holds
  // `left_units` counted units (before the merge).
  void merge(const Item* left, const Item* right, uint64_t left_units);

  // Live formatting marks of the list, for readers that need none to lie before a place.
  uint64_t live_marks = 0;

 private:
  struct Node {
    const Item* first = nullptr;
    uint64_t units = 0;  // counted units of the block
    uint64_t sum = 0;    // of the subtree
    uint32_t parent = 0, left = 0, right = 0;
    uint32_t priority = 0;
  };
  // Item that begins a block -> its node: open addressing, linear probing, a power of two of
  // slots at most half full.
  struct Slot {
    const Item* item = nullptr;
    uint32_t node = 0;
  };

  // The walk from an item to the start of its block: the place, and the items passed.
  struct Walked {
    Place place;
    uint64_t partial = 0;  // counted units of the block left of the item
    uint32_t steps = 0;
  };
  Walked walk(const Item* item) const;
  uint32_t new_node(const Item* first, uint64_t units);
  void insert_after(uint32_t at, uint32_t node);
  void remove(uint32_t node);
  void rotate_up(uint32_t x);
  void pull(uint32_t x);
  uint64_t sum(uint32_t x) const { return x ? nodes_[x].sum : 0; }
  uint64_t prefix_before(uint32_t x) const;
  // Cuts the block at `item` (not beginning one), which has `before_units` counted units of its
  // block left of it: `item` begins a new block right after `block`. Returns the new block.
  uint32_t cut(uint32_t block, const Item* item, uint64_t before_units);

  size_t slot_of(const Item* item) const;
  void table_put(const Item* item, uint32_t node);
  void table_erase(const Item* item);
  uint32_t table_get(const Item* item) const;
  void table_grow();

  std::vector<Node> nodes_{1};  // nodes_[0]: none
  std::vector<uint32_t> free_;
  uint32_t root_ = 0;
  uint32_t head_ = 0;  // the first block
  uint32_t seed_ = 0x9E3779B9u;
  std::vector<Slot> table_;
  size_t entries_ = 0;
};

}  // namespace qp::crdt
