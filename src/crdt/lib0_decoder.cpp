/*
 * Turns a byte view into numbers, strings and tagged values by advancing one cursor. Fixed-size
 * and length-prefixed reads all end in `read_raw`, where their bounds check sits, while
 * variable-length integers walk the bytes themselves. Composite readers remember the cursor before
 * they start, so that a refused value is reported at its first byte and not where reading stopped.
 * `read_any` builds a value recursively; `skip_any` walks the same grammar and must accept and
 * refuse the same input.
 */
#include "crdt/lib0_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "crdt/content.h"
#include "crdt/limits.h"
#include "base/utf.h"

namespace qp::crdt {

bool Lib0Decoder::fail(DecodeStatus status) { return fail_at(status, pos_); }

// Keeps only the first error, since later failures are usually its consequences. The constant
// false lets a reader write `return fail_at(...)`; the cursor is left where it was.
bool Lib0Decoder::fail_at(DecodeStatus status, size_t offset) {
  if (!failed_) {
    failed_ = true;
    error_ = DecodeError{status, offset};
  }
  return false;
}

bool Lib0Decoder::read_raw(size_t n, std::string_view& out) {
  if (failed_) return false;
  // Running short moves the cursor to the end before failing, so the error offset is the input's
  // size and not the start of the field.
  if (remaining() < n) {
    pos_ = data_.size();
    return fail(DecodeStatus::UnexpectedEnd);
  }
  out = data_.substr(pos_, n);
  pos_ += n;
  return true;
}

// The inline reader comes here only after a failure or at the end of the input, so `read_raw`
// supplies the right refusal in both cases.
bool Lib0Decoder::read_u8_slow(uint8_t& out) {
  std::string_view s;
  if (!read_raw(1, s)) return false;
  out = static_cast<uint8_t>(s[0]);
  return true;
}

bool Lib0Decoder::read_var_uint_long(uint64_t& out) {
  if (failed_) return false;
  // A number of up to eight bytes (56 bits: every client id and clock of the exchangeable range)
  // is read from one eight-byte load where the input holds that many: the first byte without its
  // high bit ends it, and the 7-bit groups below it are packed together in three steps.
  if constexpr (std::endian::native == std::endian::little) {
    // The load needs eight readable bytes even when the number is shorter; little-endian order
    // puts the first byte in the low bits, where the lowest group belongs.
    if (remaining() >= 8) {
      uint64_t w;
      std::memcpy(&w, data_.data() + pos_, 8);
      // Leaves a set bit for each byte whose continue bit is clear; the lowest one marks the last
      // byte of the number. With none set, the number is longer than eight bytes and falls
      // through.
      const uint64_t stops = ~w & 0x8080808080808080ull;
      if (stops != 0) {
        const int bytes = std::countr_zero(stops) / 8 + 1;
        // Clears the bytes that follow the number. Eight bytes are handled apart because shifting
        // a 64-bit value by 64 is undefined.
        uint64_t x = bytes == 8 ? w : w & ((uint64_t{1} << (8 * bytes)) - 1);
        // Each step closes the gaps between neighbouring groups: 7 bits into 14, then 28, then 56.
        // For AC 02, `stops` has bit 15 lowest, so `bytes` is 2 and x is 0x02AC; this step gives
        // 0x100 | 0x2C = 300, and the next two change nothing.
        x = ((x & 0x7f007f007f007f00ull) >> 1) | (x & 0x007f007f007f007full);
        x = ((x & 0x3fff00003fff0000ull) >> 2) | (x & 0x00003fff00003fffull);
        x = ((x & 0x0fffffff00000000ull) >> 4) | (x & 0x000000000fffffffull);
        pos_ += static_cast<size_t>(bytes);
        out = x;
        return true;
      }
    }
  }
  // The common forms, ending within their first nine bytes, are read without the checks that
  // only the tenth byte and the end of the input need; every other form takes the loop below.
  {
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + pos_;
    // Nine groups fill 63 bits, so no shift here can push bits out of `n`. The cursor moves only
    // on success, which lets the loop below start again from the first byte.
    const size_t bound = std::min<size_t>(9, data_.size() - pos_);
    uint64_t n = 0;
    for (size_t k = 0; k < bound; ++k) {
      const uint64_t b = p[k];
      n |= (b & 0x7F) << (7 * k);
      if (b < 0x80) {
        pos_ += k + 1;
        out = n;
        return true;
      }
    }
  }
  size_t start = pos_;
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    if (pos_ >= data_.size()) return fail(DecodeStatus::UnexpectedEnd);
    uint8_t b = static_cast<uint8_t>(data_[pos_++]);
    // The tenth byte lands at bit 63 and has room for one bit: 2^64 - 1 is nine FF bytes and then
    // 01. A larger payload, or a continue bit on this byte, is an overflow reported at the
    // number's start.
    if (shift == 63 && (b & 0x7E) != 0) return fail_at(DecodeStatus::IntegerOverflow, start);
    n |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
    if (shift == 63) return fail_at(DecodeStatus::IntegerOverflow, start);
  }
  out = n;
  return true;
}

