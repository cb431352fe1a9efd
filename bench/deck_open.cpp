// Opening decks into live decks: the package parse plus the deck opening (bootstrap document,
// replay into the working document, the rebuild check), per deck of the given folders.
//
// Usage: deck_open [--best-of N] [--raise-limits] PATH [PATH...]
//        deck_open --peak [--raise-limits] FILE
// One line per deck, tab-separated: file name, "ok" or the error text, milliseconds (best of N);
// then the totals. With --peak, opens one deck once and prints its peak resident memory in KiB
// (VmHWM after the open). --raise-limits opens with every resource limit at its largest value.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "deck/front/open.h"
#include "deck_args.h"
#include "parse/package/package_open_with_charts.h"
#include "xml/limits.h"

using namespace qp;
using qp::bench::milliseconds_since;

namespace {

// Opens `bytes` as Presentation.open_path does: the file's bytes are handed over, and the deck
// keeps them as its source bytes.
std::string open_deck(const model::SharedBytes& bytes, bool raise_limits) {
  xml::ParseLimits limits;
  if (raise_limits) {
    for (const auto& field : xml::kParseLimitFields) limits.*field.member = UINT64_MAX;
  }
  auto pkg = parse::pptx_package_open(bytes, limits);
  if (!pkg) return pkg.error().message();
  auto deck = deck::deck_open_from_package(std::move(*pkg), "bench", 1);
  return deck ? "ok" : deck.error().message();
}

// The high-water mark of this process's resident memory (VmHWM), which starts afresh at exec,
// unlike ru_maxrss, which a child inherits from the process that forked it.
long peak_resident_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--peak") == 0) {
    const bool raise = argc == 4 && std::strcmp(argv[2], "--raise-limits") == 0;
    const char* path = argv[argc - 1];
    const model::SharedBytes bytes{
        std::make_shared<const std::vector<uint8_t>>(qp::bench::read_file<std::vector<uint8_t>>(path))};
    std::string status = open_deck(bytes, raise);
    std::printf("%s\t%s\t%ld\n", path, status.c_str(), peak_resident_kib());
    return 0;
  }
  const auto args = qp::bench::read_deck_args(argc, argv, "deck_open", 1);
  if (!args) return 2;
  size_t ok = 0;
  double total_ms = 0;
  for (const auto& path : args->decks) {
    const model::SharedBytes bytes{
        std::make_shared<const std::vector<uint8_t>>(qp::bench::read_file<std::vector<uint8_t>>(path))};
    double best = std::numeric_limits<double>::infinity();
    std::string status;
    for (int r = 0; r < args->best_of; ++r) {
      const auto start = std::chrono::steady_clock::now();
      status = open_deck(bytes, args->raise_limits);
      best = std::min(best, milliseconds_since(start));
    }
    if (status == "ok") ++ok;
    total_ms += best;
    std::printf("%s\t%s\t%.3f\n", path.filename().c_str(), status.c_str(), best);
  }
  std::printf("total\t%zu decks, %zu ok, %zu failed\t%.3f\n", args->decks.size(), ok, args->decks.size() - ok, total_ms);
  return 0;
}
