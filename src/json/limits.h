// Limits of the JSON layer, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::json {

// Remaining nesting depth at the start of a read: entering an array or object lowers it by
// one, and reaching 0 fails. So 127 nested containers read and the 128th fails.
inline constexpr uint32_t kNestingLimit = 128;

// An array of byte numbers reserves at most this much before its entries have been read.
inline constexpr size_t kByteArrayReserveMax = 1u << 20;

}  // namespace qp::json
