// Lib0Encoder: the byte primitives of the update format, written to a growing buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crdt/any.h"

namespace qp::crdt {

class Lib0Encoder {
 public:
  void write_u8(uint8_t b) { buf_.push_back(static_cast<char>(b)); }
  // Unsigned LEB128, seven bits per byte, low first; the full 64-bit range.
  void write_var_uint(uint64_t n);
  // Sign-magnitude variable integer: the first byte holds a continue bit, a sign bit and six
  // bits of magnitude, later bytes seven bits each. Negative zero keeps its sign.
  void write_var_int(double n);
  // A string as its UTF-8 byte length then the bytes.
  void write_string(std::string_view utf8);
  void write_string16(std::u16string_view text);
  // A byte buffer as its length then the bytes.
  void write_bytes(std::string_view data) { write_string(data); }
  void write_f32(float f);
  void write_f64(double d);
  void write_i64_be(int64_t v);
  // An `Any` value with its tag byte (127 undefined ... 116 bytes).
  void write_any(const Any& value);

  std::string& buffer() { return buf_; }
  std::string take() { return std::move(buf_); }

 private:
  std::string buf_;
};

}  // namespace qp::crdt
