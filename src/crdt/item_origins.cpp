#include "crdt/item_origins.h"

#include <new>

#include "crdt/item.h"

namespace qp::crdt {

OptionalId OriginTable::origin(const Item& item) const {
  return item.origins ? at(item.origins).origin : OptionalId();
}

OptionalId OriginTable::right_origin(const Item& item) const {
  return item.origins ? at(item.origins).right_origin : OptionalId();
}

void OriginTable::set(Item& item, OptionalId origin, OptionalId right_origin) {
  if (!origin && !right_origin) {
    release(item);
    return;
  }
  if (!item.origins) {
    if (!free_.empty()) {
      item.origins = free_.back();
      free_.pop_back();
    } else {
      // Slot numbers are 32-bit; a document with four billion items holding origins has run
      // out of memory long before.
      if (used_ == UINT32_MAX) throw std::bad_alloc();
      if ((used_ >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<Pair[]>(kChunk));
      item.origins = ++used_;
    }
  }
  at(item.origins) = Pair{origin, right_origin};
}

void OriginTable::release(Item& item) {
  if (!item.origins) return;
  free_.push_back(item.origins);
  item.origins = 0;
}

}  // namespace qp::crdt
