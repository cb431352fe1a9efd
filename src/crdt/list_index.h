// The units index of a long list: its items cut into blocks of consecutive items, each block
// begun by an item flagged `bounds` (the first block by the head of the list), the blocks kept
// in list order in a balanced tree that sums their counted units. The units before an item are
// found by walking left from it to the item that begins its block and adding the units of the
// blocks before that one; the item holding a unit, by descending the tree to its block and
// walking right from the block's first item. Both cost the length of a block plus the tree's
// depth, whatever the list's length.
//
// Each block also sums up the live formatting marks it holds (what they leave set, cleared and
// in which order), and each subtree the blocks under it, so that the attributes in effect at a
// block's start come from the tree's depth of summaries, in the very key order a walk applying
// every mark from the head gives. Summaries are rebuilt when next needed, from the items; a block
// whose marks changed is read again first, and only where its summary came out different are the
// summaries above it composed again (a keystroke's marks inside a formatted run mostly leave what
// its block does to the attributes as it was).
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
#include <string>
#include <vector>

#include "crdt/small_vector.h"
#include "crdt/text_attributes.h"

namespace qp::crdt {

struct Branch;
struct Item;

// What a stretch of a list's formatting marks does to the attributes in effect before it, kept
// in the order of an attribute map's insertion: per key the value it leaves (null: cleared), and
// whether the stretch cleared the key on the way (then the key leaves its earlier place and
// comes back, if set, where the stretch set it again).
class AttrRun {
 public:
  struct Entry {
    std::string key;
    AttrValue value;  // null: cleared
    bool cleared = false;
  };
  // A mark of `key` with `value` (null or a null value: clearing it) after the stretch.
  void mark(const std::string& key, const AttrValue& value);
  // The stretch `next` after this one.
  void then(const AttrRun& next);
  // The attributes after the stretch, from `attrs` before it: attributes held as keys and values
  // of stretches, which must outlive them, in an attribute map's order.
  struct Held {
    const std::string* key = nullptr;
    const AttrValue* value = nullptr;
  };
  void apply(std::vector<Held>& attrs) const;
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  // Whether the two stretches do the same to any attributes: the same keys in the same order,
  // each cleared on the way or not alike, and leaving values alike (primitives by value, objects
  // and arrays by identity, as marks compare them).
  bool same_as(const AttrRun& other) const;
  // Of `keys`, those (as bits by their place, the first 64) the stretch clears on the way: their
  // place and value after it owe nothing to the attributes before it.
  uint64_t clears(const std::vector<std::string>& keys) const;

 private:
  void step(const std::string& key, const AttrValue& value, bool cleared);
  // Most stretches hold one key (a story's bold runs): in place, a summary is read where its node's
  // summaries lie, without a line of the heap.
  SmallVector<Entry, 1> entries_;
};

class ListIndex {
 public:
  // Items a block is given when the index is built or a block is cut.
  static constexpr uint32_t kBlockItems = 8;
  // A walk to the start of a block passing more items than this cuts the block.
  static constexpr uint32_t kMaxWalk = 2 * kBlockItems;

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
  // Remembers that `item` lies in `block` with `before` counted units of the list left of it, so
  // that placing the item right of it (an edit's own items, linked in where a lookup found its
  // spot) takes no walk. Forgotten on any change of the index.
  void note(const Item* item, uint32_t block, uint64_t before) { noted_ = {item, {block, before}}; }
  // The block holding unit `index` (below the list's length): its first item (null for the
  // first block: the list's head) and the counted units before it.
  struct Start {
    const Item* first = nullptr;
    uint64_t before = 0;
    uint32_t block = 0;
  };
  Start find(uint64_t index) const;
  // The attributes in effect at the start of `block` (every live mark before it applied).
  AttrMap attrs_before(uint32_t block);
  // A formatting mark of `key` was linked into the list.
  void mark_linked(const std::string& key);
  // Every key a formatting mark linked into the list has held (see keys_).
  const std::vector<std::string>& mark_keys() const { return keys_; }
  // The live marks of `block` changed (one linked in or deleted): the block is read again when
  // the summaries are next needed.
  void marks_changed(uint32_t block);

  // Keeps the index right when `right` is merged into `left`, its left neighbour, which holds
  // `left_units` counted units (before the merge).
  void merge(const Item* left, const Item* right, uint64_t left_units);

