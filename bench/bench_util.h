// Timing, argument reading and file reading shared by the benchmark programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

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

// The mean time of one call of `f` over `iterations` calls, in milliseconds.
template <class F>
double ms_per_pass(int iterations, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < iterations; ++k) f();
  return milliseconds_since(start) / iterations;
}

// The options of the benchmarks that time one generated JSON text: its size under a flag of
// the program's own (`--slides N`), `--iterations N`, and `--write-text PATH` to keep the text
// for the Python side. On an unknown or incomplete option it prints the usage and returns false.
struct TextBenchArgs {
  int size = 0;
  int iterations = 1;
  const char* write_path = nullptr;
};

inline bool read_text_bench_args(int argc, char** argv, const char* program, const char* size_flag,
                                 TextBenchArgs& args) {
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], size_flag) && k + 1 < argc) {
      args.size = std::atoi(argv[++k]);
    } else if (!std::strcmp(argv[k], "--iterations") && k + 1 < argc) {
      args.iterations = std::atoi(argv[++k]);
    } else if (!std::strcmp(argv[k], "--write-text") && k + 1 < argc) {
      args.write_path = argv[++k];
    } else {
      std::fprintf(stderr, "usage: %s [%s N] [--iterations N] [--write-text PATH]\n", program, size_flag);
      return false;
    }
  }
  return true;
}

// The whole file as a byte container (std::string or std::vector<uint8_t>); empty when it cannot
// be read.
template <class Bytes>
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts a new peak-memory measurement: on Linux the kernel's high-water mark of the resident set
// is reset to the current size. Returns false where that is not possible; the peak then covers
// the whole process so far.
inline bool reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The peak resident set size in bytes since the last `reset_peak_rss` (or since the start).
inline uint64_t peak_rss_bytes() {
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) {
        found = std::sscanf(line + 6, "%llu", &kb) == 1;
        break;
      }
    }
    std::fclose(f);
    if (found) return kb * 1024;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace qp::bench
