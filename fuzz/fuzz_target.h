// The fuzz targets share their programs (fuzz/CMakeLists.txt says which). Each fuzz/<name>.cpp
// declares its entry with QP_FUZZ_TARGET(<name>) inside its own namespace, fuzz_<name>; a program
// runs the target named by the name it was called under (fuzz_<name>, a link to it that the build
// makes beside it). The target files are compiled together, so their helpers stay in their
// namespaces and nothing leaks into the global one (no using-directives at file scope).
#pragma once

#include <cstddef>
#include <cstdint>

#include "../tests/multicall.h"

namespace qp::fuzz {

// A target's entry, with libFuzzer's contract: called once per input, returns 0.
using FuzzEntry = int (*)(const uint8_t* data, size_t size);

}  // namespace qp::fuzz

// Declares the entry of the target NAME; the braces that follow are its body, which sees the
// input as `data` and `size`.
#define QP_FUZZ_TARGET(NAME)                                                              \
  int fuzz_entry_##NAME(const uint8_t* data, size_t size);                                \
  [[maybe_unused]] const bool fuzz_registered_##NAME =                                    \
      ::qp::multicall::register_entry<::qp::fuzz::FuzzEntry>(#NAME, &fuzz_entry_##NAME);   \
  int fuzz_entry_##NAME(const uint8_t* data, size_t size)
