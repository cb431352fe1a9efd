// Exports every .pptx deck of the given folders (or the decks named) as structured content,
// from its bytes, with notes, comments, hidden slides and hidden shapes included.
//
// Usage: export_corpus [--best-of N] [--raise-limits] PATH [PATH...]
// One line per deck, tab-separated: file name, "ok" or the failure text, milliseconds (the best
// of N exports, default 1), the compact JSON length of the content in bytes, and "truncated"
// or "complete"; then one line of totals. --raise-limits is accepted for the shared command
// line and has no effect: the export opens with the default limits. Decks that fail are
// reported, not fatal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "bench_util.h"
#include "deck_args.h"
#include "export/content_io.h"
#include "export/export_driver.h"

using qp::bench::milliseconds_since;

int main(int argc, char** argv) {
  const auto args = qp::bench::read_deck_args(argc, argv, "export_corpus", 1);
  if (!args) return 2;
  qp::exporting::PptxExportOptions options;
  options.includeNotes = true;
  options.includeComments = true;
  options.includeHiddenSlides = true;
  options.includeHiddenShapes = true;

  size_t ok = 0;
  double total_ms = 0;
  for (const auto& path : args->decks) {
    const auto bytes = qp::bench::read_file<std::vector<uint8_t>>(path);
    double best = std::numeric_limits<double>::infinity();
    std::string status = "ok";
    uint64_t content_bytes = 0;
    bool truncated = false;
    for (int r = 0; r < args->best_of; ++r) {
      const auto start = std::chrono::steady_clock::now();
      auto result = qp::exporting::export_structured_from_bytes(bytes, options);
      best = std::min(best, milliseconds_since(start));
      content_bytes = 0;
      if (auto* content = std::get_if<qp::exporting::PptxStructuredContent>(&result)) {
        status = "ok";
        qp::exporting::serialize_counting(*content, content_bytes);
        truncated = content->truncated;
      } else if (auto* failure = std::get_if<qp::exporting::ExportFailure>(&result)) {
        status = failure->message;
      } else {
        status = std::get<qp::exporting::EngineFailure>(result).message;
      }
    }
    if (status == "ok") ++ok;
    total_ms += best;
    std::printf("%s\t%s\t%.3f\t%llu\t%s\n", path.filename().c_str(), status.c_str(), best,
                static_cast<unsigned long long>(content_bytes), truncated ? "truncated" : "complete");
  }
  std::printf("total\t%zu decks, %zu ok, %zu failed\t%.3f\n", args->decks.size(), ok, args->decks.size() - ok,
              total_ms);
  return 0;
}
