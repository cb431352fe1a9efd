// Lib0Decoder: a byte cursor over the update format's primitives. Every read checks the bytes
// left; the first failure is kept (code and offset) and later reads fail at once, so callers
// may read a few fields and test `ok()` once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crdt/any.h"
#include "crdt/decode_error.h"

namespace qp::crdt {

class Utf8Text;

class Lib0Decoder {
 public:
  explicit Lib0Decoder(std::string_view bytes) : data_(bytes) {}
  // The decoder only views its bytes: a temporary string would be gone before they are read.
  explicit Lib0Decoder(std::string&&) = delete;

  bool ok() const { return !failed_; }
  const DecodeError& error() const { return error_; }
  size_t offset() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  // Records a failure at the current offset (the first one wins); returns false.
  bool fail(DecodeStatus status);
  bool fail_at(DecodeStatus status, size_t offset);

  bool read_u8(uint8_t& out) {
    if (failed_ || pos_ >= data_.size()) return read_u8_slow(out);
    out = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  // Unsigned LEB128 into 64 bits; longer or larger forms fail with IntegerOverflow. Most
  // numbers of an update (clocks of small documents, lengths, counts, info bytes) take one
  // byte, read here in place.
  bool read_var_uint(uint64_t& out) {
    if (!failed_ && pos_ < data_.size()) {
      const auto b = static_cast<uint8_t>(data_[pos_]);
      if (b < 0x80) {
        ++pos_;
        out = b;
        return true;
      }
    }
    return read_var_uint_long(out);
  }
  // A var-uint that must not exceed `max`.
  bool read_var_uint_max(uint64_t& out, uint64_t max);
  // A client id: refused with ClientOverflow (at its first byte) above the largest
  // exchangeable id.
  bool read_client(uint64_t& out);
  // A count of things each at least `min_bytes` long: refused when the bytes left cannot hold it.
  bool read_count(uint64_t& out, uint64_t min_bytes = 1);
  // The sign-magnitude integer of `Any` integers; magnitudes up to 2^53 - 1.
  bool read_var_int(double& out);
  // A UTF-8 string with its byte length; refused unless well-formed.
  bool read_string(std::string& out);
  // The same into a string content's text, its UTF-16 length counted, with the same refusals.
  bool read_text(Utf8Text& out);
  bool read_bytes(std::string& out);
  // A length-prefixed buffer as a view into the input (valid while the input is).
  bool read_bytes_view(std::string_view& out);
  bool read_f32(float& out);
  bool read_f64(double& out);
  bool read_i64_be(int64_t& out);
  // An `Any` value, nesting bounded by the value depth limit.
  bool read_any(Any& out, int depth = 0);
  // The same checks as read_string and read_any, keeping nothing.
  bool skip_string();
  bool skip_any(int depth = 0);

 private:
  bool read_raw(size_t n, std::string_view& out);
  bool read_u8_slow(uint8_t& out);
  bool read_var_uint_long(uint64_t& out);

  std::string_view data_;
  size_t pos_ = 0;
  bool failed_ = false;
  DecodeError error_;
};

}  // namespace qp::crdt
