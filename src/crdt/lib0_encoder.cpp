#include "crdt/lib0_encoder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "crdt/utf.h"

namespace qp::crdt {

void Lib0Encoder::write_var_uint(uint64_t n) {
  while (n > 0x7F) {
    write_u8(static_cast<uint8_t>(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  write_u8(static_cast<uint8_t>(n));
}

void Lib0Encoder::write_var_int(double n) {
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
  buf_.append(utf8.data(), utf8.size());
}

void Lib0Encoder::write_string16(std::u16string_view text) {
  // Measure first, then convert straight into the buffer (no temporary string).
  uint64_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) n += 4, ++i;
    else n += 3;
  }
  write_var_uint(n);
  utf16_to_utf8(text, buf_);
}

void Lib0Encoder::write_f32(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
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

void Lib0Encoder::write_any(const Any& root) {
  // Explicit stack: values built by callers may nest arbitrarily deep.
  struct Frame {
    const Any* v;
    size_t next;
  };
  std::vector<Frame> stack;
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
      if (f.next == f.v->as_object().size()) {
        stack.pop_back();
        continue;
      }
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
