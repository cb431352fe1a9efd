// OriginTable: the origins of a document's items, kept apart from the items. Most items of an
// opened deck are map entries set once, which name no origin; a list or text item names the
// item left of it and often none right of it. An item holds a 32-bit slot here (0 for neither
// origin) instead of two optional ids inline, so that an item without origins takes 32 bytes
// less and one with them the same as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crdt/id.h"

namespace qp::crdt {

struct Item;

class OriginTable {
 public:
  struct Pair {
    OptionalId origin;
    OptionalId right_origin;
  };

  // Both origins of the item, or null when it has neither.
  inline const Pair* find(const Item& item) const;
  // The id left of the item when it was inserted, and the one right of it. (Defined in item.h,
  // inline, as `find` is: encoding and integration read them for every item.)
  inline OptionalId origin(const Item& item) const;
  inline OptionalId right_origin(const Item& item) const;
  // Sets both origins; an item left with neither gives its slot back.
  inline void set(Item& item, OptionalId origin, OptionalId right_origin);
  void set_origin(Item& item, OptionalId origin) { set(item, origin, right_origin(item)); }
  // Forgets both origins (a collected struct, or an item handed back to the document).
  inline void release(Item& item);
  // Slots in use.
  size_t size() const { return used_ - free_.size(); }

 private:
  // Fixed-size chunks: slots keep their place as the table grows, and nothing is copied.
  static constexpr uint32_t kChunkBits = 8;
  static constexpr uint32_t kChunk = uint32_t{1} << kChunkBits;
  // Takes a slot for an item that holds none and stores the pair there.
  void hold(Item& item, const Pair& pair);
  // Gives a taken slot back.
  void give_back(uint32_t slot) { free_.push_back(slot); }
  const Pair& at(uint32_t slot) const { return chunks_[(slot - 1) >> kChunkBits][(slot - 1) & (kChunk - 1)]; }
  Pair& at(uint32_t slot) { return chunks_[(slot - 1) >> kChunkBits][(slot - 1) & (kChunk - 1)]; }

  std::vector<std::unique_ptr<Pair[]>> chunks_;
  std::vector<uint32_t> free_;  // slots given back, for reuse
  uint32_t used_ = 0;           // slots taken from the chunks
};

}  // namespace qp::crdt
