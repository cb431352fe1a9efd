/*
 * Appends numbers, strings and tagged values to one growing buffer, in the forms that
 * `Lib0Decoder` reads back. Small writes go through `write_u8`, while bulk writes claim their
 * space first and then fill it. `write_any` puts a tag before each value and walks nested
 * containers with its own stack instead of recursion.
 */
#include "crdt/lib0_encoder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/utf.h"

namespace qp::crdt {

// Takes the largest of the need, twice the capacity and 64: from 64, a need of 65 gives 128 and a
// need of 500 gives 500. The old block is freed, so a pointer obtained from `room` is dead after
// any call that may grow the buffer.
void Lib0Encoder::grow_to(size_t need) {
  size_t cap = std::max<size_t>({need, cap_ * 2, 64});
  std::unique_ptr<char[]> next(new char[cap]);
  if (len_) std::memcpy(next.get(), data_.get(), len_);
  data_ = std::move(next);
  cap_ = cap;
}

// Low groups go first, with the high bit set on all but the last byte: 300 becomes AC 02.
void Lib0Encoder::write_var_uint_long(uint64_t n) {
  while (n > 0x7F) {
    write_u8(static_cast<uint8_t>(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  write_u8(static_cast<uint8_t>(n));
}

void Lib0Encoder::write_var_int(double n) {
  // `signbit` also sees the sign of -0.0, which `n < 0` would miss; it is written as 40. The
  // magnitude must fit 64 bits for the cast below, which drops any fraction. -65 becomes C1 01.
  bool negative = std::signbit(n);
  double mag = negative ? -n : n;
  uint64_t m = static_cast<uint64_t>(mag);
  write_u8(static_cast<uint8_t>((m > 0x3F ? 0x80 : 0) | (negative ? 0x40 : 0) | (m & 0x3F)));
  m >>= 6;
  while (m > 0) {
    write_u8(static_cast<uint8_t>((m > 0x7F ? 0x80 : 0) | (m & 0x7F)));
    m >>= 7;
  }
}

void Lib0Encoder::write_string(std::string_view utf8) {
  write_var_uint(utf8.size());
  write_raw(utf8);
}

void Lib0Encoder::write_string16(std::u16string_view text) {
  // Pure ASCII, the common case, is written as if it were, and taken back when it is not. Other
  // text is measured first, then converted straight into the buffer. A lone surrogate becomes
  // U+FFFD, as a TextEncoder writes it.
  const size_t mark = len_;
  // The count of UTF-16 units equals the byte length only if all of them are ASCII, so the prefix
  // is a guess that the rollback to `mark` undoes together with the text.
  write_var_uint(text.size());
  if (utf16_ascii_run(text, room(text.size())) == text.size()) return;
  len_ = mark;
  // Tests the bounds before looking at the second unit, so a high surrogate at the end of the text
  // counts as lone.
  auto pair_at = [&](size_t i) {
    return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
  };
  uint64_t n = 0;
  // Must agree with the writing loop below unit for unit, because `room(n)` commits exactly this
  // many bytes. A lone surrogate counts 3, the length of U+FFFD in UTF-8; a pair counts 4 and uses
  // up two units.
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (pair_at(i)) n += 4, ++i;
    else n += 3;
  }
  write_var_uint(n);
  char* out = room(n);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (pair_at(i)) {
      // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

void Lib0Encoder::write_f32(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  // High byte first, whatever the host's byte order, as `read_f32` expects.
  for (int s = 24; s >= 0; s -= 8) write_u8(static_cast<uint8_t>(u >> s));
}

void Lib0Encoder::write_f64(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int s = 56; s >= 0; s -= 8) write_u8(static_cast<uint8_t>(u >> s));
}

void Lib0Encoder::write_i64_be(int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int s = 56; s >= 0; s -= 8) write_u8(static_cast<uint8_t>(u >> s));
}

namespace {

// The open objects and arrays of a value being written, and how far each is written. The first
// levels live on the machine stack, so that a shallow value costs no allocation.
struct Frame {
  // Borrowed from the tree given to `write_any`, which must not change during the write.
  const Any* v;
  // Index of the child to write next; equal to the container's size when it is finished.
  size_t next;
};
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  // The first eight frames are inline, so with size 9 the top is `deep_[0]`. Needs a non-empty
  // stack.
  Frame& back() { return size_ <= kInline ? inline_[size_ - 1] : deep_[size_ - 1 - kInline]; }
  void pop_back() {
    // Compares the size before the decrement: going from 9 to 8 removes a `deep_` frame, going
    // from 8 to 7 only lowers the size.
    if (size_-- > kInline) deep_.pop_back();
  }
  void push_back(Frame f) {
    if (size_ < kInline) inline_[size_] = f;
    else deep_.push_back(f);
    ++size_;
  }

 private:
  static constexpr size_t kInline = 8;
  Frame inline_[kInline];
  std::vector<Frame> deep_;
  size_t size_ = 0;
};

}  // namespace

void Lib0Encoder::write_any(const Any& root) {
  switch (root.kind()) {
    // Plain values, the common case, are written without the stack below.
    case Any::Kind::String: write_u8(119); write_string(root.as_string()); return;
    case Any::Kind::Integer: write_u8(125); write_var_int(root.as_number()); return;
    default: break;
  }
  // Explicit stack: values built by callers may nest arbitrarily deep.
  FrameStack stack;
  // Writes a plain value whole, but for a container only the tag and count, leaving its children
  // to the loop below.
  auto open = [&](const Any& v) {
    switch (v.kind()) {
      case Any::Kind::Undefined: write_u8(127); break;
      case Any::Kind::Null: write_u8(126); break;
      case Any::Kind::Integer: write_u8(125); write_var_int(v.as_number()); break;
      case Any::Kind::Float32: write_u8(124); write_f32(static_cast<float>(v.as_number())); break;
      case Any::Kind::Float64: write_u8(123); write_f64(v.as_number()); break;
      case Any::Kind::BigInt: write_u8(122); write_i64_be(v.as_bigint()); break;
      case Any::Kind::Bool: write_u8(v.as_bool() ? 120 : 121); break;
      case Any::Kind::String: write_u8(119); write_string(v.as_string()); break;
      case Any::Kind::Object:
        write_u8(118);
        write_var_uint(v.as_object().size());
        stack.push_back({&v, 0});
        break;
      case Any::Kind::Array:
        write_u8(117);
        write_var_uint(v.as_array().size());
        stack.push_back({&v, 0});
        break;
      case Any::Kind::Bytes: write_u8(116); write_bytes(v.as_string()); break;
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.v->kind() == Any::Kind::Object) {
      // An empty container also ends here, on the first turn after it was pushed.
      if (f.next == f.v->as_object().size()) {
        stack.pop_back();
        continue;
      }
      // `next` advances before `open` runs, because a push may reallocate `deep_` and leave `f`
      // dangling; `f` must not be used after that call. The child is then on top and is finished
      // before its next sibling starts.
      const auto& [key, value] = f.v->as_object()[f.next++];
      write_string(key);
      open(value);
    } else {
      if (f.next == f.v->as_array().size()) {
        stack.pop_back();
        continue;
      }
      open(f.v->as_array()[f.next++]);
    }
  }
}

}  // namespace qp::crdt
