// Map keys of a document and the entry table of a map-like type.
//
// A document keeps one copy of every distinct key its map entries use (`KeyTable`); items and
// entry tables hold the key's address, so an entry costs a pointer instead of a string, and keys
// of one document compare and hash by address. An opened deck writes the same few dozen keys
// under every shape, so the table stays small while the entries number in the millions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qp::crdt {

struct Item;

// A key interned in its document's KeyTable; null stands for no key (a list element).
using Key = const std::string*;

class KeyTable {
 public:
  // The document's copy of `text`, added when new. Addresses stay valid for the table's life.
  Key intern(std::string_view text);
  // The document's copy of `text`, or null when no entry of the document ever used it.
  Key find(std::string_view text) const;
  size_t size() const { return keys_.size(); }

 private:
  size_t probe(std::string_view text, size_t hash) const;

  std::deque<std::string> keys_;
  std::vector<Key> slots_;  // open addressing with linear probing; null is an empty slot
};

// The entries of a map-like type: for each key, the item set last (the rightmost of the key's
// chain; its `parent_sub` is the key). Entries are visited in the order their keys were first
// set, the order in which Yjs visits a type's entries. Small tables are scanned; larger ones
// keep a hash index of positions.
class KeyMap {
 public:
  Item* find(Key key) const;
  // Makes `item` the entry of its key (`item->parent_sub`), adding the key when new.
  void set(Item* item);
  void erase(Key key);
  void clear();
  // Prepares for `count` entries in all.
  void reserve(size_t count);
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // Calls f(item) for every entry, in first-set order.
  template <class F>
  void for_each(F&& f) const {
    for (Item* item : entries_)
      if (item) f(item);
  }

 private:
  static constexpr size_t kScanLimit = 8;  // tables up to this many positions have no index

  // The position of the key's entry, or npos.
  size_t position(Key key) const;
  // Drops erased positions when they are many and indexes the rest, with room for `count`.
  void rebuild_index(size_t count);

  std::vector<Item*> entries_;          // first-set order; null once erased
  std::unique_ptr<uint32_t[]> index_;   // positions + 1 (0 is an empty slot); none for small tables
  uint32_t index_size_ = 0;             // a power of two, or 0
  uint32_t live_ = 0;
};

}  // namespace qp::crdt
