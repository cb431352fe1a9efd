// Lib0Encoder: the byte primitives of the update format, written to a growing buffer (raw
// storage: large updates are written without zero-filling or per-byte checks of std::string).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "crdt/any.h"

namespace qp::crdt {

class Lib0Encoder {
 public:
  void write_u8(uint8_t b) {
    if (len_ == cap_) grow_to(len_ + 1);
    data_[len_++] = static_cast<char>(b);
  }
  // Unsigned LEB128, seven bits per byte, low first; the full 64-bit range.
  void write_var_uint(uint64_t n) {
    if (n <= 0x7F) {
      write_u8(static_cast<uint8_t>(n));
    } else {
      write_var_uint_long(n);
    }
  }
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

  // Appends bytes as they are.
  void write_raw(std::string_view bytes) {
    if (bytes.empty()) return;
    if (len_ + bytes.size() > cap_) grow_to(len_ + bytes.size());
    std::memcpy(data_.get() + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
  }
  // Makes room for `bytes` in all without further reallocation.
  void reserve(size_t bytes) {
    if (bytes > cap_) grow_to(bytes);
  }
  size_t size() const { return len_; }
  // A copy of the bytes written so far.
  std::string buffer() const { return std::string(data_.get(), len_); }
  std::string take() {
    std::string out(data_.get(), len_);
    len_ = 0;
    return out;
  }

 private:
  void write_var_uint_long(uint64_t n);
  // Room for `need` bytes in all: the buffer grows geometrically and is never zero-filled.
  void grow_to(size_t need);
  char* room(size_t n) {
    if (len_ + n > cap_) grow_to(len_ + n);
    char* p = data_.get() + len_;
    len_ += n;
    return p;
  }

  std::unique_ptr<char[]> data_;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace qp::crdt
