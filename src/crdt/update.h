// DecodedUpdate: one update of the version 1 format read into plain records: for each client,
// its structs in clock order, and the delete set. Decoding never touches a document; applying
// (apply_update.h) turns the records into linked items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crdt/content.h"
#include "crdt/delete_set.h"
#include "crdt/id.h"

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

// Cuts a decoded item at `offset` units: `ref` keeps the right part (its origin becomes the unit
// just left of the cut), as when a struct is written from the middle.
void block_ref_drop_prefix(BlockRef& ref, uint64_t offset);

}  // namespace qp::crdt
