// Content: what an item holds, one of the content kinds of the update format. The wire ref of
// each kind is its index in `kContentRefs`; 0 (GC) and 10 (skip) are structs, not contents.
//
// Lengths count clock units: characters of a string in UTF-16 code units, elements of a JSON or
// Any list, and 1 for every other kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
// once. Marks never change once made, and copies share them: the formatting algorithm compares
// object values by identity, as Yjs compares them by reference. Held by pointer so that the
// rare marks do not widen every item's content.
class ContentFormat {
 public:
  ContentFormat() = default;
  ContentFormat(std::string key, std::string json, std::shared_ptr<const Any> value)
      : mark_(std::make_shared<const Mark>(Mark{std::move(key), std::move(json), std::move(value)})) {}
  const std::string& key() const { return mark_ ? mark_->key : kNoText; }
  const std::string& json() const { return mark_ ? mark_->json : kNoText; }
  const std::shared_ptr<const Any>& value() const { return mark_ ? mark_->value : kNoValue; }

 private:
  struct Mark {
    std::string key;
    std::string json;
    std::shared_ptr<const Any> value;
  };
  static const std::string kNoText;
  static const std::shared_ptr<const Any> kNoValue;
  std::shared_ptr<const Mark> mark_;
};
// A nested shared type; the branch is owned by the document.
struct ContentType {
  Branch* type = nullptr;
};
// The values of an Any content, in order: one value in place (a map entry holds exactly one),
// more in a vector of their own.
class AnyValues {
 public:
  AnyValues() = default;
  AnyValues(std::initializer_list<Any> values);
  AnyValues(const AnyValues& other);
  AnyValues(AnyValues&& other) noexcept : many_(other.many_), one_(std::move(other.one_)) { other.many_ = nullptr; }
  AnyValues& operator=(const AnyValues& other);
  AnyValues& operator=(AnyValues&& other) noexcept;
  ~AnyValues() { drop_vector(); }

  size_t size() const { return many_ == nullptr ? 0 : many_ == &kInPlace ? 1 : many_->size(); }
  bool empty() const { return size() == 0; }
  const Any* begin() const { return heap() ? many_->data() : &one_; }
  const Any* end() const { return begin() + size(); }
  Any* begin() { return heap() ? many_->data() : &one_; }
  Any* end() { return begin() + size(); }
  const Any& operator[](size_t i) const { return begin()[i]; }
  Any& operator[](size_t i) { return begin()[i]; }
  const Any& back() const { return end()[-1]; }

  void push_back(Any value);
  void reserve(size_t count);
  // Moves the values from `offset` on into the result; keeps those before it.
  AnyValues split_off(size_t offset);
  void append(const AnyValues& other);

 private:
  // `many_` is null for no values, &kInPlace when `one_` holds the only value, else the vector
  // holding them all.
  static std::vector<Any> kInPlace;
  bool heap() const { return many_ != nullptr && many_ != &kInPlace; }
  void drop_vector() {
    if (heap()) delete many_;
  }

  std::vector<Any>* many_ = nullptr;
  Any one_;
};

struct ContentAny {
  AnyValues values;
};
// A sub-document reference: its GUID and options. Held, encoded and returned; never loaded;
// held by pointer, as it is rare.
class ContentDoc {
 public:
  ContentDoc() = default;
  ContentDoc(std::string guid, std::shared_ptr<const Any> options)
      : ref_(std::make_shared<const Ref>(Ref{std::move(guid), std::move(options)})) {}
  const std::string& guid() const { return ref_ ? ref_->guid : kNoGuid; }
  const std::shared_ptr<const Any>& options() const { return ref_ ? ref_->options : kNoOptions; }

 private:
  struct Ref {
    std::string guid;
    std::shared_ptr<const Any> options;
  };
  static const std::string kNoGuid;
  static const std::shared_ptr<const Any> kNoOptions;
  std::shared_ptr<const Ref> ref_;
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
