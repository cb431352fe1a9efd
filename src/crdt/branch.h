// Branch: a shared type (map, array, text, XML node) of a document: a root found by name or
// the content of an item. Holds the head of its list and, for every key, the item that was set
// last (the rightmost of that key's chain).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crdt/content.h"
#include "crdt/key_map.h"
#include "crdt/list_marker.h"

namespace qp::crdt {

struct Item;
class Doc;

struct Branch {
  TypeRef type = TypeRef::Unset;
  bool root = false;
  // Interned in the document: a root type's name, or the XML node or hook name of a nested
  // type; null when none.
  Key label = nullptr;
  Item* item = nullptr;   // the item holding this type; null for a root
  Item* start = nullptr;  // first item of the list (deleted ones included)
  KeyMap map;
  uint64_t length = 0;  // countable, undeleted units of the list
  Doc* doc = nullptr;
  // Positions remembered by index lookups (list_marker.h); reads add to them too. Made when a
  // list is first indexed: maps and untouched lists have none.
  mutable std::unique_ptr<ListMarkers> markers;

  bool is_root() const { return item == nullptr; }
  // The XML node or hook name (empty for other types and for roots).
  const std::string& name() const { return !root && label ? *label : kNoName; }
  // The name of a root type (empty for nested types).
  const std::string& root_name() const { return root && label ? *label : kNoName; }

 private:
  static inline const std::string kNoName;
};

}  // namespace qp::crdt
