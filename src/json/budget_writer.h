// BudgetWriter: a writing target that keeps no bytes and only counts them against a budget.
// Writing a value's compact JSON into it tells whether that text fits, without building it.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace qp::json {

struct IoError {
  enum class Kind : uint8_t { OutOfMemory };
  Kind kind = Kind::OutOfMemory;
  std::string message;  // "over budget"
  bool operator==(const IoError&) const = default;
};

inline constexpr const char* kOverBudget = "over budget";

struct BudgetWriter {
  uint64_t remaining = 0;  // bytes that may still be written

  explicit BudgetWriter(uint64_t budget) : remaining(budget) {}

  // n = 0 always succeeds; n > remaining fails with "over budget" and leaves remaining as it
  // was; otherwise remaining goes down by n.
  Status<IoError> write_all(uint64_t n) {
    if (n > remaining) return err(IoError{IoError::Kind::OutOfMemory, kOverBudget});
    remaining -= n;
    return Unit{};
  }
  // Flushing a sink that keeps nothing does nothing.
  Status<IoError> flush() { return Unit{}; }
};

}  // namespace qp::json
