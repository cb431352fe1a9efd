// Any: a plain value of the update format (lib0's `Any`): undefined, null, numbers in the three
// wire forms plus bigint, booleans, strings, objects, arrays and byte buffers. A decoded value
// keeps its wire form, so re-encoding it gives the same bytes; `Any::number` picks the form a
// Yjs peer would pick for a double.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qp::crdt {

// The text of a String or Bytes value: never changed once made, and shared by the copies of the
// value (and, within a document, by equal values: see TextPool).
struct SharedText {
  explicit SharedText(std::string t) : text(std::move(t)) {}
  std::atomic<uint32_t> refs{1};
  // The low half of the text's hash, noted by a TextPool that holds the text (in the room the
  // count leaves before the text), so that its probes pass other texts and it regrows without
  // hashing a text again. Written only with the same value: texts never change.
  std::atomic<uint32_t> pool_hash{0};
  std::string text;
};

class Any {
 public:
  // The kinds from String on are those that may hold a heap part (release() tells them so).
  enum class Kind : uint8_t { Undefined, Null, Integer, Float32, Float64, BigInt, Bool, String, Object, Array, Bytes };
  static_assert(Kind::Object > Kind::String && Kind::Array > Kind::String && Kind::Bytes > Kind::String);
  using Object = std::vector<std::pair<std::string, Any>>;
  using Array = std::vector<Any>;

  Any() = default;  // undefined
  Any(const Any& other) : kind_(other.kind_), scalar_(other.scalar_) { copy_heap(); }
  Any(Any&& other) noexcept : kind_(other.kind_), scalar_(other.scalar_) { other.forget_heap(); }
  Any& operator=(const Any& other) {
    if (this != &other) *this = Any(other);
    return *this;
  }
  Any& operator=(Any&& other) noexcept {
    if (this != &other) {
      release();
      kind_ = other.kind_;
      scalar_ = other.scalar_;
      other.forget_heap();
    }
    return *this;
  }
  ~Any() { release(); }

  static Any undefined() { return Any(); }
  static Any null() { return make(Kind::Null); }
  // A number in the form a Yjs peer writes it: an integer when whole and |n| <= 2^31 - 1, a
  // 32-bit float when exact in one, else a 64-bit float.
  static Any number(double n);
  static Any integer(double n) { Any a = make(Kind::Integer); a.scalar_.num = n; return a; }
  static Any float32(float n) { Any a = make(Kind::Float32); a.scalar_.num = n; return a; }
  static Any float64(double n) { Any a = make(Kind::Float64); a.scalar_.num = n; return a; }
  static Any bigint(int64_t n) { Any a = make(Kind::BigInt); a.scalar_.big = n; return a; }
  static Any boolean(bool b) { Any a = make(Kind::Bool); a.scalar_.big = b ? 1 : 0; return a; }
  static Any string(std::string utf8) { return text(Kind::String, std::move(utf8)); }
  static Any bytes(std::string data) { return text(Kind::Bytes, std::move(data)); }
  // An empty object or array holds nothing on the heap (readers see the shared empty one).
  static Any object(Object members) {
    Any a = make(Kind::Object);
    if (!members.empty()) a.scalar_.obj = new Object(std::move(members));
    return a;
  }
  static Any array(Array items) {
    Any a = make(Kind::Array);
    if (!items.empty()) a.scalar_.arr = new Array(std::move(items));
    return a;
  }

  Kind kind() const { return kind_; }
  bool is_number() const { return kind_ == Kind::Integer || kind_ == Kind::Float32 || kind_ == Kind::Float64; }
  double as_number() const { return is_number() ? scalar_.num : 0; }  // Integer, Float32, Float64
  int64_t as_bigint() const { return has_big() ? scalar_.big : 0; }
  bool as_bool() const { return has_big() && scalar_.big != 0; }
  // String (UTF-8) and Bytes; empty for other kinds.
  const std::string& as_string() const { return has_text() && scalar_.text ? scalar_.text->text : kNoText; }
  // The members of an Object and the elements of an Array; empty for other kinds.
  const Object& as_object() const { return kind_ == Kind::Object && scalar_.obj ? *scalar_.obj : kNoObject; }
  const Array& as_array() const { return kind_ == Kind::Array && scalar_.arr ? *scalar_.arr : kNoArray; }
  // Writable members and elements. On a value of another kind these give an empty scratch list
  // that the value does not keep: the value never changes kind.
  Object& as_object();
  Array& as_array();

  // Value equality; the three number forms compare by numeric value.
  bool operator==(const Any& other) const;

