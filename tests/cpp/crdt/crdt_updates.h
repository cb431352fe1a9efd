// Hand-made updates shared by the document tests and the pending benchmark (so it needs no test
// framework).
#pragma once

#include <cstdint>
#include <string>

#include "crdt/lib0_encoder.h"

namespace qp::crdt::test {

// One collected struct of length 1 at `clock` for each client in [first, first + n), and an
// empty delete set. At clock 1 each waits for the clock 0 of its own client.
inline std::string gc_per_client(uint64_t first, uint64_t n, uint64_t clock = 1) {
  Lib0Encoder e;
  e.write_var_uint(n);
  for (uint64_t c = first; c < first + n; ++c) {
    e.write_var_uint(1);
    e.write_var_uint(c);
    e.write_var_uint(clock);
    e.write_u8(0);
    e.write_var_uint(1);
  }
  e.write_var_uint(0);
  return e.take();
}

}  // namespace qp::crdt::test
