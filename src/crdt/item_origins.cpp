#include "crdt/item_origins.h"

#include <new>

#include "crdt/item.h"

namespace qp::crdt {

void OriginTable::hold(Item& item, const Pair& pair) {
  if (!free_.empty()) {
    item.origins = free_.back();
    free_.pop_back();
  } else {
    // Slot numbers are 32-bit; a document with four billion items holding origins has run out
    // of memory long before.
    if (used_ == UINT32_MAX) throw std::bad_alloc();
    if ((used_ >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<Pair[]>(kChunk));
    item.origins = ++used_;
  }
  at(item.origins) = pair;
}

}  // namespace qp::crdt
