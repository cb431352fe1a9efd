#include "crdt/struct_list.h"

#include <algorithm>

namespace qp::crdt {

size_t StructList::chunk_of(uint64_t clock) const {
  // The first chunk whose first struct starts after the clock; the one before it holds it.
  size_t lo = 0, hi = chunks_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (chunks_[mid].front()->id.clock <= clock) lo = mid + 1;
    else hi = mid;
  }
  return lo == 0 ? chunks_.size() : lo - 1;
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
  if (chunks_.empty() || chunks_.back().size() >= kFill) chunks_.emplace_back();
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
  size_ = 0;
  for (const Chunk& chunk : chunks_) size_ += chunk.size();
}

void StructList::drop_empty_chunks() {
  std::erase_if(chunks_, [](const Chunk& chunk) { return chunk.empty(); });
}

}  // namespace qp::crdt
