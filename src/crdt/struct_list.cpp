#include "crdt/struct_list.h"

#include <algorithm>

namespace qp::crdt {

size_t StructList::chunk_of(uint64_t clock) const {
  // The first chunk whose first struct starts after the clock; the one before it holds it.
  const size_t after = static_cast<size_t>(std::upper_bound(firsts_.begin(), firsts_.end(), clock) - firsts_.begin());
  return after == 0 ? chunks_.size() : after - 1;
}

StructList::iterator StructList::find(uint64_t clock) const {
  if (empty() || clock >= end_clock()) return end();
  // The last struct, which a transaction's own structs and the merging after it ask for most,
  // without a search.
  if (clock >= back()->id.clock) return iterator(&chunks_, chunks_.size() - 1, chunks_.back().size() - 1);
  size_t c = chunk_of(clock);
  if (c == chunks_.size()) return end();
  const Chunk& chunk = chunks_[c];
  // The last struct of the chunk starting at or before the clock holds it: the run has no gaps.
  auto at = std::upper_bound(chunk.begin(), chunk.end(), clock,
                             [](uint64_t k, const Item* s) { return k < s->id.clock; });
  return iterator(&chunks_, c, static_cast<size_t>(at - chunk.begin()) - 1);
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

void StructList::push_back(Item* item) {
  // A chunk grows as a vector does, so that a client of a few structs takes a few pointers.
  if (chunks_.empty() || chunks_.back().size() >= kFill) {
    chunks_.emplace_back();
    firsts_.push_back(item->id.clock);
  }
  chunks_.back().push_back(item);
  ++size_;
}

StructList::iterator StructList::insert_after(iterator at, Item* item) {
  size_t c = at.chunk_;
  size_t offset = at.offset_ + 1;
  Chunk& chunk = chunks_[c];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(offset), item);
  ++size_;
  if (chunk.size() >= kMax) {
    // Halves the chunk; the later half becomes a chunk of its own after it.
    Chunk upper(chunk.begin() + static_cast<std::ptrdiff_t>(kFill), chunk.end());
    chunk.resize(kFill);
    firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(c + 1), upper.front()->id.clock);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c + 1), std::move(upper));
    if (offset >= kFill) return iterator(&chunks_, c + 1, offset - kFill);
  }
  return iterator(&chunks_, c, offset);
}

void StructList::truncate(iterator at) {
  if (at == end()) return;
  size_t keep_chunks = at.chunk_;
  if (at.offset_ > 0) {
    chunks_[at.chunk_].resize(at.offset_);
    ++keep_chunks;
  }
  chunks_.resize(keep_chunks);
  firsts_.resize(keep_chunks);
  size_ = 0;
  for (const Chunk& chunk : chunks_) size_ += chunk.size();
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
