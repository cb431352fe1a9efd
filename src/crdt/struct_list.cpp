#include "crdt/struct_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace qp::crdt {

void StructList::Chunk::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  auto** block = static_cast<Item**>(::operator new(capacity * (sizeof(Item*) + sizeof(uint16_t))));
  if (size_ > 0) {
    std::memcpy(block, block_, size_ * sizeof(Item*));
    std::memcpy(block + capacity, clocks(), size_ * sizeof(uint16_t));
  }
  ::operator delete(block_);
  block_ = block;
  capacity_ = static_cast<uint32_t>(capacity);
}

void StructList::Chunk::insert(size_t at, Item* item, uint16_t clock) {
  if (size_ == capacity_) reserve(capacity_ == 0 ? 1 : 2 * size_t{capacity_});
  std::memmove(block_ + at + 1, block_ + at, (size_ - at) * sizeof(Item*));
  std::memmove(clocks() + at + 1, clocks() + at, (size_ - at) * sizeof(uint16_t));
  block_[at] = item;
  clocks()[at] = clock;
  ++size_;
}

void StructList::Chunk::erase(size_t from, size_t to) {
  std::memmove(block_ + from, block_ + to, (size_ - to) * sizeof(Item*));
  std::memmove(clocks() + from, clocks() + to, (size_ - to) * sizeof(uint16_t));
  size_ -= static_cast<uint32_t>(to - from);
}

void StructList::Chunk::copy_into(const Chunk& other, size_t from, size_t to) {
  if (to == from) return;
  std::memcpy(block_ + size_, other.block_ + from, (to - from) * sizeof(Item*));
  std::memcpy(clocks() + size_, other.clocks() + from, (to - from) * sizeof(uint16_t));
  size_ += static_cast<uint32_t>(to - from);
}

size_t StructList::chunk_of(uint64_t clock) const {
  // The first chunk whose first struct starts after the clock; the one before it holds it.
  const size_t after = static_cast<size_t>(std::upper_bound(firsts_.begin(), firsts_.end(), clock) - firsts_.begin());
  return after == 0 ? chunks_.size() : after - 1;
}

StructList::iterator StructList::find(uint64_t clock) const {
  if (empty() || clock >= end_) return end();
  // The last struct, which a transaction's own structs and the merging after it ask for most,
  // without a search.
  const Chunk& last = chunks_.back();
  const uint64_t last_clock = last.wide ? last.item(last.size() - 1)->id.clock : firsts_.back() + last.clocks()[last.size() - 1];
  if (clock >= last_clock) return iterator(&chunks_, chunks_.size() - 1, last.size() - 1);
  size_t c = finger_;
  if (c >= chunks_.size() || firsts_[c] > clock || (c + 1 < chunks_.size() && firsts_[c + 1] <= clock)) {
    // The chunk after the finger, where a walk in clock order (a batch's edits, the merging
    // after them) goes next, is tried before the search.
    if (c + 1 < chunks_.size() && firsts_[c + 1] <= clock &&
        (c + 2 == chunks_.size() || firsts_[c + 2] > clock)) {
      ++c;
    } else {
      c = chunk_of(clock);
      if (c == chunks_.size()) return end();
    }
    finger_ = c;
  }
  const Chunk& chunk = chunks_[c];
  // The last struct of the chunk starting at or before the clock holds it: the run has no gaps.
  size_t at;
  if (!chunk.wide) {
    // Every struct of the chunk starts less than 65,536 clocks after its first: a clock farther
    // lies in the last one, as the largest offset finds.
    const uint64_t from = std::min<uint64_t>(clock - firsts_[c], std::numeric_limits<uint16_t>::max());
    const uint16_t* clocks = chunk.clocks();
    at = static_cast<size_t>(std::upper_bound(clocks, clocks + chunk.size(), static_cast<uint16_t>(from)) - clocks);
  } else {
    Item* const* items = chunk.items();
    at = static_cast<size_t>(std::upper_bound(items, items + chunk.size(), clock,
                                              [](uint64_t k, const Item* s) { return k < s->id.clock; }) -
                             items);
  }
  return iterator(&chunks_, c, at - 1);
}

StructList::Range StructList::from(uint64_t clock) const {
  if (empty() || clock <= front()->id.clock) return {begin(), end()};
  return {find(clock), end()};
}

size_t StructList::count_from(iterator it) const {
  if (it == end()) return 0;
  size_t count = chunks_[it.chunk_].size() - it.offset_;
  for (size_t c = it.chunk_ + 1; c < chunks_.size(); ++c) count += chunks_[c].size();
  return count;
}

uint16_t StructList::clock_in(size_t c, uint64_t clock) {
  const uint64_t from = clock - firsts_[c];
  if (from > kNarrowSpan) chunks_[c].wide = true;
  return static_cast<uint16_t>(from);
}

