/*
 * Stores what a document item holds and carries it to and from the update format. Utf8Text,
 * ContentBinary and AnyValues manage the memory of the larger kinds, while the free functions
 * below them dispatch on the variant's index. That index doubles as the wire ref, so the numbered
 * cases must follow the order of the alternatives in Content. Contents come in through
 * content_read, are cut and joined in place by content_splice and content_merge, and go out
 * through content_write. Offsets count clock units; for strings, byte_of turns them into byte
 * positions.
 */
#include "crdt/content.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/utf.h"
#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/lib0_decoder.h"
#include "crdt/lib0_encoder.h"
#include "crdt/small_vector.h"

namespace qp::crdt {

// The accessors of a default-constructed mark or sub-document return references, so they need
// objects that outlive the call; these empty statics are what they refer to.
const std::string ContentFormat::kNoText;
const std::shared_ptr<const Any> ContentFormat::kNoValue;
const std::string ContentDoc::kNoGuid;

namespace {

// U+FFFD: three bytes of UTF-8 but one UTF-16 unit, the same length as the surrogate half it
// stands in for. This is why replacing a half leaves unit counts and clocks unchanged.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes of the UTF-8 character whose lead byte is `lead`.
size_t lead_bytes(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Bytes a binary content holds as they are.
class HeldBinary final : public BinarySource {
 public:
  explicit HeldBinary(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  void each_piece(const std::function<void(std::string_view)>& piece) const override { piece(bytes_); }
  const std::string* held() const override { return &bytes_; }

 private:
  std::string bytes_;
};

// What held() points to for an empty content. Null is kept for the other case, where a source
// makes the bytes on demand.
const std::string kNoBytes;

}  // namespace

ContentBinary::ContentBinary(std::string bytes) {
  // Empty bytes get no source at all: size() then reads 0 from the null pointer and each_piece()
  // hands out nothing.
  if (!bytes.empty()) source_ = std::make_shared<const HeldBinary>(std::move(bytes));
}

const std::string* ContentBinary::held() const { return source_ ? source_->held() : &kNoBytes; }

std::string ContentBinary::bytes() const {
  if (const std::string* h = held()) return *h;
  std::string out;
  out.reserve(static_cast<size_t>(size()));
  each_piece([&](std::string_view piece) { out.append(piece); });
  return out;
}

Utf8Text::Utf8Text(std::u16string_view units) {
  if (units.empty()) return;
  // The unit count passed on is that of the input, not a recount of the result. It holds because a
  // lone surrogate half becomes U+FFFD, one unit for one.
  const std::string utf8 = utf16_to_utf8(units);
  append(utf8, units.size());
}

// Header and bytes share one allocation, with the bytes starting right after the header, so one
// delete frees both. The capacity must leave the top bit clear, since that bit is kHeld.
Utf8Text::Block* Utf8Text::make_block(size_t capacity) {
  auto* b = static_cast<Block*>(::operator new(sizeof(Block) + capacity));
  b->units = 0;
  b->size = 0;
  b->capacity = capacity;
  return b;
}

size_t Utf8Text::room(const Block* b) {
  // Once a block is held this field is a holder count that other threads may be lowering, hence
  // the atomic read. A held block reports no room even if the text is its last holder again,
  // because kHeld is not cleared.
  const size_t capacity = std::atomic_ref<size_t>(const_cast<Block*>(b)->capacity).load(std::memory_order_relaxed);
  return (capacity & kHeld) ? 0 : capacity;
}

void Utf8Text::let_go(const Block* b) {
  std::atomic_ref<size_t> capacity(const_cast<Block*>(b)->capacity);
  // Without kHeld the text is the sole owner and the block is freed at once. With it, fetch_sub
  // returns the count before the decrement: for a text and one hold, the first to let go sees
  // kHeld|2 and returns, the second sees kHeld|1 and deletes.
  const size_t was = capacity.load(std::memory_order_relaxed);
  // The last holder frees the block; what the others did with it is seen first.
  if ((was & kHeld) && capacity.fetch_sub(1, std::memory_order_acq_rel) != (kHeld | 1)) return;
  ::operator delete(const_cast<Block*>(b));
}

std::shared_ptr<const void> Utf8Text::hold() const {
  if (!block_) return nullptr;
  std::atomic_ref<size_t> capacity(block_->capacity);
  // A failed exchange reloads `was`, so each try computes the new count from the current value.
  // The first hold replaces the capacity with kHeld|2, the next makes it kHeld|3, and so on; the
  // capacity itself is lost, which is fine as the block gets no more bytes.
  size_t was = capacity.load(std::memory_order_relaxed);
  // A block not held yet is held by the text and this hold.
  while (!capacity.compare_exchange_weak(was, (was & kHeld) ? was + 1 : (kHeld | 2), std::memory_order_relaxed)) {
  }
  return std::shared_ptr<const void>(block_, [](const void* b) { let_go(static_cast<const Block*>(b)); });
}

// `utf8` may be a view of this same text, as in `t += t`. `units` is added as given, so a wrong
// count would shift every later position. Growth example: a full block of 10 bytes that gets 1
// more needs 11 and is replaced by one of 20; a held block has no room, so its replacement has
// exactly the bytes needed.
void Utf8Text::append(std::string_view utf8, uint64_t units) {
  if (utf8.empty()) return;
  const size_t size = bytes();
  const size_t need = size + utf8.size();
  const size_t free = block_ ? room(block_) : 0;
  if (!block_ || need > free) {
    // Grows by doubling, as appends come one after another when texts are typed (a held block,
    // whose bytes are not written again, is copied into one of its size).
    const size_t capacity = block_ ? std::max(need, free * 2) : need;
    Block* grown = make_block(capacity);
    grown->units = this->size();
    grown->size = size;
    if (block_ != nullptr && size != 0) std::memcpy(chars(grown), chars(block_), size);
    // The new bytes are copied before the old block goes: they may lie in it.
    std::memcpy(chars(grown) + size, utf8.data(), utf8.size());
    // Lets go of the text's share only: if there are holds on the old block, they keep it and its
    // bytes alive.
    release();
    block_ = grown;
  } else {
    std::memmove(chars(block_) + size, utf8.data(), utf8.size());
  }
  block_->size = need;
  block_->units += units;
}

// `utf8` must not point into this text's own bytes: unlike append, this releases the old block
// before it copies anything.
bool Utf8Text::assign_utf8(std::string_view utf8) {
  release();
  if (utf8.empty()) return true;
  // A few ASCII characters (a keystroke, a short word) are one unit a byte and well formed.
  if (utf8.size() <= 16 && std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    Block* b = make_block(utf8.size());
    std::memcpy(chars(b), utf8.data(), utf8.size());
    b->size = utf8.size();
    b->units = utf8.size();
    block_ = b;
    return true;
  }
  // Copied and checked a stretch at a time, each stretch checked where it was just written (still
  // in the processor's caches), so that a long text is read from the update once. A stretch ends
  // before a byte that begins a character, so that the text is well formed exactly when each
  // stretch is.
  constexpr size_t kStretch = 8 * 1024;
  // The block stays local until the whole text has passed the check, so a failure frees it here
  // and leaves the text empty, as release() made it.
  Block* b = make_block(utf8.size());
  char* out = chars(b);
  uint64_t units = 0;
  for (size_t from = 0; from < utf8.size();) {
    // A stretch that would end inside a character is lengthened by the loop below. If byte 8192 is
    // the second byte of a two-byte character, the first stretch ends at 8193 and the next one
    // starts on a lead byte.
    size_t to = std::min(utf8.size(), from + kStretch);
    while (to < utf8.size() && (static_cast<unsigned char>(utf8[to]) & 0xC0) == 0x80) ++to;
    std::memcpy(out + from, utf8.data() + from, to - from);
    uint64_t stretch = 0;
    if (!utf8_valid_utf16_length(std::string_view(out + from, to - from), stretch)) {
      ::operator delete(b);
      return false;
    }
    units += stretch;
    from = to;
  }
  b->size = utf8.size();
  b->units = units;
  block_ = b;
  return true;
}

size_t Utf8Text::byte_of(uint64_t index, bool& inside) const {
  const std::string_view text = view();
  // ASCII text: one byte a unit.
  inside = false;
  // Each character longer than one byte has fewer units than bytes, so equal totals mean that all
  // are ASCII and the index is the byte.
  if (text.size() == size()) return static_cast<size_t>(index);
  size_t byte = 0;
  uint64_t unit = 0;
  utf8_advance_to_unit(text, byte, unit, index);
  // Stepping goes by whole characters, so an index inside a pair is overshot by one unit. In "a😀b"
  // index 2 is the second half of the emoji: the walk stops at byte 5, unit 3, and the result is 5
  // - 4 = 1, where the emoji begins.
  inside = unit != index;
  return inside ? byte - 4 : byte;
}

std::u16string Utf8Text::units() const {
  std::u16string out;
  utf8_to_utf16(view(), out);
  return out;
}

// `index` must be below size(), as the byte found is read without a check. One character alone is
// converted; a four-byte one gives two units, and `inside` picks the second.
char16_t Utf8Text::unit(uint64_t index) const {
  bool inside = false;
  const size_t byte = byte_of(index, inside);
  const std::string_view text = view();
  const auto lead = static_cast<unsigned char>(text[byte]);
  // A character of one byte is its own unit (and never half of a pair).
  if (lead < 0x80) return static_cast<char16_t>(lead);
  const size_t length = lead_bytes(lead);
  std::u16string one;
  utf8_to_utf16(text.substr(byte, length), one);
  return inside ? one[1] : one[0];
}

void Utf8Text::append_units(uint64_t from, uint64_t to, std::string& out) const {
  // Only the upper end is clamped; an empty or reversed range adds nothing. For "a😀b", [0, 2)
  // gives "a" and U+FFFD, and [2, 4) gives U+FFFD and "b": the cut half is replaced on whichever
  // side it falls.
  to = std::min<uint64_t>(to, size());
  if (from >= to) return;
  bool from_inside = false, to_inside = false;
  size_t begin = byte_of(from, from_inside);
  const size_t end = byte_of(to, to_inside);
  if (from_inside) {
    out += kReplacement;
    begin += 4;
    if (begin > end) return;  // the range was that half alone
  }
  out.append(view().substr(begin, end - begin));
  if (to_inside) out += kReplacement;
}

// The right part is copied out first, because shortening the left lets a later append overwrite
// those bytes. Cutting "a😀b" (4 units) at 2 gives "a" with U+FFFD and U+FFFD with "b": 2 units
// each, so the total stays 4.
Utf8Text Utf8Text::split_off(uint64_t offset) {
  if (offset >= size()) return Utf8Text();
  bool inside = false;
  const size_t byte = byte_of(offset, inside);
  const std::string_view text = view();
  Utf8Text right;
  if (inside) {
    // A surrogate pair cannot be split: both halves become replacement characters.
    right.append(kReplacement, 1);
    right.append(text.substr(byte + 4), size() - offset - 1);
  } else {
    right.append(text.substr(byte), size() - offset);
  }
  // The left part keeps its bytes up to the cut (and the replacement of a cut character).
  block_->size = byte;
  // If the block is held, just its size and unit count change here. The bytes past the cut stay in
  // place for the holds, and the append below finds no room and moves the text to a new block.
  block_->units = offset - (inside ? 1 : 0);
  if (inside) append(kReplacement, 1);
  return right;
}

AnyValues::AnyValues(std::initializer_list<Any> values) {
  reserve(values.size());
  for (const Any& v : values) push_back(v);
}

AnyValues::AnyValues(const AnyValues& other) {
  if (other.state() == kMany) {
    hold_vector(new std::vector<Any>(*other.many()));
  } else {
    one_ = other.one_;
    set_state(other.state());
  }
}

// This object must have no vector of its own, as its pointer would be overwritten. A vector
// changes owner without its values being moved, and `other` drops the pointer so that it is not
// deleted twice.
void AnyValues::take(AnyValues& other) noexcept {
  if (other.state() == kMany) {
    hold_vector(other.many());
    other.one_.scalar_.arr = nullptr;
  } else {
    one_ = std::move(other.one_);
    other.one_ = Any();
    // `other` is asked for its state after its value was reset, which relies on assigning to an
    // Any leaving the spare byte as it was.
    set_state(other.state());
  }
  other.set_state(kNone);
}

AnyValues& AnyValues::operator=(const AnyValues& other) {
  // The copy is complete before the old values are dropped, so if copying throws, this object is
  // unchanged.
  if (this != &other) *this = AnyValues(other);
  return *this;
}

AnyValues& AnyValues::operator=(AnyValues&& other) noexcept {
  if (this != &other) {
    // Has to come before one_ is reset: the vector's address lives in one_'s payload and would be
    // lost with it.
    drop_vector();
    one_ = Any();
    take(other);
  }
  return *this;
}

void AnyValues::push_back(Any value) {
  switch (state()) {
    case kNone:
      one_ = std::move(value);
      set_state(kOne);
      return;
    case kOne: {
      auto* v = new std::vector<Any>();
      v->reserve(2);
      v->push_back(std::move(one_));
      v->push_back(std::move(value));
      // one_ must be undefined before hold_vector stores the pointer in its payload; otherwise
      // that payload could still belong to a value.
      one_ = Any();
      hold_vector(v);
      return;
    }
    case kMany: many()->push_back(std::move(value)); return;
  }
}

// `count` is the total wanted, not the number to add. From 2 up it switches to the vector form
// even with no values yet, so kMany can go with a size of 0 or 1, and callers should ask size()
// rather than the state.
void AnyValues::reserve(size_t count) {
  if (count < 2) return;
  if (state() == kMany) {
    many()->reserve(count);
    return;
  }
  auto* v = new std::vector<Any>();
  v->reserve(count);
  if (state() == kOne) v->push_back(std::move(one_));
  one_ = Any();
  hold_vector(v);
}

AnyValues AnyValues::split_off(size_t offset) {
  AnyValues right;
  size_t n = size();
  if (offset >= n) return right;
  right.reserve(n - offset);
  for (size_t i = offset; i < n; ++i) right.push_back(std::move((*this)[i]));
  if (offset == 0) {
    drop_vector();
    one_ = Any();
  } else if (offset == 1) {
    // A single remaining value goes back in place. It is moved out first because drop_vector
    // deletes the vector it sits in. Since offset is below n, there are at least two values here,
    // hence a vector.
    Any first = std::move((*this)[0]);
    drop_vector();
    one_ = std::move(first);
    set_state(kOne);
  } else {
    many()->erase(many()->begin() + static_cast<std::ptrdiff_t>(offset), many()->end());
  }
  return right;
}

void AnyValues::append(const AnyValues& other) {
  if (other.empty()) return;
  if (state() == kMany) {
    // Grows geometrically: a run of merges appends one value after another.
    many()->insert(many()->end(), other.begin(), other.end());
    return;
  }
  reserve(size() + other.size());
  for (const Any& v : other) push_back(v);
}
const std::shared_ptr<const Any> ContentDoc::kNoOptions;

// Contents without a case of their own take one clock unit, formats included, although
// content_countable leaves those out of the index space.
uint64_t content_length(const Content& c) {
  switch (c.index()) {
    case 1: return std::get<ContentDeleted>(c).length;
    case 2: return std::get<ContentJson>(c).texts->size();
    case 4: return std::get<ContentString>(c).text.size();
    case 8: return std::get<ContentAny>(c).values.size();
    case 0: return 0;
    default: return 1;
  }
}

bool content_countable(const Content& c) {
  return !(std::holds_alternative<ContentDeleted>(c) || std::holds_alternative<ContentFormat>(c) ||
           std::holds_alternative<std::monostate>(c));
}

// `offset` must not exceed the content's length: the subtraction for deleted runs would wrap. A
// deleted run of 10 cut at 4 leaves 4 in `c` and returns 6, with the right length taken before the
// left is shortened.
Content content_splice(Content& c, uint64_t offset) {
  switch (c.index()) {
    case 1: {
      auto& d = std::get<ContentDeleted>(c);
      ContentDeleted right{d.length - offset};
      d.length = offset;
      return right;
    }
    case 2: {
      auto& v = *std::get<ContentJson>(c).texts;
      ContentJson right{std::vector<std::string>{std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(offset)),
                         std::make_move_iterator(v.end())}};
      v.resize(offset);
      return right;
    }
    case 4: return ContentString{std::get<ContentString>(c).text.split_off(offset)};
    case 8: return ContentAny{std::get<ContentAny>(c).values.split_off(offset)};
    default: return std::monostate{};  // single-unit kinds are never cut
  }
}

// False means that `left` is untouched. Only the kinds are compared, not whether the two follow
// each other. Merging undoes a splice, except for a string cut inside a pair, which keeps its two
// U+FFFD.
bool content_merge(Content& left, const Content& right) {
  if (left.index() != right.index()) return false;
  switch (left.index()) {
    case 1: std::get<ContentDeleted>(left).length += std::get<ContentDeleted>(right).length; return true;
    case 2: {
      auto& l = *std::get<ContentJson>(left).texts;
      const auto& r = *std::get<ContentJson>(right).texts;
      l.insert(l.end(), r.begin(), r.end());
      return true;
    }
    case 4: std::get<ContentString>(left).text += std::get<ContentString>(right).text; return true;
    case 8: std::get<ContentAny>(left).values.append(std::get<ContentAny>(right).values); return true;
    default: return false;
  }
}

// Copying the pointer of a nested type would make two items name the same branch, so the new item
// gets a fresh one with the type and name but no children.
Content content_copy(Doc& doc, const Content& c) {
  if (const auto* t = std::get_if<ContentType>(&c)) {
    return ContentType{doc.alloc_branch(t->type->type, t->type->name())};
  }
  return c;
}

// content_read expects a name after exactly these two refs, so both conditions have to change
// together.
void type_write(TypeRef ref, const std::string& name, Lib0Encoder& enc) {
  enc.write_var_uint(static_cast<uint8_t>(ref));
  if (ref == TypeRef::XmlElement || ref == TypeRef::XmlHook) enc.write_string(name);
}

namespace {

// At most the bytes `write_any` takes for the value; an explicit stack, as values may nest
// arbitrarily deep.
uint64_t any_encoded_size_bound(const Any& root) {
  // Most values are scalars or texts: no list to walk.
  if (root.kind() != Any::Kind::Object && root.kind() != Any::Kind::Array) return any_flat_encoded_size_bound(root);
  // The sum does not depend on the order of the walk. For the array [1, "ab"] it is 11 for the
  // array, 11 for the number and 11 + 2 for the text: 35.
  uint64_t total = 0;
  // Most lists are short and shallow: their walk stays in place.
  SmallVector<const Any*, 16> todo{&root};
  while (!todo.empty()) {
    const Any* v = todo.back();
    todo.pop_back();
    total += 1 + kVarIntBound;  // tag, and a number, length or count
    switch (v->kind()) {
      case Any::Kind::String:
      case Any::Kind::Bytes: total += v->as_string().size(); break;
      case Any::Kind::Object:
        for (const auto& [key, value] : v->as_object()) {
          total += kVarIntBound + key.size();
          todo.push_back(&value);
        }
        break;
      case Any::Kind::Array:
        for (const Any& value : v->as_array()) todo.push_back(&value);
        break;
      default: break;
    }
  }
  return total;
}

}  // namespace

uint64_t content_encoded_size_bound(const Content& c) {
  // Covers the length, count or type ref that a content starts with; the cases add the rest. A
  // string of 5 bytes is bounded by 15.
  uint64_t total = kVarIntBound;
  switch (c.index()) {
    case 2:
      for (const auto& text : *std::get<ContentJson>(c).texts) total += kVarIntBound + text.size();
      break;
    case 3: total += std::get<ContentBinary>(c).size(); break;
    // The bytes held (written from an offset inside a pair, its half takes three bytes, not four).
    case 4: total += std::get<ContentString>(c).text.bytes(); break;
    case 5: total += std::get<ContentEmbed>(c).json->size(); break;
    case 6:
      total += kVarIntBound + std::get<ContentFormat>(c).key().size() + std::get<ContentFormat>(c).json().size();
      break;
    case 7: total += kVarIntBound + std::get<ContentType>(c).type->name().size(); break;
    case 8:
      for (const Any& v : std::get<ContentAny>(c).values) total += any_encoded_size_bound(v);
      break;
    case 9: {
      const auto& d = std::get<ContentDoc>(c);
      // Missing options are written as an empty object, which takes a tag and a count.
      total += kVarIntBound + d.guid().size() + (d.options() ? any_encoded_size_bound(*d.options()) : 1 + kVarIntBound);
      break;
    }
    default: break;
  }
  return total;
}

// Writes the payload but not the content ref. `offset` skips clock units in deleted, JSON, string
// and Any contents and must not exceed their length, since the counts are subtracted unsigned; the
// other kinds ignore it and go out whole.
void content_write(const Content& c, Lib0Encoder& enc, uint64_t offset) {
  switch (c.index()) {
    case 1: enc.write_var_uint(std::get<ContentDeleted>(c).length - offset); break;
    case 2: {
      const auto& v = *std::get<ContentJson>(c).texts;
      enc.write_var_uint(v.size() - offset);
      for (size_t i = offset; i < v.size(); ++i) enc.write_string(v[i]);
      break;
    }
    case 3: {
      const auto& b = std::get<ContentBinary>(c);
      // The length goes out before the bytes exist, so a source whose pieces do not add up to
      // size() would garble whatever follows in the update.
      enc.write_var_uint(b.size());
      b.each_piece([&](std::string_view piece) { enc.write_raw(piece); });
      break;
    }
    case 4: {
      const auto& s = std::get<ContentString>(c).text;
      if (offset == 0) {
        enc.write_string(s.view());
      } else {
        std::string rest;
        s.append_units(offset, s.size(), rest);
        enc.write_string(rest);
      }
      break;
    }
    case 5: enc.write_string(*std::get<ContentEmbed>(c).json); break;
    case 6:
      enc.write_string(std::get<ContentFormat>(c).key());
      enc.write_string(std::get<ContentFormat>(c).json());
      break;
    case 7: {
      const Branch* b = std::get<ContentType>(c).type;
      type_write(b->type, b->name(), enc);
      break;
    }
    case 8: {
      const auto& v = std::get<ContentAny>(c).values;
      enc.write_var_uint(v.size() - offset);
      for (size_t i = offset; i < v.size(); ++i) enc.write_any(v[i]);
      break;
    }
    case 9: {
      const auto& d = std::get<ContentDoc>(c);
      enc.write_string(d.guid());
      enc.write_any(d.options() ? *d.options() : Any::object({}));
      break;
    }
    default: break;
  }
}

namespace {

bool read_json_text(Lib0Decoder& dec, std::string& out, Any* value = nullptr) {
  // Remembered so that invalid JSON is reported where its text begins, not where reading stopped.
  size_t start = dec.offset();
  if (!dec.read_string(out)) return false;
  Any ignored;
  if (!any_from_json(out, value ? *value : ignored)) return dec.fail_at(DecodeStatus::InvalidJson, start);
  return true;
}

}  // namespace

// On false, `out` may be partly filled (a string or a type description is written in place) and
// should not be used.
bool content_read(uint8_t ref, Lib0Decoder& dec, DecodedContent& out) {
  switch (ref) {
    case 1: {
      uint64_t n;
      if (!dec.read_var_uint(n)) return false;
      out.content = ContentDeleted{n};
      return true;
    }
    case 2: {
      uint64_t n;
      if (!dec.read_count(n, 1)) return false;
      ContentJson c;
      c.texts->reserve(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i) {
        size_t start = dec.offset();
        std::string t;
        if (!dec.read_string(t)) return false;
        Any ignored;
        // "undefined" is not valid JSON but stands for a legacy element, so it passes unparsed.
        // For the others the parse is just a check: the text is what is kept.
        if (t != "undefined" && !any_from_json(t, ignored)) return dec.fail_at(DecodeStatus::InvalidJson, start);
        c.texts->push_back(std::move(t));
      }
      out.content = std::move(c);
      return true;
    }
    case 3: {
      std::string bytes;
      if (!dec.read_bytes(bytes)) return false;
      out.content = ContentBinary(std::move(bytes));
      return true;
    }
    case 4:
      // Read in place: a keystroke's text is the content read most.
      return dec.read_text(out.content.emplace<ContentString>().text);
    case 5: {
      ContentEmbed c;
      if (!read_json_text(dec, *c.json)) return false;
      out.content = std::move(c);
      return true;
    }
    case 6: {
      std::string key, json;
      Any value;
      if (!dec.read_string(key) || !read_json_text(dec, json, &value)) return false;
      // The value parsed during the check is stored with the mark, so copies share this one object
      // and comparing by identity works between them.
      out.content = ContentFormat(std::move(key), std::move(json), std::make_shared<const Any>(std::move(value)));
      return true;
    }
    case 7: {
      size_t start = dec.offset();
      uint64_t r;
      if (!dec.read_var_uint(r)) return false;
      // Checked before the cast, which would cut a large number down to a byte: 257 would pass as
      // 1, a Map. It also keeps Unset from arriving off the wire.
      if (r > 6) return dec.fail_at(DecodeStatus::UnknownTypeRef, start);
      out.type.ref = static_cast<TypeRef>(r);
      if (out.type.ref == TypeRef::XmlElement || out.type.ref == TypeRef::XmlHook) {
        if (!dec.read_string(out.type.name)) return false;
      }
      // The branch pointer is still null here. It must be set from out.type before content_write,
      // content_copy or the size bound sees this content, as they follow it unchecked.
      out.content = ContentType{};
      return true;
    }
    case 8: {
      uint64_t n;
      if (!dec.read_count(n, 1)) return false;
      ContentAny c;
      c.values.reserve(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i) {
        Any v;
        if (!dec.read_any(v)) return false;
        c.values.push_back(std::move(v));
      }
      out.content = std::move(c);
      return true;
    }
    case 9: {
      std::string guid;
      Any opts;
      if (!dec.read_string(guid) || !dec.read_any(opts)) return false;
      out.content = ContentDoc(std::move(guid), std::make_shared<const Any>(std::move(opts)));
      return true;
    }
    default: return dec.fail(DecodeStatus::UnknownStructKind);
  }
}

}  // namespace qp::crdt
