// Timing and file reading shared by the benchmark programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qp::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A steady clock reading in milliseconds, for timing several steps in a row by differences.
inline double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The whole file as a byte container (std::string or std::vector<uint8_t>); empty when it cannot
// be read.
template <class Bytes>
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qp::bench
