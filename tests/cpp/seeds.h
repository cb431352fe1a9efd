// How many seeds a randomised test runs: the number an environment variable names, where set
// (long runs raise it), else the test's own count.
#pragma once

#include <cstdlib>

namespace qp::testing {

inline int env_seeds(const char* variable, int fallback) {
  const char* set = std::getenv(variable);
  return set ? std::atoi(set) : fallback;
}

}  // namespace qp::testing
