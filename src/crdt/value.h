// Value and Input: what map entries and array elements hold when read, and what callers give
// when writing.
#pragma once

#include <memory>
#include <string>

#include "crdt/any.h"
#include "crdt/content.h"

namespace qp::crdt {

struct Branch;
struct Item;

// One readable element: a plain value (byte buffers included), a nested shared type, or a
// sub-document reference (its GUID).
struct Value {
  enum class Kind : uint8_t { Any, Type, Doc };
  Kind kind = Kind::Any;
  Any any;
  Branch* type = nullptr;
  std::string doc_guid;

  static Value plain(Any a) { Value v; v.any = std::move(a); return v; }
  static Value shared(Branch* b) { Value v; v.kind = Kind::Type; v.type = b; return v; }
};

// One element to write: a plain value, a byte buffer (stored as binary content, as Yjs stores
// a Uint8Array), or a new empty shared type of the given kind.
struct Input {
  enum class Kind : uint8_t { Any, Binary, Type };
  Kind kind = Kind::Any;
  Any any;
  std::string data;
  std::shared_ptr<const BinarySource> source;  // a byte buffer made by a source instead of `data`
  TypeRef type = TypeRef::Map;

  static Input value(Any a) {
    Input in;
    if (a.kind() == Any::Kind::Bytes) {
      in.kind = Kind::Binary;
      in.data = a.as_string();
    } else {
      in.any = std::move(a);
    }
    return in;
  }
  static Input binary(std::string bytes) { Input in; in.kind = Kind::Binary; in.data = std::move(bytes); return in; }
  static Input binary(std::shared_ptr<const BinarySource> source) {
    Input in;
    in.kind = Kind::Binary;
    in.source = std::move(source);
    return in;
  }
  static Input shared(TypeRef t) { Input in; in.kind = Kind::Type; in.type = t; return in; }
};

// The value at unit `index` of an item's content (the last unit for map entries).
Value item_value(const Item& item, uint64_t index);

}  // namespace qp::crdt

namespace qp::crdt {
class Doc;
// The content an input becomes; a Type input allocates its (empty) branch in the document.
Content input_content(Doc& doc, Input&& input);
}  // namespace qp::crdt