void StructList::rebase(size_t c) {
  Chunk& chunk = chunks_[c];
  const uint64_t first = chunk.item(0)->id.clock;
  // A wide chunk's clocks are not read; one no longer wide is found so at its next split.
  if (!chunk.wide) {
    const uint16_t moved = static_cast<uint16_t>(first - firsts_[c]);
    uint16_t* clocks = chunk.clocks();
    for (size_t k = 0; k < chunk.size(); ++k) clocks[k] = static_cast<uint16_t>(clocks[k] - moved);
  }
  firsts_[c] = first;
}

void StructList::push_back_growing(Item* item) {
  // A client's first chunk grows as a vector does, so that a client of a few structs takes a few
  // pointers. A client that filled one writes in runs (an opening, a paste, a peer's large
  // update): its later chunks take what appends fill them to at once, instead of growing to it
  // through reallocations of each of their two vectors.
  if (chunks_.empty() || chunks_.back().size() >= kFill) {
    chunks_.emplace_back();
    firsts_.push_back(item->id.clock);
    if (chunks_.size() > 1) chunks_.back().reserve(kFill);
  }
  const size_t c = chunks_.size() - 1;
  Chunk& chunk = chunks_[c];
  // Past half full, a chunk grows at once to what it holds full.
  if (chunk.size() >= kFill / 2 && chunk.size() == chunk.capacity() && chunk.size() < kFill) chunk.reserve(kFill);
  chunk.push_back(item, clock_in(c, item->id.clock));
  ++size_;
  end_ = item->id.clock + item->length;
}

StructList::iterator StructList::insert_after(iterator at, Item* item) {
  size_t c = at.chunk_;
  size_t offset = at.offset_ + 1;
  Chunk& chunk = chunks_[c];
  // A chunk of appends is full to its room: its first split gives it a little more at once.
  if (chunk.size() == chunk.capacity() && chunk.size() >= kFill / 2) chunk.reserve(chunk.size() + kRoom);
  chunk.insert(offset, item, clock_in(c, item->id.clock));
  ++size_;
  if (chunk.size() >= kMax) {
    // Halves the chunk; the later half becomes a chunk of its own after it, its clocks counted
    // from its own first struct.
    Chunk upper;
    upper.reserve(chunk.size() - kFill);
    const uint64_t first = chunk.item(kFill)->id.clock;
    if (chunk.wide) {
      for (size_t k = kFill; k < chunk.size(); ++k) {
        const uint64_t from = chunk.item(k)->id.clock - first;
        if (from > kNarrowSpan) upper.wide = true;
        upper.push_within(chunk.item(k), static_cast<uint16_t>(from));
      }
      chunk.truncate(kFill);
      chunk.wide = false;
      for (size_t k = 0; k < kFill; ++k) {
        if (chunk.item(k)->id.clock - firsts_[c] > kNarrowSpan) chunk.wide = true;
      }
      if (!chunk.wide) {
        uint16_t* clocks = chunk.clocks();
        for (size_t k = 0; k < kFill; ++k) clocks[k] = static_cast<uint16_t>(chunk.item(k)->id.clock - firsts_[c]);
      }
    } else {
      const uint16_t* clocks = chunk.clocks();
      const uint16_t moved = clocks[kFill];
      for (size_t k = kFill; k < chunk.size(); ++k)
        upper.push_within(chunk.item(k), static_cast<uint16_t>(clocks[k] - moved));
      chunk.truncate(kFill);
    }
    firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(c + 1), first);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c + 1), std::move(upper));
    if (offset >= kFill) return iterator(&chunks_, c + 1, offset - kFill);
  }
  return iterator(&chunks_, c, offset);
}

void StructList::truncate(iterator at) {
  if (at == end()) return;
  size_t keep_chunks = at.chunk_;
  if (at.offset_ > 0) {
    chunks_[at.chunk_].truncate(at.offset_);
    ++keep_chunks;
  }
  chunks_.resize(keep_chunks);
  firsts_.resize(keep_chunks);
  size_ = 0;
  for (const Chunk& chunk : chunks_) size_ += chunk.size();
  end_ = empty() ? 0 : back()->id.clock + back()->length;
}

void StructList::drop_empty_chunks() {
  size_t kept = 0;
  for (size_t c = 0; c < chunks_.size(); ++c) {
    if (chunks_[c].empty()) continue;
    if (kept != c) {
      chunks_[kept] = std::move(chunks_[c]);
      firsts_[kept] = firsts_[c];
    }
    ++kept;
  }
  chunks_.resize(kept);
  firsts_.resize(kept);
}

}  // namespace qp::crdt