 private:
  friend class TextPool;
  friend class AnyValues;
  static const std::string kNoText;
  static const Object kNoObject;
  static const Array kNoArray;

  static Any make(Kind k) { Any a; a.kind_ = k; return a; }
  static Any text(Kind k, std::string s) {
    Any a = make(k);
    a.scalar_.text = s.empty() ? nullptr : new SharedText(std::move(s));
    return a;
  }
  bool has_big() const { return kind_ == Kind::BigInt || kind_ == Kind::Bool; }
  bool has_text() const { return kind_ == Kind::String || kind_ == Kind::Bytes; }
  bool has_heap() const { return has_text() || kind_ == Kind::Object || kind_ == Kind::Array; }
  // After a bitwise copy of another value: takes a reference to its text, or copies its members.
  void copy_heap() {
    if (has_text()) {
      if (scalar_.text) scalar_.text->refs.fetch_add(1, std::memory_order_relaxed);
    } else if (kind_ == Kind::Object) {
      if (scalar_.obj) scalar_.obj = new Object(*scalar_.obj);
    } else if (kind_ == Kind::Array) {
      if (scalar_.arr) scalar_.arr = new Array(*scalar_.arr);
    }
  }
  // After handing the heap part to another value: keeps the kind, holds nothing.
  void forget_heap() {
    if (has_heap()) scalar_.text = nullptr;
  }
  // Inline for the values that hold nothing on the heap (numbers, and the many values moved
  // from on their way into an item), which most destructions and assignments meet.
  void release() {
    if (kind_ >= Kind::String) release_heap();
  }
  void release_heap() {
    if (has_text()) {
      if (scalar_.text && scalar_.text->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete scalar_.text;
    } else if (kind_ == Kind::Object) {
      delete scalar_.obj;
    } else if (kind_ == Kind::Array) {
      delete scalar_.arr;
    }
  }

  // 16 bytes in all: a value is held once per map entry of a document, and most are numbers or
  // short texts. `spare_` is not part of the value: copies and assignments leave it alone, and
  // a container holding a value in place (AnyValues) keeps its own state there.
  Kind kind_ = Kind::Undefined;
  uint8_t spare_ = 0;
  union Scalar {
    double num;         // Integer, Float32, Float64
    int64_t big;        // BigInt, Bool
    SharedText* text;   // String and Bytes: one reference; null for an empty text
    Object* obj;        // Object: owned; null when empty
    Array* arr;         // Array: owned; null when empty
  } scalar_{0};
};

// One copy of each distinct text among the values a document holds: an opened deck writes the
// same few texts (kinds, geometries, style JSON) under every shape. The pool holds a reference to
// each text; texts only the pool still holds are dropped as the pool grows.
class TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool();

  // Makes a String or Bytes value share the pool's copy of its text; other values are left as
  // they are.
  void share(Any& value);
  // A String value of `text` sharing the pool's copy, which is made when the pool has none: what
  // `share` makes of Any::string(std::string(text)), without a copy made and dropped first.
  Any string(std::string_view text);
  size_t size() const { return count_; }

 private:
  // The slot of `text` (whose hash has `hash` as its low half), or the empty one where it goes.
  size_t probe(std::string_view text, uint32_t hash) const;
  // A text that `string` was last asked for at the same address and length, and the pool's copy
  // it gave: a writer passes the same few texts (names it holds, texts it keeps and writes
  // again) from the same place many times. The copy is taken again only when its bytes equal
  // those asked for; regrowing the pool, which may let copies go, forgets them all.
  struct Recent {
    const char* data = nullptr;
    size_t size = 0;
    SharedText* text = nullptr;
  };
  static constexpr size_t kRecent = 16;
  Recent& recent_for(std::string_view text) {
    return recent_[((reinterpret_cast<uintptr_t>(text.data()) >> 3) ^ text.size()) & (kRecent - 1)];
  }
  // The empty slot where a text of that hash goes, the pool holding no equal text.
  size_t free_slot(uint32_t hash) const;
  void grow();

  std::vector<SharedText*> slots_;  // open addressing with linear probing; null is an empty slot
  size_t count_ = 0;
  Recent recent_[kRecent];
};

// Reads one JSON text as a value (numbers as `Any::number`); false on malformed text, trailing
// non-space, or nesting deeper than the value depth limit.
bool any_from_json(std::string_view text, Any& out);
// Writes a value as JSON text (undefined as null, bytes as an array of numbers, bigint as a
// number), keys in stored order.
std::string any_to_json(const Any& value);

}  // namespace qp::crdt
