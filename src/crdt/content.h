// Content: what an item holds, one of the content kinds of the update format. The wire ref of
// each kind is its index in `kContentRefs`; 0 (GC) and 10 (skip) are structs, not contents.
//
// Lengths count clock units: characters of a string in UTF-16 code units, elements of a JSON or
// Any list, and 1 for every other kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/box.h"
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

// A value kept on the heap, so that the rarer content kinds take a pointer's width in every
// item. Copies are deep (a Box underneath); an empty box reads as a default value.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T value) : box_(std::move(value)) {}
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed> && std::is_constructible_v<T, U &&>)
  Boxed(U&& value) : box_(T(std::forward<U>(value))) {}

  const T& operator*() const { return box_ ? *box_ : kEmpty; }
  const T* operator->() const { return &**this; }
  T& operator*() {
    if (!box_) box_.emplace();
    return *box_;
  }
  T* operator->() { return &**this; }

 private:
  static inline const T kEmpty{};
  Box<T> box_;
};

// The characters of a string content in UTF-16 code units: one heap block with the size and
// capacity in front of the units, so that an item holds a pointer. Null when empty.
class Utf16Units {
 public:
  Utf16Units() = default;
  Utf16Units(std::u16string_view units) { append(units); }
  Utf16Units(const std::u16string& units) : Utf16Units(std::u16string_view(units)) {}
  Utf16Units(const char16_t* units) : Utf16Units(std::u16string_view(units)) {}
  Utf16Units(const Utf16Units& other) : Utf16Units(other.view()) {}
  Utf16Units(Utf16Units&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  Utf16Units& operator=(const Utf16Units& other) {
    if (this != &other) *this = Utf16Units(other);
    return *this;
  }
  Utf16Units& operator=(Utf16Units&& other) noexcept {
    if (this != &other) {
      release();
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }
  ~Utf16Units() { release(); }

  size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  const char16_t* data() const { return block_ ? units(block_) : nullptr; }
  char16_t* data() { return block_ ? units(block_) : nullptr; }
  char16_t operator[](size_t i) const { return data()[i]; }
  char16_t& operator[](size_t i) { return data()[i]; }
  char16_t back() const { return data()[size() - 1]; }
  char16_t& back() { return data()[size() - 1]; }
  std::u16string_view view() const { return {data(), size()}; }
  operator std::u16string_view() const { return view(); }
  bool operator==(std::u16string_view other) const { return view() == other; }

  void append(std::u16string_view more);
  // Replaces the units with those of UTF-8 text, converted straight into the block; false (and
  // empty) when the text is not well-formed UTF-8.
  bool assign_utf8(std::string_view utf8);
  Utf16Units& operator+=(std::u16string_view more) {
    append(more);
    return *this;
  }
  // Keeps the first `count` units (at most the size).
  void truncate(size_t count) {
    if (block_ && count < block_->size) block_->size = count;
  }

 private:
  struct Block {
    size_t size;
    size_t capacity;
  };
  static char16_t* units(Block* b) { return reinterpret_cast<char16_t*>(b + 1); }
  static const char16_t* units(const Block* b) { return reinterpret_cast<const char16_t*>(b + 1); }
  void release() {
    ::operator delete(block_);
    block_ = nullptr;
  }

  Block* block_ = nullptr;
};

struct ContentDeleted {
  uint64_t length = 0;
};
// Legacy JSON elements, kept as their JSON texts ("undefined" for undefined).
struct ContentJson {
  Boxed<std::vector<std::string>> texts;
};
// Bytes that a binary content makes when it is read or sent instead of holding them: what
// makes them is kept in their place. They never change: every reading gives the same bytes.
class BinarySource {
 public:
  virtual ~BinarySource() = default;
  virtual uint64_t size() const = 0;
  // Hands the bytes in order to `piece`, exactly `size()` of them in all.
  virtual void each_piece(const std::function<void(std::string_view)>& piece) const = 0;
  // The bytes, when the source holds them as they are.
  virtual const std::string* held() const { return nullptr; }
};

// A byte buffer: its bytes held, or made by a source. Copies share them (neither ever changes).
class ContentBinary {
 public:
  ContentBinary() = default;
  ContentBinary(std::string bytes);  // NOLINT: held bytes convert
  explicit ContentBinary(std::shared_ptr<const BinarySource> source) : source_(std::move(source)) {}

  uint64_t size() const { return source_ ? source_->size() : 0; }
  // The bytes in order, in one piece when held.
  void each_piece(const std::function<void(std::string_view)>& piece) const {
    if (source_) source_->each_piece(piece);
  }
  // The bytes when they are held, else null.
  const std::string* held() const;
  // A copy of the bytes, made when a source makes them.
  std::string bytes() const;
  // The bytes: those held, or made into `made`.
  std::string_view read(std::string& made) const {
    if (const std::string* h = held()) return *h;
    made = bytes();
    return made;
  }

 private:
  std::shared_ptr<const BinarySource> source_;
};
struct ContentString {
  Utf16Units text;
};
// A JSON value embedded in a text, kept as its JSON text.
struct ContentEmbed {
  Boxed<std::string> json;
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
// more in a vector of their own. 16 bytes: the state lives in the spare byte of the value held
// in place, and the vector's address in that value's payload while it is undefined.
class AnyValues {
 public:
  AnyValues() = default;
  AnyValues(std::initializer_list<Any> values);
  AnyValues(const AnyValues& other);
  AnyValues(AnyValues&& other) noexcept { take(other); }
  AnyValues& operator=(const AnyValues& other);
  AnyValues& operator=(AnyValues&& other) noexcept;
  ~AnyValues() { drop_vector(); }

  size_t size() const { return state() == kNone ? 0 : state() == kOne ? 1 : many()->size(); }
  bool empty() const { return size() == 0; }
  const Any* begin() const { return state() == kMany ? many()->data() : &one_; }
  const Any* end() const { return begin() + size(); }
  Any* begin() { return state() == kMany ? many()->data() : &one_; }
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
  enum State : uint8_t { kNone = 0, kOne = 1, kMany = 2 };
  State state() const { return static_cast<State>(one_.spare_); }
  void set_state(State s) { one_.spare_ = s; }
  std::vector<Any>* many() const { return one_.scalar_.arr; }
  // Holds `values` as the vector form; `one_` must be undefined.
  void hold_vector(std::vector<Any>* values) {
    one_.scalar_.arr = values;
    set_state(kMany);
  }
  // Moves the values of `other` into this empty one; `other` is left empty.
  void take(AnyValues& other) noexcept;
  // Leaves no values (and no vector).
  void drop_vector() {
    if (state() == kMany) {
      delete many();
      one_.scalar_.arr = nullptr;
    }
    set_state(kNone);
  }

  // kNone: undefined. kOne: the only value. kMany: undefined, its payload the vector.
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
// At most the bytes `content_write` takes for the whole content, found without writing it.
uint64_t content_encoded_size_bound(const Content& c);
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
