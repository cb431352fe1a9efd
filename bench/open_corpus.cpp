// Opens every .pptx deck of the given folders (or the decks named) into the document model and
// reports how long each open took and how much memory it needed.
//
// Usage: open_corpus [--best-of N] [--raise-limits] PATH [PATH...]
// One line per deck, tab-separated: file name, "ok" or the error text, milliseconds (the best of
// N opens, default 1), the peak resident set size in bytes while the deck's bytes were read and
// opened, and the size in bytes of the deck's largest part; then one line of totals. Decks that fail to open are reported, not fatal:
// the exit status is 0 unless the program itself cannot run (bad arguments, unreadable folder).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "bench_util.h"
#include "deck_args.h"
#include "parse/package/package_open_with_charts.h"
#include "xml/limits.h"

using qp::bench::milliseconds_since;

int main(int argc, char** argv) {
  const auto args = qp::bench::read_deck_args(argc, argv, "open_corpus", 1);
  if (!args) return 2;
  const int best_of = args->best_of;
  const auto& decks = args->decks;

  qp::xml::ParseLimits limits;
  if (args->raise_limits) {
    for (const auto& field : qp::xml::kParseLimitFields) limits.*field.member = UINT64_MAX;
  }
  size_t ok = 0;
  double total_ms = 0;
  for (const auto& path : decks) {
    qp::bench::reset_peak_rss();
    const auto bytes = qp::bench::read_file<std::vector<uint8_t>>(path);
    uint64_t largest_part = 0;
    double best = std::numeric_limits<double>::infinity();
    std::string status = "ok";
    for (int r = 0; r < best_of; ++r) {
      const auto start = std::chrono::steady_clock::now();
      auto opened = qp::parse::pptx_package_open(bytes, limits);
      best = std::min(best, milliseconds_since(start));
      status = opened ? "ok" : opened.error().message();
      if (opened) {
        for (const auto& part : opened->sourceParts) {
          largest_part = std::max<uint64_t>(largest_part, part.bytes.size());
        }
      }
    }
    const uint64_t peak = qp::bench::peak_rss_bytes();
    if (status == "ok") ++ok;
    total_ms += best;
    std::printf("%s\t%s\t%.3f\t%llu\t%llu\n", path.filename().c_str(), status.c_str(), best,
                static_cast<unsigned long long>(peak), static_cast<unsigned long long>(largest_part));
  }
  std::printf("total\t%zu decks, %zu ok, %zu failed\t%.3f\n", decks.size(), ok, decks.size() - ok,
              total_ms);
  return 0;
}
