// StructList: the structs of one client in clock order, with no gaps between them.
//
// A client's structs are mostly appended, but a split (an edit inside an item, a deletion of part
// of one) puts a new struct right after the one it cuts, and a merge at the end of a transaction
// takes one out. The pointers are held in chunks of a few dozen, found by clock with a binary
// search over the chunks' first clocks (kept in an array of their own) and one over the chunk's
// clocks (each struct's, from the chunk's first, beside its pointers), so that the search reads a
// few cache lines and one struct, the one found, and a split or a merge moves the pointers of one
// chunk only, whatever the number of structs the client has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "crdt/item.h"

namespace qp::crdt {

class StructList {
  // The structs of a chunk, and each one's clock less the chunk's first clock (kept with them).
  // Two bytes a struct: a chunk spanning 65,536 clocks or more (long runs of text among its
  // structs) is `wide`, and its structs are searched by their own clocks instead. Both lists live
  // in one heap block, the pointers and then the clocks, so that a chunk costs one allocation and
  // a few words beside its structs' ten bytes each.
  class Chunk {
   public:
    Chunk() = default;
    Chunk(const Chunk& other) : wide(other.wide) {
      reserve(other.size_);
      copy_into(other, 0, other.size_);
    }
    Chunk(Chunk&& other) noexcept
        : wide(other.wide), block_(other.block_), size_(other.size_), capacity_(other.capacity_) {
      other.block_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    Chunk& operator=(const Chunk& other) {
      if (this != &other) *this = Chunk(other);
      return *this;
    }
    Chunk& operator=(Chunk&& other) noexcept {
      if (this != &other) {
        ::operator delete(block_);
        wide = other.wide;
        block_ = other.block_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.block_ = nullptr;
        other.size_ = other.capacity_ = 0;
      }
      return *this;
    }
    ~Chunk() { ::operator delete(block_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    Item* item(size_t i) const { return block_[i]; }
    Item* const* items() const { return block_; }
    uint16_t* clocks() { return reinterpret_cast<uint16_t*>(block_ + capacity_); }
    const uint16_t* clocks() const { return reinterpret_cast<const uint16_t*>(block_ + capacity_); }

    // Room for `capacity` structs (at least those held).
    void reserve(size_t capacity);
    // Appends a struct that fits the room.
    void push_within(Item* item, uint16_t clock) {
      block_[size_] = item;
      clocks()[size_] = clock;
      ++size_;
    }
    // Appends a struct, doubling the room when it is full.
    void push_back(Item* item, uint16_t clock) {
      if (size_ == capacity_) reserve(capacity_ == 0 ? 1 : 2 * size_t{capacity_});
      push_within(item, clock);
    }
    // Puts a struct at `at` (at most the size), doubling the room when it is full.
    void insert(size_t at, Item* item, uint16_t clock);
    // Removes the structs [from, to).
    void erase(size_t from, size_t to);
    // Keeps the first `count` structs.
    void truncate(size_t count) { size_ = static_cast<uint32_t>(count); }
    // Copies the struct at `from` and its clock to `to`.
    void copy_within(size_t from, size_t to) {
      block_[to] = block_[from];
      clocks()[to] = clocks()[from];
    }
    // Appends the structs [from, to) of `other`, which must fit the room, with their clocks.
    void copy_into(const Chunk& other, size_t from, size_t to);

    bool wide = false;

   private:
    Item** block_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
  };

 public:
  // Bidirectional; stays valid until the list changes.
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Item*;
    using difference_type = std::ptrdiff_t;
    using pointer = Item* const*;
    using reference = Item*;

    iterator() = default;
    Item* operator*() const { return (*chunks_)[chunk_].item(offset_); }
    iterator& operator++() {
      if (++offset_ == (*chunks_)[chunk_].size()) {
        ++chunk_;
        offset_ = 0;
      }
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    iterator& operator--() {
      if (offset_ == 0) offset_ = (*chunks_)[--chunk_].size();
      --offset_;
      return *this;
    }
    iterator operator--(int) {
      iterator was = *this;
      --*this;
      return was;
    }
    bool operator==(const iterator& other) const { return chunk_ == other.chunk_ && offset_ == other.offset_; }

   private:
    friend class StructList;
    iterator(const std::vector<Chunk>* chunks, size_t chunk, size_t offset)
        : chunks_(chunks), chunk_(chunk), offset_(offset) {}
    const std::vector<Chunk>* chunks_ = nullptr;
    size_t chunk_ = 0;
    size_t offset_ = 0;
  };

  // A run of the list, for range loops.
  struct Range {
    iterator first, last;
    iterator begin() const { return first; }
    iterator end() const { return last; }
    bool empty() const { return first == last; }
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Item* front() const { return chunks_.front().item(0); }
  Item* back() const { return chunks_.back().item(chunks_.back().size() - 1); }
  // The clock after the last struct (0 when empty), kept so that asking it reads no struct: no
  // change of the list moves it but an append and a truncation (a split or a merge keeps the
  // run's end).
  uint64_t end_clock() const { return end_; }
  iterator begin() const { return iterator(&chunks_, 0, 0); }
  iterator end() const { return iterator(&chunks_, chunks_.size(), 0); }

  // The struct holding `clock`, or end() when no struct holds it.
  iterator find(uint64_t clock) const;
  // The structs from the one holding `clock` on; all of them for a clock before the first, none
  // for one after the last.
  Range from(uint64_t clock) const;
  // The number of structs from `it` to the end.
  size_t count_from(iterator it) const;

  // Appends a struct after the last (its clock continues the run). Inline for the usual case, a
  // struct that goes into the last chunk's room and whose clock fits the chunk's two bytes.
  void push_back(Item* item) {
    if (!chunks_.empty()) {
      Chunk& last = chunks_.back();
      const size_t n = last.size();
      const uint64_t from = item->id.clock - firsts_.back();
      if (n < kFill && n < last.capacity() && from <= kNarrowSpan) {
        last.push_within(item, static_cast<uint16_t>(from));
        ++size_;
        end_ = item->id.clock + item->length;
        return;
      }
    }
    push_back_growing(item);
  }
  // Puts `item` right after `at` (a split piece of it); returns where it now stands.
  iterator insert_after(iterator at, Item* item);
  // Removes the structs from `at` to the end.
  void truncate(iterator at);

  // Tries to merge each struct whose clock lies in [lo, hi) into the struct left of it (as the
  // list then stands: a struct merged into its left neighbour may take the next one too), with
  // `merge(left, right)`, which returns true when it merged `right` into `left`; merged structs
  // leave the list. One pass from left to right, so that a run of n structs merging into one
  // costs n steps (and a content growing at its end) rather than n moves of the later pointers.
  template <class Merge>
  size_t merge_left(uint64_t lo, uint64_t hi, Merge&& merge);
  // The same from `first` on, for a caller that holds the first struct at or after lo already
  // (it saves the search).
  template <class Merge>
  size_t merge_left_from(iterator first, uint64_t hi, Merge&& merge);
  // The same for the last struct alone (what a transaction that added one struct to the client
  // merges), without finding it.
  template <class Merge>
  bool merge_last(Merge&& merge);

 private:
  // Chunks are filled to kFill by appends and split in two once a split makes one kMax long: a
  // split moves half a chunk of pointers on average, and a chunk's first split grows it to kMax.
  static constexpr size_t kFill = 64;
  static constexpr size_t kMax = 2 * kFill;
  // Room a full chunk takes beyond what it holds at its first split, so that the next structs
  // split into it (typing into a long text splits the item it lands in) go in without moving the
  // chunk again. Chunks filled by appends alone, most of a document's, keep none.
  static constexpr size_t kRoom = 8;
  // The farthest a struct's clock may lie from its chunk's first for the chunk to stay narrow.
  static constexpr uint64_t kNarrowSpan = 0xFFFF;

  // push_back for a struct that starts a chunk, grows the last one or makes it wide.
  void push_back_growing(Item* item);

  // The chunk holding `clock` (the last whose first struct starts at or before it).
  size_t chunk_of(uint64_t clock) const;
  void drop_empty_chunks();
  // The clock of a struct of chunk `c` as the chunk keeps it; a clock too far from the chunk's
  // first makes the chunk wide.
  uint16_t clock_in(size_t c, uint64_t clock);
  // The chunk's first struct changed: its clocks are counted from the new one.
  void rebase(size_t c);

  std::vector<Chunk> chunks_;
  std::vector<uint64_t> firsts_;  // the clock of each chunk's first struct
  size_t size_ = 0;
  uint64_t end_ = 0;
  // The chunk the last search found, tried first: an edit's split, its commit's merges and a
  // peer's neighbours ask for clocks of one chunk in turn. Only a guess, checked against the
  // chunks' first clocks before it is used.
  mutable size_t finger_ = 0;
};

template <class Merge>
size_t StructList::merge_left(uint64_t lo, uint64_t hi, Merge&& merge) {
  if (empty() || lo >= hi) return 0;
  iterator it = find(lo);
  if (it == end()) {
    if (lo >= end_clock()) return 0;
    it = begin();
  }
  if ((*it)->id.clock < lo) ++it;
  return merge_left_from(it, hi, std::forward<Merge>(merge));
}

template <class Merge>
size_t StructList::merge_left_from(iterator it, uint64_t hi, Merge&& merge) {
  if (empty()) return 0;
  if (it == begin()) ++it;
  if (it == end() || (*it)->id.clock >= hi) return 0;
  iterator before = it;
  --before;
  Item* head = *before;
  size_t merged = 0;
  bool emptied = false;
  for (size_t c = it.chunk_; c < chunks_.size(); ++c) {
    Chunk& chunk = chunks_[c];
    size_t write = c == it.chunk_ ? it.offset_ : 0;
    size_t read = write;
    bool done = false;
    for (; read < chunk.size(); ++read) {
      Item* right = chunk.item(read);
      if (right->id.clock >= hi) {
        done = true;
        break;
      }
      if (merge(head, right)) {
        ++merged;
        continue;
      }
      if (write != read) chunk.copy_within(read, write);
      ++write;
      head = right;
    }
    if (write != read) {
      chunk.erase(write, read);
      // The chunk's first struct may have merged into the chunk before.
      if (!chunk.empty() && chunk.item(0)->id.clock != firsts_[c]) rebase(c);
    }
    if (chunk.empty()) emptied = true;
    if (done) break;
  }
  size_ -= merged;
  if (emptied) drop_empty_chunks();
  return merged;
}

template <class Merge>
bool StructList::merge_last(Merge&& merge) {
  if (size_ < 2) return false;
  Chunk& last = chunks_.back();
  Item* left = last.size() >= 2 ? last.item(last.size() - 2) : chunks_[chunks_.size() - 2].item(chunks_[chunks_.size() - 2].size() - 1);
  if (!merge(left, last.item(last.size() - 1))) return false;
  last.truncate(last.size() - 1);
  --size_;
  if (last.empty()) {
    chunks_.pop_back();
    firsts_.pop_back();
  }
  return true;
}

}  // namespace qp::crdt
