// Reader+tree throughput over a set of XML parts, for bench/xml_corpus.py.
//
// Usage: xml_bench PACK [REPEATS]
// PACK holds the parts back to back, each as a 4-byte little-endian length and its bytes. Every
// part is parsed under a fresh default budget; the best of REPEATS passes is reported, with the
// serializer's time over the same trees, as one line of JSON.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "xml/reader.h"
#include "xml/serializer.h"

using qp::bench::seconds_since;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xml_bench PACK [REPEATS]\n");
    return 2;
  }
  int repeats = argc > 2 ? std::stoi(argv[2]) : 20;
  const auto pack = qp::bench::read_file<std::string>(argv[1]);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at + 4 <= pack.size();) {
    uint32_t len = static_cast<uint8_t>(pack[at]) | static_cast<uint8_t>(pack[at + 1]) << 8 |
                   static_cast<uint8_t>(pack[at + 2]) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(pack[at + 3])) << 24;
    at += 4;
    if (at + len > pack.size()) break;
    parts.emplace_back(pack.data() + at, len);
    at += len;
  }
  uint64_t total = 0;
  for (std::string_view p : parts) total += p.size();

  const qp::xml::ParseLimits limits;
  double best_parse = 1e300, best_write = 1e300;
  std::size_t failures = 0;
  uint64_t written = 0;
  for (int r = 0; r < repeats; ++r) {
    std::vector<qp::xml::XmlElement> trees;
    trees.reserve(parts.size());
    failures = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::string_view p : parts) {
      qp::xml::ParseBudget budget(limits);
      auto tree = qp::xml::xml_parse_part(p, "part", budget);
      if (tree.ok()) trees.push_back(std::move(tree).value());
      else ++failures;
    }
    best_parse = std::min(best_parse, seconds_since(start));
    start = std::chrono::steady_clock::now();
    written = 0;
    for (const qp::xml::XmlElement& t : trees) written += qp::xml::xml_serialize_part(t).size();
    best_write = std::min(best_write, seconds_since(start));
  }
  std::printf(
      "{\"parts\": %zu, \"bytes\": %llu, \"failures\": %zu, \"parse_seconds\": %.6f, "
      "\"parse_mb_per_s\": %.1f, \"serialize_seconds\": %.6f, \"serialize_mb_per_s\": %.1f}\n",
      parts.size(), static_cast<unsigned long long>(total), failures, best_parse,
      total / 1e6 / best_parse, best_write, written / 1e6 / best_write);
  return 0;
}