  // Live formatting marks of the list: with none, no attributes are in effect anywhere.
  uint64_t live_marks = 0;

 private:
  // A block's node: what a descent, a climb or a walk to its start reads, in one cache line of
  // its own, so that a seek reads a line a level; its summaries of marks lie apart (Marks).
  struct alignas(64) Node {
    const Item* first = nullptr;
    uint64_t units = 0;  // counted units of the block
    uint64_t sum = 0;    // of the subtree
    // Of the left subtree: a descent or a climb reads the nodes on its path and not their
    // children.
    uint64_t left_sum = 0;
    uint32_t parent = 0, left = 0, right = 0;
    uint32_t priority = 0;
    bool own_stale = true;  // the block's summary must be read again from its items
    bool all_stale = true;  // the subtree's summary must be composed again
    // The block's marks changed since its summary was read, which the summaries above it still
    // hold: it is read again before they are next used, and they are composed again only if it
    // came out different.
    bool own_check = false;
  };
  // The summaries of a block's node, beside the nodes at the same place.
  struct Marks {
    AttrRun own;  // the block's live marks
    AttrRun all;  // the subtree's, in list order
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
  // The noted item and its place (a null item when none is noted).
  struct Noted {
    const Item* item = nullptr;
    Place place;
  };
  uint32_t new_node(const Item* first, uint64_t units);
  // Links the nodes [lo, hi), in list order, as a balanced subtree under `parent`; returns its
  // root (0 for none).
  uint32_t link_balanced(uint32_t lo, uint32_t hi, uint32_t parent);
  void insert_after(uint32_t at, uint32_t node);
  void remove(uint32_t node);
  void rotate_up(uint32_t x);
  void pull(uint32_t x);
  // Adds `units` to the sums of the subtrees holding `x` above it, and to the left sums of
  // those whose left subtree holds it.
  void grow_above(uint32_t x, int64_t units);
  uint64_t sum(uint32_t x) const { return x ? nodes_[x].sum : 0; }
  uint64_t prefix_before(uint32_t x) const;
  // The block's marks changed: its summary and those of the subtrees holding it are stale.
  void touch(uint32_t x);
  // A subtree's shape changed: the summaries of its root and of the subtrees above it are stale.
  void reshaped(uint32_t x);
  const AttrRun& own_run(uint32_t x);
  // The block's live marks, read from its items into `out`.
  void read_own(uint32_t x, AttrRun& out) const;
  // Reads again the blocks whose marks changed, marking stale the summaries above those whose
  // marks now do something else.
  void settle();
  const AttrRun& all_run(uint32_t x);
  // The block right before `x` in the list (0 for the first).
  uint32_t block_before(uint32_t x) const;
  // Blocks right before a block that attrs_before reads one by one at the most.
  static constexpr size_t kNearBlocks = 4;
  // Cuts the block at `item` (not beginning one), which has `before_units` counted units of its
  // block left of it: `item` begins a new block right after `block`. Returns the new block.
  uint32_t cut(uint32_t block, const Item* item, uint64_t before_units);

  size_t slot_of(const Item* item) const;
  void table_put(const Item* item, uint32_t node);
  void table_erase(const Item* item);
  uint32_t table_get(const Item* item) const;
  void table_grow();

  const Branch* list_ = nullptr;
  std::vector<Node> nodes_{1};  // nodes_[0]: none
  std::vector<Marks> marks_{1};  // the summaries of nodes_[k] at k
  std::vector<uint32_t> free_;
  uint32_t root_ = 0;
  uint32_t head_ = 0;  // the first block
  uint32_t seed_ = 0x9E3779B9u;
  std::vector<Slot> table_;
  size_t entries_ = 0;
  Noted noted_;
  std::vector<uint32_t> checks_;  // blocks flagged `own_check`
  AttrRun scratch_;               // a block read again, kept for its storage
  std::vector<std::pair<uint32_t, bool>> before_;  // attrs_before's stretches, kept for their storage
  std::vector<AttrRun::Held> held_;                // attrs_before's attributes, kept for their storage
  // Every key a formatting mark linked into the list since the index was built has held (a mark
  // removed since leaves its key): what the stretches before a block may set.
  std::vector<std::string> keys_;
  std::vector<uint32_t> near_;  // attrs_before's nearest blocks, kept for their storage
};

}  // namespace qp::crdt
