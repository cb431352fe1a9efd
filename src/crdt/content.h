// Content: what an item holds, one of the content kinds of the update format. The wire ref of
// each kind is its index in `kContentRefs`; 0 (GC) and 10 (skip) are structs, not contents.
//
// Lengths count clock units: characters of a string in UTF-16 code units, elements of a JSON or
// Any list, and 1 for every other kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "crdt/any.h"

namespace qp::crdt {

struct Branch;
class Doc;
class Lib0Encoder;
class Lib0Decoder;

// The shared types a type content can name, by their wire ref.
enum class TypeRef : uint8_t {
  Array = 0,
  Map = 1,
  Text = 2,
  XmlElement = 3,   // carries a node name
  XmlFragment = 4,
  XmlHook = 5,      // carries a hook name
  XmlText = 6,
  Unset = 255,      // a root that was referenced before anyone typed it locally
};

struct ContentDeleted {
  uint64_t length = 0;
};
// Legacy JSON elements, kept as their JSON texts ("undefined" for undefined).
struct ContentJson {
  std::vector<std::string> texts;
};
struct ContentBinary {
  std::string data;
};
struct ContentString {
  std::u16string text;
};
// A JSON value embedded in a text, kept as its JSON text.
struct ContentEmbed {
  std::string json;
};
// A formatting mark of a text: an attribute key and its JSON value text, with the value read
// once. Copies share the read value: the formatting algorithm compares object values by
// identity, as Yjs compares them by reference.
struct ContentFormat {
  std::string key;
  std::string json;
  std::shared_ptr<const Any> value;
};
// A nested shared type; the branch is owned by the document.
struct ContentType {
  Branch* type = nullptr;
};
struct ContentAny {
  std::vector<Any> values;
};
// A sub-document reference: its GUID and options. Held, encoded and returned; never loaded.
struct ContentDoc {
  std::string guid;
  std::shared_ptr<const Any> options;
};

using Content = std::variant<std::monostate, ContentDeleted, ContentJson, ContentBinary, ContentString,
                             ContentEmbed, ContentFormat, ContentType, ContentAny, ContentDoc>;

// The wire ref of each alternative (monostate stands for GC, which is no content).
inline constexpr uint8_t kContentRefs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
inline constexpr uint8_t kRefGc = 0;
inline constexpr uint8_t kRefSkip = 10;
// The info byte of an encoded item: which optional fields follow it, and its content ref in the
// low five bits.
inline constexpr uint8_t kBitOrigin = 0x80;
inline constexpr uint8_t kBitRightOrigin = 0x40;
inline constexpr uint8_t kBitParentSub = 0x20;

inline uint8_t content_ref(const Content& c) { return kContentRefs[c.index()]; }
uint64_t content_length(const Content& c);
// Whether the content counts towards the index space of its parent (formats and deleted
// content do not).
bool content_countable(const Content& c);
// Cuts the content at `offset` clock units: `c` keeps the left part, the right part is
// returned. A string cut inside a surrogate pair turns both halves into U+FFFD, as Yjs does.
// Only kinds longer than one unit (deleted, JSON, string, Any) are ever cut.
Content content_splice(Content& c, uint64_t offset);
// Appends `right` to `left` when the kind merges (deleted, JSON, string, Any).
bool content_merge(Content& left, const Content& right);
// A copy of the content for a new item (undo and redo): a nested type becomes a new empty type
// of the same kind, allocated in `doc`; every other kind is copied as it is.
Content content_copy(Doc& doc, const Content& c);
// Writes the content from `offset` on.
void content_write(const Content& c, Lib0Encoder& enc, uint64_t offset);
// A type content's wire form: its type ref and, for XML elements and hooks, the name.
void type_write(TypeRef ref, const std::string& name, Lib0Encoder& enc);

// A decoded type content before it becomes a branch of a document.
struct PendingType {
  TypeRef ref = TypeRef::Array;
  std::string name;
};
// Decoded content: a Content, except that a type content is only described.
struct DecodedContent {
  Content content;
  PendingType type;  // meaningful when content holds ContentType
};
// Reads the content of ref `ref` (1..9); false with the decoder's error on malformed input.
bool content_read(uint8_t ref, Lib0Decoder& dec, DecodedContent& out);

}  // namespace qp::crdt
