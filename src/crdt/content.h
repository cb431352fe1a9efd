// Content: what an item holds, one of the content kinds of the update format. The wire ref of
// each kind is its index in `kContentRefs`; 0 (GC) and 10 (skip) are structs, not contents.
//
// Lengths count clock units: characters of a string in UTF-16 code units (held as UTF-8),
// elements of a JSON or Any list, and 1 for every other kind.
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

// The characters of a string content, held as the UTF-8 they travel and are read as, with their
// length in UTF-16 code units (what a string's clocks and a text's positions count): one heap
// block with the units, size and capacity in front of the bytes, so that an item holds a
// pointer. Null when empty. Only whole characters are held: a cut between the halves of a
// surrogate pair leaves U+FFFD on both sides, as Yjs does.
class Utf8Text {
 public:
  Utf8Text() = default;
  // Well-formed UTF-8 of `units` UTF-16 units (counted by the caller).
  Utf8Text(std::string_view utf8, uint64_t units) { append(utf8, units); }
  // UTF-16 units, converted (a lone surrogate half becomes U+FFFD, one unit for one).
  Utf8Text(std::u16string_view units);
  Utf8Text(const std::u16string& units) : Utf8Text(std::u16string_view(units)) {}
  Utf8Text(const char16_t* units) : Utf8Text(std::u16string_view(units)) {}
  Utf8Text(const Utf8Text& other) : Utf8Text(other.view(), other.size()) {}
  Utf8Text(Utf8Text&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  Utf8Text& operator=(const Utf8Text& other) {
    if (this != &other) *this = Utf8Text(other);
    return *this;
  }
  Utf8Text& operator=(Utf8Text&& other) noexcept {
    if (this != &other) {
      release();
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }
  ~Utf8Text() { release(); }

  // UTF-16 units.
  uint64_t size() const { return block_ ? block_->units : 0; }
  bool empty() const { return size() == 0; }
  size_t bytes() const { return block_ ? block_->size : 0; }
  // The UTF-8 bytes.
  std::string_view view() const { return block_ ? std::string_view(chars(block_), block_->size) : std::string_view(); }
  // The units, converted (for tests and rare readers).
  std::u16string units() const;
  // The unit at `index` (less than size()): half of a pair for a four-byte character.
  char16_t unit(uint64_t index) const;
  // Appends the UTF-8 of units [from, to) (to at most size()) to `out`; a half of a pair cut off
  // at either end is written as U+FFFD.
  void append_units(uint64_t from, uint64_t to, std::string& out) const;

  // Appends well-formed UTF-8 of `units` units.
  void append(std::string_view utf8, uint64_t units);
  Utf8Text& operator+=(const Utf8Text& more) {
    append(more.view(), more.size());
    return *this;
  }
  // Replaces the text with UTF-8 text, checked and counted in one pass; false (and empty) when
  // the text is not well-formed UTF-8.
  bool assign_utf8(std::string_view utf8);
  // Cuts the text after `offset` units (at most the size): keeps the left part and returns the
  // right one.
  Utf8Text split_off(uint64_t offset);
  // A hold on the bytes view() shows now, which keeps them as they are for as long as the hold
  // lives, whatever becomes of the text (a reader that keeps a long text copies no byte of it).
  // The text's block is shared from then on: it is never written in place again, and goes when
  // the text and every hold have let go of it. Null for an empty text.
  std::shared_ptr<const void> hold() const;

 private:
  // `capacity` is the room for bytes while the block is the text's alone; once held it is never
  // written again, and the field counts the block's holders (the text among them) with
  // kHeld set, read and written atomically (holds may go on other threads).
  struct Block {
    size_t units;
    size_t size;
    size_t capacity;
  };
  static constexpr size_t kHeld = size_t{1} << (sizeof(size_t) * 8 - 1);
  static char* chars(Block* b) { return reinterpret_cast<char*>(b + 1); }
  static const char* chars(const Block* b) { return reinterpret_cast<const char*>(b + 1); }
  // A block with room for `capacity` bytes, holding none.
  static Block* make_block(size_t capacity);
  // The room left in the block for bytes written in place: none once it is held.
  static size_t room(const Block* b);
  // Lets go of the text's or a hold's share of a block.
  static void let_go(const Block* b);
  // The byte at which unit `index` (at most the size) begins; `inside` when it is the second half
  // of a pair (the byte is then that of the four-byte character).
  size_t byte_of(uint64_t index, bool& inside) const;
  void release() {
    if (block_) let_go(block_);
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
  Utf8Text text;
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
  // Holds `value` as the only value; there must be none yet (a content just made).
  void hold_one(Any&& value) {
    // The place holds an undefined value, which owns nothing: the value's parts are taken as
    // they are, without the assignment's release of what the place held.
    one_.kind_ = value.kind_;
    one_.scalar_ = value.scalar_;
    value.forget_heap();
    set_state(kOne);
  }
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
// Bytes of a variable-length unsigned or signed integer, at most.
inline constexpr uint64_t kVarIntBound = 10;
// At most the bytes a value that is neither an object nor an array takes when encoded: its tag,
// and a number, or a text's length and bytes.
inline uint64_t any_flat_encoded_size_bound(const Any& v) {
  const bool text = v.kind() == Any::Kind::String || v.kind() == Any::Kind::Bytes;
  return 1 + kVarIntBound + (text ? v.as_string().size() : 0);
}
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
