#include "crdt/key_map.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <functional>
#include <unordered_map>

#include "crdt/item.h"

namespace qp::crdt {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

size_t key_text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Keys are addresses: mix the bits so that neighbouring allocations spread over the slots.
size_t key_hash(Key key) {
  uint64_t x = reinterpret_cast<uintptr_t>(key);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<size_t>(x);
}

// A power of two with room for `count` at a load of at most three quarters.
size_t slots_for(size_t count) {
  size_t n = 16;
  while (n * 3 < count * 4 + 4) n *= 2;
  return n;
}

}  // namespace

size_t KeyTable::probe(std::string_view text, size_t hash) const {
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] && *slots_[i] != text) i = (i + 1) & mask;
  return i;
}

Key KeyTable::find(std::string_view text) const {
  if (slots_.empty()) return nullptr;
  return slots_[probe(text, key_text_hash(text))];
}

void KeyTable::rehash(size_t count) { rehash_into(slots_for(count) * 2); }

void KeyTable::rehash_into(size_t slots) {
  std::vector<Key> old = std::move(slots_);
  slots_.assign(slots, nullptr);
  for (Key k : old)
    if (k) slots_[probe(*k, key_text_hash(*k))] = k;
}

void KeyTable::reserve(size_t count) {
  // The fewest slots that hold the keys within the load `intern` keeps: no more than its
  // regrowing would have reached for them.
  const size_t wanted = size() + count;
  if (wanted * 4 <= slots_.size() * 3) return;
  size_t slots = 16;
  while (slots * 3 < wanted * 4) slots *= 2;
  rehash_into(slots);
}

Key KeyTable::intern(std::string_view text) {
  if ((size() + 1) * 4 > slots_.size() * 3) rehash(size() + 1);
  const size_t hash = key_text_hash(text);
  size_t i = probe(text, hash);
  if (!slots_[i]) {
    if (free_.empty()) {
      slots_[i] = &keys_.emplace_back(text);
    } else {
      std::string& reused = keys_[free_.back()];
      free_.pop_back();
      reused.assign(text);
      slots_[i] = &reused;
    }
    note_known(slots_[i], hash);
  }
  return slots_[i];
}

void KeyTable::keep_only(const std::unordered_set<Key>& used) {
  std::unordered_set<Key> kept(known_.begin(), known_.end());
  std::vector<bool> dropped(keys_.size(), false);
  for (size_t f : free_) dropped[f] = true;
  for (size_t i = 0; i < keys_.size(); ++i) {
    Key k = &keys_[i];
    if (dropped[i] || used.count(k) || kept.count(k)) continue;
    keys_[i].clear();
    keys_[i].shrink_to_fit();
    free_.push_back(i);
  }
  // Only the keys still in the table are indexed.
  dropped.assign(keys_.size(), false);
  for (size_t f : free_) dropped[f] = true;
  slots_.assign(slots_for(size() + 1) * 2, nullptr);
  for (size_t i = 0; i < keys_.size(); ++i)
    if (!dropped[i]) slots_[probe(keys_[i], key_text_hash(keys_[i]))] = &keys_[i];
}

namespace {

// The known keys' texts by slot. Filled during static initialization only, read after.
struct KnownKeys {
  std::vector<std::string_view> texts;
  std::unordered_map<std::string_view, size_t> slots;
  // A bit for each text's hash (4096 bits, a few set): most keys a document interns are ids,
  // never known keys, and their hash (computed for the table anyway) turns nearly all of them
  // away without a second hashing. A set bit only sends the key on to `slots`.
  uint64_t hash_bits[64] = {};
  static size_t bit(size_t hash) { return hash & 4095; }
  void note_hash(size_t hash) { hash_bits[bit(hash) >> 6] |= uint64_t{1} << (bit(hash) & 63); }
  bool may_hold(size_t hash) const { return (hash_bits[bit(hash) >> 6] >> (bit(hash) & 63)) & 1; }
};

KnownKeys& known_keys() {
  static KnownKeys keys;
  return keys;
}

}  // namespace

KnownKey::KnownKey(std::string_view text) : text_(text) {
  KnownKeys& keys = known_keys();
  auto [it, added] = keys.slots.emplace(text, keys.texts.size());
  if (added) {
    keys.texts.push_back(text);
    keys.note_hash(key_text_hash(text));
  }
  slot_ = it->second;
}

void KeyTable::note_known(Key key, size_t hash) {
  const KnownKeys& keys = known_keys();
  // A table that uses every known key (an opened deck's) meets only other keys from then on.
  if (known_noted_ == keys.texts.size() && known_.size() == keys.texts.size()) return;
  if (!keys.may_hold(hash)) return;
  auto it = keys.slots.find(*key);
  if (it == keys.slots.end()) return;
  if (known_.size() < keys.texts.size()) {
    // First known key of this table: look up the ones interned before it (none is, in practice:
    // every key goes through here), so that a null slot always means "never used".
    known_.assign(keys.texts.size(), nullptr);
    for (size_t slot = 0; slot < keys.texts.size(); ++slot) {
      size_t i = probe(keys.texts[slot], key_text_hash(keys.texts[slot]));
      known_[slot] = slots_[i];
    }
    known_noted_ = static_cast<size_t>(std::count_if(known_.begin(), known_.end(), [](Key k) { return k != nullptr; }));
  }
  if (!known_[it->second]) ++known_noted_;
  known_[it->second] = key;
}

