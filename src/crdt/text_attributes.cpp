/*
 * Decides when two attribute values count as the same and keeps sets of them in order.
 * attr_strict_equal first sorts values into JavaScript types, then compares primitives by content
 * and objects by address; attr_equal adds a second try through equal_flat, which applies the
 * strict test to the members. Comparing addresses still works across copied maps because their
 * entries share one Any through AttrValue.
 */
#include "crdt/text_attributes.h"

#include <algorithm>

namespace qp::crdt {
namespace {

// Kinds compared by address. Bytes are among them but equal_flat has no case for them, so two
// separate buffers with the same content stay unequal even under attr_equal.
bool is_object(const Any& v) {
  Any::Kind k = v.kind();
  return k == Any::Kind::Object || k == Any::Kind::Array || k == Any::Kind::Bytes;
}

// The JavaScript type a value has, for ===: values of different types are never equal.
int js_type(const Any& v) {
  switch (v.kind()) {
    case Any::Kind::Undefined: return 0;
    case Any::Kind::Null: return 1;
    case Any::Kind::Integer:
    case Any::Kind::Float32:
    case Any::Kind::Float64: return 2;
    case Any::Kind::BigInt: return 3;
    case Any::Kind::Bool: return 4;
    case Any::Kind::String: return 5;
    case Any::Kind::Object:
    case Any::Kind::Array:
    case Any::Kind::Bytes: return 6;
  }
  return 6;
}

// An array index key: "0", or digits without a leading zero below 2^32 - 1.
bool index_key(const std::string& k, uint64_t& n) {
  // Ten digits at most keep n far below the 64-bit limit, so the loop cannot overflow. "7" passes;
  // "07" and "4294967295" stay ordinary keys.
  if (k.empty() || k.size() > 10 || (k.size() > 1 && k[0] == '0')) return false;
  n = 0;
  for (char c : k) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n < 4294967295u;
}

// Flat equality of two objects or two arrays: the same members, each strictly equal.
bool equal_flat(const Any& a, const Any& b) {
  if (a.kind() == Any::Kind::Array && b.kind() == Any::Kind::Array) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    // A nested array or object is compared by address here, so separately built [1] and [1] match,
    // while [[1]] and [[1]] do not.
    for (size_t i = 0; i < x.size(); ++i)
      if (!attr_strict_equal(&x[i], &y[i])) return false;
    return true;
  }
  if (a.kind() == Any::Kind::Object && b.kind() == Any::Kind::Object) {
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    if (x.size() != y.size()) return false;
    for (const auto& member : x) {
      // The last member of a key is the one JavaScript keeps.
      const auto& key = member.first;
      auto it = std::find_if(y.rbegin(), y.rend(), [&](const auto& m) { return m.first == key; });
      if (it == y.rend() || !attr_strict_equal(&member.second, &it->second)) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

AttrValue attr_value(Any value) { return std::make_shared<const Any>(std::move(value)); }

// The result points into the entry vector, so a later set or erase on this map can invalidate it.
const AttrValue* AttrMap::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

const Any* AttrMap::get(std::string_view key) const {
  const AttrValue* v = find(key);
  return v ? v->get() : nullptr;
}

void AttrMap::set(std::string_view key, AttrValue value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

// Erasing a key and setting it again moves it to the end, unlike a plain set, which keeps its
// place.
void AttrMap::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return;
    }
  }
}

std::vector<size_t> attr_object_order(const AttrMap& object) {
  std::vector<std::pair<uint64_t, size_t>> indexed;
  std::vector<size_t> order;
  const auto& e = object.entries();
  for (size_t i = 0; i < e.size(); ++i) {
    uint64_t n;
    if (index_key(e[i].first, n)) indexed.emplace_back(n, i);
  }
  // Sorting is by numeric value, not text: keys "b", "10", "2" give positions 2, 1, 0.
  std::sort(indexed.begin(), indexed.end());
  for (const auto& [n, i] : indexed) order.push_back(i);
  for (size_t i = 0; i < e.size(); ++i) {
    uint64_t n;
    if (!index_key(e[i].first, n)) order.push_back(i);
  }
  return order;
}

const Any* attr_or_null(const Any* v) {
  static const Any kNull = Any::null();
  return (!v || v->kind() == Any::Kind::Undefined) ? &kNull : v;
}

bool attr_strict_equal(const Any* a, const Any* b) {
  // Missing matches undefined but not null; callers that want missing to equal a null mark pass
  // the value through attr_or_null first.
  if (!a || !b) return (!a || a->kind() == Any::Kind::Undefined) && (!b || b->kind() == Any::Kind::Undefined);
  if (js_type(*a) != js_type(*b)) return false;
  if (is_object(*a)) return a == b;
  switch (a->kind()) {
    case Any::Kind::Undefined:
    case Any::Kind::Null: return true;
    case Any::Kind::BigInt: return a->as_bigint() == b->as_bigint();
    case Any::Kind::Bool: return a->as_bool() == b->as_bool();
    case Any::Kind::String: return a->as_string() == b->as_string();
    // Only the three number kinds get here, so Integer 1 equals Float64 1.0; BigInt 1 was already
    // told apart by js_type.
    default: return a->as_number() == b->as_number();
  }
}

bool attr_equal(const Any* a, const Any* b) {
  if (attr_strict_equal(a, b)) return true;
  return a && b && is_object(*a) && is_object(*b) && equal_flat(*a, *b);
}

}  // namespace qp::crdt
