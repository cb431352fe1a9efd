// Hand-built EMF and WMF bytes for the metafile tests: a header, the records a test names, and
// the end record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qp::render::testing {

class Bytes {
 public:
  Bytes& u16(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& i32s(std::initializer_list<int32_t> vs) {
    for (int32_t v : vs) u32(static_cast<uint32_t>(v));
    return *this;
  }
  Bytes& i16s(std::initializer_list<int> vs) {
    for (int v : vs) u16(static_cast<uint32_t>(static_cast<uint16_t>(v)));
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& more) {
    b_.insert(b_.end(), more.begin(), more.end());
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

// One EMF record: type, size, then the 32-bit parameters.
inline std::vector<uint8_t> emr(uint32_t type, std::initializer_list<int32_t> params = {}) {
  Bytes b;
  b.u32(type).u32(static_cast<uint32_t>(8 + 4 * params.size())).i32s(params);
  return b.bytes();
}

// The EMF header record for device bounds (0, 0)-(w - 1, h - 1) and no physical size, so the
// frame is the bounds.
inline std::vector<uint8_t> emf_header(int32_t w = 100, int32_t h = 100, uint16_t handles = 4) {
  Bytes b;
  b.u32(1).u32(88).i32s({0, 0, w - 1, h - 1}).i32s({0, 0, 0, 0});
  b.u32(0x464D4520).u32(0x10000).u32(0).u32(0).u16(handles).u16(0).u32(0).u32(0).u32(0);
  b.i32s({0, 0}).i32s({0, 0});
  return b.bytes();
}

inline std::vector<uint8_t> emf(std::initializer_list<std::vector<uint8_t>> records, bool eof = true) {
  Bytes b;
  b.append(emf_header());
  for (const auto& r : records) b.append(r);
  if (eof) b.append(emr(14, {0, 0, 20}));
  return b.bytes();
}

// One WMF record: size in words, function, then 16-bit parameters.
inline std::vector<uint8_t> meta(uint16_t function, std::initializer_list<int> params = {}) {
  Bytes b;
  b.u32(static_cast<uint32_t>(3 + params.size())).u16(function).i16s(params);
  return b.bytes();
}

// A placeable WMF with bounds (l, t)-(r, b).
inline std::vector<uint8_t> wmf(std::initializer_list<std::vector<uint8_t>> records, int l = 0, int t = 0,
                                int r = 1000, int b = 500, bool eof = true, uint16_t objects = 4) {
  Bytes out;
  out.u32(0x9AC6CDD7).u16(0).i16s({l, t, r, b}).u16(1440).u32(0).u16(0);
  out.u16(1).u16(9).u16(0x300).u32(0).u16(objects).u32(0).u16(0);
  for (const auto& rec : records) out.append(rec);
  if (eof) out.append(meta(0));
  return out.bytes();
}

}  // namespace qp::render::testing