namespace {

// The position of the key's entry through an index of `Slot`s, or npos.
template <class Slot>
size_t probe(const Item* const* entries, const Slot* index, size_t index_size, Key key) {
  size_t mask = index_size - 1;
  for (size_t s = key_hash(key) & mask; index[s]; s = (s + 1) & mask) {
    const Item* e = entries[index[s] - 1];
    if (e && e->parent_sub == key) return index[s] - 1;  // erased positions are passed over
  }
  return npos;
}

}  // namespace

size_t KeyMap::position(Key key) const {
  const Table* t = table_;
  if (!t) return npos;
  const Item* const* entries = t->entries();
  if (t->index_size == 0) {
    for (size_t i = 0; i < t->used; ++i)
      if (entries[i] && entries[i]->parent_sub == key) return i;
    return npos;
  }
  if (t->narrow()) return probe(entries, static_cast<const uint8_t*>(t->index()), t->index_size, key);
  return probe(entries, static_cast<const uint32_t*>(t->index()), t->index_size, key);
}

Item* KeyMap::find(Key key) const {
  size_t i = position(key);
  return i == npos ? nullptr : table_->entries()[i];
}

void KeyMap::index_position(Table* t, size_t position) {
  size_t mask = t->index_size - 1;
  size_t s = key_hash(t->entries()[position]->parent_sub) & mask;
  while (t->slot(s)) s = (s + 1) & mask;
  t->set_slot(s, position + 1);
}

void KeyMap::rebuild(size_t capacity) {
  Table* old = table_;
  size_t live = old ? old->live : 0;
  capacity = std::max(capacity, live);
  table_ = nullptr;
  if (capacity > 0) {
    size_t index_size = capacity > kScanLimit ? slots_for(capacity) : 0;
    size_t slot_bytes = capacity < 255 ? 1 : 4;
    size_t index_bytes = index_size * slot_bytes;
    void* block = ::operator new(sizeof(Table) + capacity * sizeof(Item*) + index_bytes);
    Table* t = new (block) Table{0, static_cast<uint32_t>(capacity), static_cast<uint32_t>(live),
                                 static_cast<uint32_t>(index_size)};
    std::memset(t->index(), 0, index_bytes);  // every slot empty
    // Erased positions are dropped; the others keep their order.
    if (old) {
      const Item* const* from = old->entries();
      for (size_t i = 0; i < old->used; ++i)
        if (from[i]) t->entries()[t->used++] = const_cast<Item*>(from[i]);
    }
    if (index_size)
      for (size_t i = 0; i < t->used; ++i) index_position(t, i);
    table_ = t;
  }
  ::operator delete(old);
}

void KeyMap::set(Item* item) {
  size_t i = position(item->parent_sub);
  if (i != npos) {
    table_->entries()[i] = item;
    return;
  }
  add(item);
}

void KeyMap::add(Item* item) {
  if (!table_ || table_->used == table_->capacity) {
    // Grows by half rather than doubling: most tables stop growing at a few dozen entries.
    size_t used = table_ ? table_->used : 0;
    rebuild(used + used / 2 + 1);
  }
  Table* t = table_;
  size_t position = t->used++;
  t->entries()[position] = item;
  ++t->live;
  if (t->index_size) index_position(t, position);
}

Item* KeyMap::add_unless_held(Item* item) {
  Table* t = table_;
  if (!t || t->used == t->capacity) {
    if (Item* current = find(item->parent_sub)) return current;
    add(item);
    return nullptr;
  }
  const Key key = item->parent_sub;
  Item** entries = t->entries();
  if (t->index_size == 0) {
    for (size_t i = 0; i < t->used; ++i)
      if (entries[i] && entries[i]->parent_sub == key) return entries[i];
    entries[t->used++] = item;
    ++t->live;
    return nullptr;
  }
  // The probe passes the slots that `index_position` would pass, and stops at the empty one
  // where it would put the new position.
  const size_t mask = t->index_size - 1;
  size_t s = key_hash(key) & mask;
  for (size_t held; (held = t->slot(s)) != 0; s = (s + 1) & mask) {
    Item* e = entries[held - 1];
    if (e && e->parent_sub == key) return e;  // erased positions are passed over
  }
  const size_t position = t->used++;
  entries[position] = item;
  ++t->live;
  t->set_slot(s, position + 1);
  return nullptr;
}

void KeyMap::erase(Key key) {
  size_t i = position(key);
  if (i == npos) return;
  table_->entries()[i] = nullptr;
  --table_->live;
  if (table_->used > table_->live * 2 + kScanLimit) rebuild(table_->capacity);
}

void KeyMap::clear() {
  ::operator delete(table_);
  table_ = nullptr;
}

void KeyMap::reserve(size_t count) {
  if (count <= (table_ ? table_->capacity : 0)) return;
  rebuild(count);
}

}  // namespace qp::crdt
