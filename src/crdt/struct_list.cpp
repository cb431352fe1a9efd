#include "crdt/struct_list.h"

#include <algorithm>
#include <limits>

namespace qp::crdt {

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
  const uint64_t last_clock = last.wide ? last.items.back()->id.clock : firsts_.back() + last.clocks.back();
  if (clock >= last_clock) return iterator(&chunks_, chunks_.size() - 1, last.size() - 1);
  size_t c = finger_;
  if (c >= chunks_.size() || firsts_[c] > clock || (c + 1 < chunks_.size() && firsts_[c + 1] <= clock)) {
    c = chunk_of(clock);
    if (c == chunks_.size()) return end();
    finger_ = c;
  }
  const Chunk& chunk = chunks_[c];
  // The last struct of the chunk starting at or before the clock holds it: the run has no gaps.
  size_t at;
  if (!chunk.wide) {
    // Every struct of the chunk starts less than 65,536 clocks after its first: a clock farther
    // lies in the last one, as the largest offset finds.
    const uint64_t from = std::min<uint64_t>(clock - firsts_[c], std::numeric_limits<uint16_t>::max());
    at = static_cast<size_t>(std::upper_bound(chunk.clocks.begin(), chunk.clocks.end(), static_cast<uint16_t>(from)) -
                             chunk.clocks.begin());
  } else {
    at = static_cast<size_t>(std::upper_bound(chunk.items.begin(), chunk.items.end(), clock,
                                              [](uint64_t k, const Item* s) { return k < s->id.clock; }) -
                             chunk.items.begin());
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

void StructList::put_clock(size_t c, size_t offset, uint64_t clock) {
  Chunk& chunk = chunks_[c];
  const uint64_t from = clock - firsts_[c];
  if (from > kNarrowSpan) chunk.wide = true;
  if (offset == chunk.clocks.size()) {
    chunk.clocks.push_back(static_cast<uint16_t>(from));  // an append, the usual case
  } else {
    chunk.clocks.insert(chunk.clocks.begin() + static_cast<std::ptrdiff_t>(offset), static_cast<uint16_t>(from));
  }
}

void StructList::rebase(size_t c) {
  Chunk& chunk = chunks_[c];
  const uint64_t first = chunk.items.front()->id.clock;
  // A wide chunk's clocks are not read; one no longer wide is found so at its next split.
  if (!chunk.wide) {
    const uint16_t moved = static_cast<uint16_t>(first - firsts_[c]);
    for (uint16_t& clock : chunk.clocks) clock = static_cast<uint16_t>(clock - moved);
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
    if (chunks_.size() > 1) {
      chunks_.back().items.reserve(kFill);
      chunks_.back().clocks.reserve(kFill);
    }
  }
  const size_t c = chunks_.size() - 1;
  Chunk& chunk = chunks_[c];
  // Past half full, a chunk grows at once to what it holds full.
  if (chunk.items.size() >= kFill / 2 && chunk.items.size() == chunk.items.capacity() && chunk.items.size() < kFill) {
    chunk.items.reserve(kFill);
    chunk.clocks.reserve(kFill);
  }
  put_clock(c, chunk.size(), item->id.clock);
  chunk.items.push_back(item);
  ++size_;
  end_ = item->id.clock + item->length;
}

StructList::iterator StructList::insert_after(iterator at, Item* item) {
  size_t c = at.chunk_;
  size_t offset = at.offset_ + 1;
  Chunk& chunk = chunks_[c];
  // A chunk of appends is full to its room: its first split gives it a little more at once.
  if (chunk.items.size() == chunk.items.capacity() && chunk.items.size() >= kFill / 2) {
    chunk.items.reserve(chunk.items.size() + kRoom);
    chunk.clocks.reserve(chunk.items.size() + kRoom);
  }
  put_clock(c, offset, item->id.clock);
  chunk.items.insert(chunk.items.begin() + static_cast<std::ptrdiff_t>(offset), item);
  ++size_;
  if (chunk.size() >= kMax) {
    // Halves the chunk; the later half becomes a chunk of its own after it, its clocks counted
    // from its own first struct.
    Chunk upper;
    upper.items.assign(chunk.items.begin() + static_cast<std::ptrdiff_t>(kFill), chunk.items.end());
    chunk.items.resize(kFill);
    const uint64_t first = upper.items.front()->id.clock;
    upper.clocks.reserve(upper.items.size());
    if (chunk.wide) {
      for (const Item* s : upper.items) {
        if (s->id.clock - first > std::numeric_limits<uint16_t>::max()) upper.wide = true;
        upper.clocks.push_back(static_cast<uint16_t>(s->id.clock - first));
      }
      chunk.wide = false;
      for (const Item* s : chunk.items) {
        if (s->id.clock - firsts_[c] > std::numeric_limits<uint16_t>::max()) chunk.wide = true;
      }
      if (!chunk.wide) {
        for (size_t k = 0; k < kFill; ++k) chunk.clocks[k] = static_cast<uint16_t>(chunk.items[k]->id.clock - firsts_[c]);
      }
    } else {
      const uint16_t moved = chunk.clocks[kFill];
      for (size_t k = kFill; k < chunk.clocks.size(); ++k) upper.clocks.push_back(static_cast<uint16_t>(chunk.clocks[k] - moved));
    }
    chunk.clocks.resize(kFill);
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
    chunks_[at.chunk_].items.resize(at.offset_);
    chunks_[at.chunk_].clocks.resize(at.offset_);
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
