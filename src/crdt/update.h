// DecodedUpdate: one update of the version 1 format read into plain records: for each client,
// its structs in clock order, and the delete set. Decoding never touches a document; applying
// (apply_update.h) turns the records into linked items.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "crdt/content.h"
#include "crdt/delete_set.h"
#include "crdt/id.h"
#include "crdt/small_vector.h"

namespace qp::crdt {

// Where a decoded item says its parent is, when it has neither origin nor right origin.
struct ParentRef {
  enum class Kind : uint8_t { None, Root, Item };
  Kind kind = Kind::None;
  std::string root_name;  // Root
  Id item;                // Item: the id of the item holding the parent type
};

struct BlockRef {
  enum class Kind : uint8_t { Gc, Skip, Item };
  Kind kind = Kind::Item;
  Id id;
  uint64_t length = 0;
  std::optional<Id> origin;
  std::optional<Id> right_origin;
  ParentRef parent;
  std::optional<std::string> parent_sub;
  // The info byte's key flag as read: some writers set it on items that have an origin (whose key
  // then travels implicitly); kept so such updates re-encode byte for byte.
  bool key_flag = false;
  DecodedContent content;
};

struct ClientBlocks {
  uint64_t client = 0;
  std::vector<BlockRef> blocks;
};

struct DecodedUpdate {
  std::vector<ClientBlocks> clients;  // in wire order
  DeleteSet delete_set;
};

// What an update names, without its contents: each client's run of structs, every client it
// names (by its structs, origins, right origins, parent items and deletions) in the order first
// named, and its delete set. Read straight from the bytes without building any struct
// (`outline_update`, update_decoder.h), which keeps deciding about a large update cheap, or
// taken from a decoded update (`update_outline`).
struct UpdateOutline {
  struct Run {
    uint64_t client = 0;
    uint64_t clock = 0;    // of the first struct
    uint64_t end = 0;      // past the last struct
    uint64_t structs = 0;  // skips included
    bool skips = false;
  };
  struct Named {
    uint64_t client = 0;
    uint64_t end = 0;         // past the last clock named there, skips aside
    uint64_t referenced = 0;  // past the last clock an origin, right origin or parent names (0: none)
  };
  SmallVector<Run, 1> runs;  // in wire order
  SmallVector<Named, 4> named;
  // client -> index into `named`, made once it names many (most updates name a few clients, and
  // an outline without the map is made and moved without touching one)
  std::unique_ptr<std::unordered_map<uint64_t, size_t>> named_at;
  // Indexes of the two clients named last (most structs name their own client and one other).
  size_t recent = SIZE_MAX;
  size_t recent_other = SIZE_MAX;
  DeleteSet delete_set;
};

// Adds a struct of the last run, and then the update's deletions, to an outline being read.
void outline_add_block(UpdateOutline& out, const BlockRef& ref);
void outline_add_deletions(UpdateOutline& out);
UpdateOutline update_outline(const DecodedUpdate& update);

// Cuts a decoded item at `offset` units: `ref` keeps the right part (its origin becomes the unit
// just left of the cut), as when a struct is written from the middle.
void block_ref_drop_prefix(BlockRef& ref, uint64_t offset);

}  // namespace qp::crdt