bool Lib0Decoder::read_var_uint_max(uint64_t& out, uint64_t max) {
  size_t start = pos_;
  if (!read_var_uint(out)) return false;
  if (out > max) return fail_at(DecodeStatus::IntegerOverflow, start);
  return true;
}

bool Lib0Decoder::read_client(uint64_t& out) {
  size_t start = pos_;
  if (!read_var_uint(out)) return false;
  if (out > kMaxClientId) return fail_at(DecodeStatus::ClientOverflow, start);
  return true;
}

// Bounds the count before callers reserve memory or loop on it. Dividing avoids the overflow that
// `out * min_bytes` could have: with 5 bytes left and a minimum of 2, a count of 2 passes and 3 is
// refused. A minimum of 0 turns the check off.
bool Lib0Decoder::read_count(uint64_t& out, uint64_t min_bytes) {
  size_t start = pos_;
  if (!read_var_uint(out)) return false;
  if (min_bytes > 0 && out > remaining() / min_bytes) return fail_at(DecodeStatus::CountExceedsInput, start);
  return true;
}

// The first byte gives six bits of magnitude, so later groups start at shift 6. C1 01 reads as
// sign set, 1 + (1 << 6), hence -65. The result is a double so that 40, a zero with the sign bit,
// comes back as -0.0.
bool Lib0Decoder::read_var_int(double& out) {
  if (failed_) return false;
  size_t start = pos_;
  uint8_t b;
  if (!read_u8(b)) return false;
  bool negative = (b & 0x40) != 0;
  uint64_t n = b & 0x3F;
  if (b & 0x80) {
    for (int shift = 6;; shift += 7) {
      if (!read_u8(b)) return false;
      // Groups land at shifts 6, 13 and so on up to 48; the next would be 55 and is refused, even
      // if its bits are zero. The exact limit is tested after the loop.
      if (shift > 53) return fail_at(DecodeStatus::IntegerOverflow, start);
      n |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
  }
  if (n > kMaxClock) return fail_at(DecodeStatus::IntegerOverflow, start);
  double d = static_cast<double>(n);
  out = negative ? -d : d;
  return true;
}

bool Lib0Decoder::read_bytes_view(std::string_view& out) {
  uint64_t n;
  if (!read_var_uint(n)) return false;
  // The comparison is made in 64 bits, before the length is narrowed to `size_t`.
  if (n > remaining()) return read_raw(remaining() + 1, out);  // fails at the end of the input
  return read_raw(static_cast<size_t>(n), out);
}

bool Lib0Decoder::read_bytes(std::string& out) {
  std::string_view s;
  if (!read_bytes_view(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}

bool Lib0Decoder::read_string(std::string& out) {
  size_t start = pos_;
  if (!read_bytes(out)) return false;
  // The bytes are already in `out` when this check fails, so callers must not use `out` after a
  // false return. The error points at the length prefix.
  if (!utf8_valid(out)) return fail_at(DecodeStatus::InvalidUtf8, start);
  return true;
}

bool Lib0Decoder::read_text(Utf8Text& out) {
  size_t start = pos_;
  std::string_view utf8;
  if (!read_bytes_view(utf8)) return false;
  if (!out.assign_utf8(utf8)) return fail_at(DecodeStatus::InvalidUtf8, start);
  return true;
}

bool Lib0Decoder::read_f32(float& out) {
  std::string_view s;
  if (!read_raw(4, s)) return false;
  uint32_t u = 0;
  // Assembles the big-endian bytes by shifting, which works on any host byte order; the copy then
  // keeps the exact bit pattern. 3F 80 00 00 gives 1.0.
  for (int i = 0; i < 4; ++i) u = (u << 8) | static_cast<uint8_t>(s[i]);
  std::memcpy(&out, &u, 4);
  return true;
}

bool Lib0Decoder::read_f64(double& out) {
  std::string_view s;
  if (!read_raw(8, s)) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | static_cast<uint8_t>(s[i]);
  std::memcpy(&out, &u, 8);
  return true;
}

bool Lib0Decoder::read_i64_be(int64_t& out) {
  std::string_view s;
  if (!read_raw(8, s)) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | static_cast<uint8_t>(s[i]);
  out = static_cast<int64_t>(u);
  return true;
}

// Containers are built in locals and moved to `out` once complete, so a failure inside one leaves
// `out` untouched. Only containers test `depth`, which bounds the recursion: a plain value may
// still sit at the limit, while an object or array there is refused, even an empty one.
bool Lib0Decoder::read_any(Any& out, int depth) {
  size_t start = pos_;
  uint8_t tag;
  if (!read_u8(tag)) return false;
  switch (tag) {
    case 127: out = Any::undefined(); return true;
    case 126: out = Any::null(); return true;
    case 125: {
      double d;
      if (!read_var_int(d)) return false;
      out = Any::integer(d);
      return true;
    }
    case 124: {
      float f;
      if (!read_f32(f)) return false;
      out = Any::float32(f);
      return true;
    }
    case 123: {
      double d;
      if (!read_f64(d)) return false;
      out = Any::float64(d);
      return true;
    }
    case 122: {
      int64_t v;
      if (!read_i64_be(v)) return false;
      out = Any::bigint(v);
      return true;
    }
    case 121: out = Any::boolean(false); return true;
    case 120: out = Any::boolean(true); return true;
    case 119: {
      std::string s;
      if (!read_string(s)) return false;
      out = Any::string(std::move(s));
      return true;
    }
    case 118: {
      if (depth >= kMaxValueDepth) return fail_at(DecodeStatus::NestingTooDeep, start);
      uint64_t n;
      if (!read_count(n, 2)) return false;  // a key length byte and a value tag at least
      Any::Object obj;
      // Reserving is bounded by the input, as `read_count` has limited `n` to half the bytes left.
      obj.reserve(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i) {
        std::string key;
        Any v;
        if (!read_string(key) || !read_any(v, depth + 1)) return false;
        // Pairs are appended in input order, with no lookup for a key that came earlier.
        obj.emplace_back(std::move(key), std::move(v));
      }
      out = Any::object(std::move(obj));
      return true;
    }
    case 117: {
      if (depth >= kMaxValueDepth) return fail_at(DecodeStatus::NestingTooDeep, start);
      uint64_t n;
      if (!read_count(n, 1)) return false;
      Any::Array arr;
      arr.reserve(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i) {
        Any v;
        if (!read_any(v, depth + 1)) return false;
        arr.push_back(std::move(v));
      }
      out = Any::array(std::move(arr));
      return true;
    }
    case 116: {
      std::string b;
      if (!read_bytes(b)) return false;
      out = Any::bytes(std::move(b));
      return true;
    }
    default: return fail_at(DecodeStatus::UnknownValueTag, start);
  }
}

bool Lib0Decoder::skip_string() {
  size_t start = pos_;
  std::string_view s;
  if (!read_bytes_view(s)) return false;
  if (!utf8_valid(s)) return fail_at(DecodeStatus::InvalidUtf8, start);
  return true;
}

// Keep the tags, depth test, minimum sizes and error offsets in step with `read_any`; otherwise
// input that was skipped could be refused when read, or the reverse.
bool Lib0Decoder::skip_any(int depth) {
  size_t start = pos_;
  uint8_t tag;
  if (!read_u8(tag)) return false;
  std::string_view s;
  switch (tag) {
    case 127:
    case 126:
    case 121:
    case 120: return true;
    case 125: {
      double d;
      return read_var_int(d);
    }
    case 124: return read_raw(4, s);
    case 123:
    case 122: return read_raw(8, s);
    case 119: return skip_string();
    case 118:
    case 117: {
      if (depth >= kMaxValueDepth) return fail_at(DecodeStatus::NestingTooDeep, start);
      const bool object = tag == 118;
      uint64_t n;
      if (!read_count(n, object ? 2 : 1)) return false;
      for (uint64_t i = 0; i < n; ++i) {
        // An object's key comes before its value, and the short circuit keeps that order; array
        // elements go straight to the value.
        if ((object && !skip_string()) || !skip_any(depth + 1)) return false;
      }
      return true;
    }
    // Tag 116 holds raw bytes, so unlike a string it gets no UTF-8 check.
    case 116: return read_bytes_view(s);
    default: return fail_at(DecodeStatus::UnknownValueTag, start);
  }
}

}  // namespace qp::crdt
