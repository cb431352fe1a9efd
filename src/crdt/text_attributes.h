// Text attributes: the values that formatting marks carry and the comparisons the formatting
// algorithm makes on them. The algorithm is Yjs's, written against JavaScript values, so its
// comparisons are JavaScript's and are kept exactly:
//   - strict equality (===): primitives by value, objects and arrays by identity (the same
//     read value, shared through `AttrValue`);
//   - `equal_attrs`: strict equality, or two objects (or arrays) whose members are strictly
//     equal one level deep;
//   - a missing value reads as null where Yjs writes `x || null`. Yjs's `||` also turns the
//     falsy values false, 0 and "" into null, so that a deletion next to a run with bold false
//     strips that attribute, text inserted with bold null into such a run takes it, and a
//     peer's clean-up deletes such marks: set values silently lost. Here those values count
//     as the values they are (as pycrdt treats them); for every other value the results are
//     Yjs's.
// Attribute sets keep JavaScript's orders: a map keeps insertion order; an object lists
// array-index keys first in ascending order, then the others in insertion order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/any.h"

namespace qp::crdt {

// One attribute value; shared so that copies keep their identity. Never null in a set.
using AttrValue = std::shared_ptr<const Any>;

AttrValue attr_value(Any value);

// A JavaScript Map from attribute key to value, in insertion order.
class AttrMap {
 public:
  const Any* get(std::string_view key) const;
  const AttrValue* find(std::string_view key) const;
  // Replaces the value in place, or appends the key.
  void set(std::string_view key, AttrValue value);
  void erase(std::string_view key);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, AttrValue>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, AttrValue>> entries_;
};

// The keys of an attribute object in JavaScript's enumeration order.
std::vector<size_t> attr_object_order(const AttrMap& object);

// The value itself, or null (a constant) when missing.
const Any* attr_or_null(const Any* v);
// JavaScript's === on two possibly missing values (missing is undefined).
bool attr_strict_equal(const Any* a, const Any* b);
// Yjs's equalAttrs.
bool attr_equal(const Any* a, const Any* b);

}  // namespace qp::crdt
