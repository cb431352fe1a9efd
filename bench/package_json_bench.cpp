// Package document throughput: writing and reading the JSON form of whole packages.
//
// Usage: package_json_bench [REPEATS [DECK...]]
// Without decks, the three largest decks of the shared corpus (../shared/corpus beside the
// repository). Each deck is opened once; then, best of REPEATS passes (default 5), the time to
// write its package document and to read that document back, reported as one line of JSON per
// deck and one for all of them, in MB/s of document text (10^6 bytes per second).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "parse/package/package_open_with_charts.h"
#include "model/json/package_json.h"

using qp::bench::seconds_since;

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> largest_corpus_decks(size_t count) {
  const fs::path dir = fs::path(__FILE__).parent_path().parent_path() / ".." / "shared" / "corpus";
  std::vector<std::pair<uintmax_t, fs::path>> decks;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".pptx") decks.emplace_back(entry.file_size(), entry.path());
  }
  std::sort(decks.begin(), decks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  for (size_t k = 0; k < decks.size() && k < count; ++k) out.push_back(decks[k].second);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::stoi(argv[1])) : 5;
  std::vector<fs::path> decks;
  for (int k = 2; k < argc; ++k) decks.emplace_back(argv[k]);
  if (decks.empty()) decks = largest_corpus_decks(3);
  if (decks.empty()) {
    std::fprintf(stderr, "usage: package_json_bench [REPEATS [DECK...]] (no corpus found)\n");
    return 2;
  }

  const qp::xml::ParseLimits limits;
  double total_write = 0, total_read = 0;
  size_t total_bytes = 0;
  for (const auto& path : decks) {
    const auto bytes = qp::bench::read_file<std::vector<uint8_t>>(path);
    auto opened = qp::parse::pptx_package_open(bytes, limits);
    if (!opened) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), opened.error().message().c_str());
      return 1;
    }
    double best_write = 1e300, best_read = 1e300;
    std::string text;
    for (int pass = 0; pass < repeats; ++pass) {
      text.clear();
      auto start = std::chrono::steady_clock::now();
      if (!qp::model::package_serialize_compact(*opened, text).ok()) {
        std::fprintf(stderr, "%s: package document refused\n", path.c_str());
        return 1;
      }
      best_write = std::min(best_write, seconds_since(start));
      start = std::chrono::steady_clock::now();
      auto back = qp::model::package_from_stored_json(text);
      best_read = std::min(best_read, seconds_since(start));
      if (!back) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), back.error().text().c_str());
        return 1;
      }
    }
    total_write += best_write;
    total_read += best_read;
    total_bytes += text.size();
    std::printf(
        "{\"deck\":\"%s\",\"documentBytes\":%zu,\"writeMBps\":%.1f,\"readMBps\":%.1f}\n",
        path.filename().c_str(), text.size(), text.size() / best_write / 1e6,
        text.size() / best_read / 1e6);
  }
  std::printf("{\"decks\":%zu,\"documentBytes\":%zu,\"writeMBps\":%.1f,\"readMBps\":%.1f}\n",
              decks.size(), total_bytes, total_bytes / total_write / 1e6,
              total_bytes / total_read / 1e6);
  return 0;
}
