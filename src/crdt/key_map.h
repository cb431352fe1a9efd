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
#include <unordered_set>
#include <vector>

namespace qp::crdt {

struct Item;

// A key interned in its document's KeyTable; null stands for no key (a list element).
using Key = const std::string*;

// A key that the program names in its own text (a record's member name). Every document notes
// its copy of such a key when it first interns it, so finding it costs an array read instead of
// hashing the text and probing a table that also holds every id of the document. Define them at
// namespace scope: they register during static initialization, before any document exists.
// Two with the same text share their slot.
class KnownKey {
 public:
  explicit KnownKey(std::string_view text);
  std::string_view text() const { return text_; }
  size_t slot() const { return slot_; }

 private:
  std::string_view text_;
  size_t slot_;
};

class KeyTable {
 public:
  // The document's copy of `text`, added when new. Addresses stay valid for the table's life.
  Key intern(std::string_view text);
  // The document's copy of `text`, or null when no entry of the document ever used it.
  Key find(std::string_view text) const;
  Key find(const KnownKey& key) const {
    return key.slot() < known_.size() ? known_[key.slot()] : find(key.text());
  }
  // Keys in the table (dropped ones not counted).
  size_t size() const { return keys_.size() - free_.size(); }
  // Makes room for `count` more keys, so that a writer that knows how many it will add does not
  // regrow the table as it adds them.
  void reserve(size_t count);
  // Drops every key outside `used`, except the known keys the table noted. The addresses of the
  // keys kept stay valid; a dropped key's storage is reused by a later new key, so nothing may
  // hold a dropped key.
  void keep_only(const std::unordered_set<Key>& used);

 private:
  size_t probe(std::string_view text, size_t hash) const;
  // Notes `key` (its text hashing to `hash`) when it is a known key.
  void note_known(Key key, size_t hash);
  void rehash(size_t count);
  // Moves the keys into a table of `slots` slots (a power of two).
  void rehash_into(size_t slots);

  std::deque<std::string> keys_;
  std::vector<size_t> free_;  // positions in `keys_` of dropped keys, for reuse
  std::vector<Key> slots_;  // open addressing with linear probing; null is an empty slot
  // By known-key slot: the copy of the key, null while no entry used it. Sized to every known
  // key once the first is interned; until then `find` asks the table.
  std::vector<Key> known_;
  // Known keys noted in `known_`: once every one is, a new key is not looked up among them.
  size_t known_noted_ = 0;
};

// The entries of a map-like type: for each key, the item set last (the rightmost of the key's
// chain; its `parent_sub` is the key). Entries are visited in the order their keys were first
// set, the order in which Yjs visits a type's entries. Small tables are scanned; larger ones
// keep a hash index of positions. Everything lives in one heap block (none while empty), so
// that the many types without entries (texts, lists) carry a pointer.
class KeyMap {
 public:
  KeyMap() = default;
  KeyMap(const KeyMap&) = delete;
  KeyMap& operator=(const KeyMap&) = delete;
  ~KeyMap() { clear(); }

  Item* find(Key key) const;
  // Makes `item` the entry of its key (`item->parent_sub`), adding the key when new.
  void set(Item* item);
  // Adds the entry of a key the table does not hold (the caller has just looked for it).
  void add(Item* item);
  // The entry of `item`'s key when the table holds one; else adds `item` as the key's entry,
  // as find and add would, with one probe of the index while the table has room, and gives null.
  Item* add_unless_held(Item* item);
  void erase(Key key);
  void clear();
  // Prepares for `count` entries in all.
  void reserve(size_t count);
  size_t size() const { return table_ ? table_->live : 0; }
  bool empty() const { return size() == 0; }

  // Calls f(item) for every entry, in first-set order.
  template <class F>
  void for_each(F&& f) const {
    if (!table_) return;
    Item* const* entries = table_->entries();
    for (uint32_t i = 0; i < table_->used; ++i)
      if (entries[i]) f(entries[i]);
  }

 private:
  static constexpr size_t kScanLimit = 8;  // tables up to this many positions have no index

  // The block: this header, then `capacity` entry positions (first-set order; null once
  // erased), then for tables past the scan limit `index_size` slots (a power of two) holding
  // positions + 1 (0 is an empty slot), one byte each while the capacity allows, else four.
  struct Table {
    uint32_t used;        // positions taken, erased ones included
    uint32_t capacity;
    uint32_t live;        // entries not erased
    uint32_t index_size;  // 0 when the table is scanned
    Item** entries() { return reinterpret_cast<Item**>(this + 1); }
    Item* const* entries() const { return reinterpret_cast<Item* const*>(this + 1); }
    bool narrow() const { return capacity < 255; }
    void* index() { return entries() + capacity; }
    const void* index() const { return entries() + capacity; }
    size_t slot(size_t s) const {
      return narrow() ? static_cast<const uint8_t*>(index())[s] : static_cast<const uint32_t*>(index())[s];
    }
    void set_slot(size_t s, size_t position_plus_one) {
      if (narrow()) static_cast<uint8_t*>(index())[s] = static_cast<uint8_t>(position_plus_one);
      else static_cast<uint32_t*>(index())[s] = static_cast<uint32_t>(position_plus_one);
    }
  };

  // The position of the key's entry, or npos.
  size_t position(Key key) const;
  // Moves the live entries (erased positions dropped when they are many) into a new block with
  // room for `capacity` positions, indexed when past the scan limit.
  void rebuild(size_t capacity);
  // Adds the position to the index.
  static void index_position(Table* t, size_t position);

  Table* table_ = nullptr;
};

}  // namespace qp::crdt
