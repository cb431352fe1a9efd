// Package reader and writer throughput over a set of decks, for bench/zip_corpus.py.
//
// Usage: zip_bench REPEATS DECK...
// Reads every deck into its parts, and writes each back unchanged with the preserving writer;
// the best of REPEATS passes of each is reported as one line of JSON (inflated bytes and
// seconds for reading, source bytes and seconds for writing).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bench_util.h"
#include "opc/package_reader.h"
#include "opc/package_writer.h"

using qp::bench::seconds_since;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zip_bench REPEATS DECK...\n");
    return 2;
  }
  const int repeats = std::stoi(argv[1]);
  // Decks that the reader refuses are reported, listed in the output and left out of both timings.
  std::vector<std::vector<uint8_t>> decks;
  std::vector<const char*> names;
  std::string skipped;
  for (int i = 2; i < argc; ++i) {
    auto bytes = qp::bench::read_file<std::vector<uint8_t>>(argv[i]);
    auto read = qp::opc::opc_read_archive(bytes);
    if (!read) {
      std::fprintf(stderr, "%s: %s; skipped\n", argv[i], read.error().c_str());
      skipped += (skipped.empty() ? "\"" : ", \"") + std::string(argv[i]) + "\"";
      continue;
    }
    decks.push_back(std::move(bytes));
    names.push_back(argv[i]);
  }

  uint64_t source_bytes = 0, inflated_bytes = 0;
  std::vector<std::vector<qp::opc::PackagePart>> parts(decks.size());
  double best_read = std::numeric_limits<double>::infinity();
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t d = 0; d < decks.size(); ++d) {
      auto read = qp::opc::opc_read_archive(decks[d]);
      if (!read) {
        std::fprintf(stderr, "%s: %s\n", names[d], read.error().c_str());
        return 1;
      }
      parts[d] = std::move(*read);
    }
    best_read = std::min(best_read, seconds_since(start));
  }
  for (size_t d = 0; d < decks.size(); ++d) {
    source_bytes += decks[d].size();
    for (const auto& p : parts[d]) inflated_bytes += p.bytes.size();
  }

  double best_write = std::numeric_limits<double>::infinity();
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t d = 0; d < decks.size(); ++d) {
      auto out = qp::opc::opc_write_preserving(parts[d], decks[d]);
      if (!out) {
        std::fprintf(stderr, "%s: %s\n", names[d], out.error().c_str());
        return 1;
      }
    }
    best_write = std::min(best_write, seconds_since(start));
  }
  std::printf("{\"decks\": %zu, \"sourceBytes\": %llu, \"inflatedBytes\": %llu, \"readSeconds\": %.6f, "
              "\"writeSeconds\": %.6f, \"skipped\": [%s]}\n",
              decks.size(), static_cast<unsigned long long>(source_bytes),
              static_cast<unsigned long long>(inflated_bytes), best_read, best_write,
              skipped.c_str());
  return 0;
}
