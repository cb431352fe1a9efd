// A hash of a record's id (of a slide, shape or story) for the tables keyed by ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qp {

// Eight bytes at a time: the ids of one deck share long prefixes and differ in their last bytes,
// which the final mixing spreads into the low bits that tables use.
inline uint64_t id_hash(std::string_view id) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  uint64_t h = static_cast<uint64_t>(id.size()) * kMul;
  const char* p = id.data();
  size_t left = id.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (left > 0) {
    // The last eight bytes, overlapping those before, where the id has as many: a read of a
    // fixed length is a load, not a call.
    uint64_t w = 0;
    if (id.size() >= 8) {
      std::memcpy(&w, id.data() + id.size() - 8, 8);
    } else {
      for (size_t k = 0; k < left; ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
    }
    h = (h ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= kMul;
  return h ^ (h >> 29);
}

}  // namespace qp
