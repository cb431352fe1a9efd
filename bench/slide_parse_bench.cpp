// Parses every slide, slide-layout and slide-master part of the .pptx decks in the given folders
// into the document model and reports the throughput.
//
// Usage: slide_parse_bench [--best-of N] DIR [DIR...]
// Each deck is read once into its parts and relationships; then, N times (default 5), every
// content part goes through its part parser (slides with their notes text and source records,
// layouts, masters with their text styles and colour map) under a fresh budget with the default
// limits. One line per deck, tab-separated: file name, "ok" or the first error, content parts,
// content bytes, the best parse time in ms, and the best time in ms of a whole pass that also
// reads the archive and the relationship parts (the work a deck open does before and around
// the content). Then one "total" line: parts, bytes, parse ms, deck ms, MB/s and parts/s of
// the parse. The exit status is 0 unless the program itself cannot run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "deck_args.h"
#include "model/presentation.h"
#include "opc/package_reader.h"
#include "parse/package/slide_parts.h"
#include "parse/parts/package_parts.h"
#include "parse/parts/relationships.h"
#include "xml/limits.h"

namespace {

using namespace qp;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

enum class ContentKind { Slide, Layout, Master };

// The kind of a part directly inside ppt/slides/, ppt/slideLayouts/ or ppt/slideMasters/.
bool content_kind(std::string_view name, ContentKind& kind) {
  struct Dir {
    std::string_view prefix;
    ContentKind kind;
  };
  static constexpr Dir kDirs[] = {{"ppt/slides/", ContentKind::Slide},
                                  {"ppt/slideLayouts/", ContentKind::Layout},
                                  {"ppt/slideMasters/", ContentKind::Master}};
  for (const Dir& d : kDirs) {
    if (name.starts_with(d.prefix) && name.ends_with(".xml") &&
        name.find('/', d.prefix.size()) == std::string_view::npos) {
      kind = d.kind;
      return true;
    }
  }
  return false;
}

struct DeckResult {
  std::string status = "ok";
  size_t parts = 0;
  size_t bytes = 0;
  double parse_ms = std::numeric_limits<double>::infinity();
  double deck_ms = std::numeric_limits<double>::infinity();
};

// One pass over a deck; the error text, or "ok".
std::string one_pass(const std::vector<uint8_t>& file, DeckResult& out, bool count) {
  const auto start = Clock::now();
  auto archive = opc::opc_read_archive(file);
  if (!archive) return archive.error();
  const std::vector<opc::PackagePart>& parts = archive.value();
  const parse::PartMap map = parse::package_part_map(parts);
  const xml::ParseLimits limits;
  xml::ParseBudget rels_budget(limits);
  auto rels = parse::package_read_relationships(parts, map, rels_budget);
  if (!rels) return rels.error().message();

  std::vector<std::pair<std::string_view, ContentKind>> content;
  for (const opc::PackagePart& p : parts) {
    ContentKind kind;
    if (!content_kind(p.name, kind)) continue;
    content.emplace_back(p.name, kind);
    if (count) {
      ++out.parts;
      out.bytes += p.bytes.size();
    }
  }

  const auto parse_start = Clock::now();
  xml::ParseBudget budget(limits);
  for (const auto& [name, kind] : content) {
    switch (kind) {
      case ContentKind::Slide: {
        model::SlideReference ref;
        ref.partPath = std::string(name);
        auto r = parse::slide_parse(ref, map, rels.value(), budget);
        if (!r) return r.error().message();
        break;
      }
      case ContentKind::Layout: {
        auto r = parse::slide_layout_parse(name, map, rels.value(), budget);
        if (!r) return r.error().message();
        break;
      }
      case ContentKind::Master: {
        auto r = parse::slide_master_parse(name, map, rels.value(), budget);
        if (!r) return r.error().message();
        break;
      }
    }
  }
  const auto end = Clock::now();
  out.parse_ms = std::min(out.parse_ms, ms_between(parse_start, end));
  out.deck_ms = std::min(out.deck_ms, ms_between(start, end));
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = qp::bench::read_deck_args(argc, argv, "slide_parse_bench", 5);
  if (!args) return 2;
  const int best_of = args->best_of;
  const auto& decks = args->decks;

  size_t parts = 0, bytes = 0, failed = 0;
  double parse_ms = 0, deck_ms = 0;
  for (const auto& path : decks) {
    const auto file = qp::bench::read_file<std::vector<uint8_t>>(path);
    DeckResult r;
    for (int pass = 0; pass < best_of && r.status == "ok"; ++pass) {
      r.status = one_pass(file, r, pass == 0);
    }
    if (r.status != "ok") {
      ++failed;
      std::printf("%s\t%s\t0\t0\t0\t0\n", path.filename().c_str(), r.status.c_str());
      continue;
    }
    parts += r.parts;
    bytes += r.bytes;
    parse_ms += r.parse_ms;
    deck_ms += r.deck_ms;
    std::printf("%s\tok\t%zu\t%zu\t%.3f\t%.3f\n", path.filename().c_str(), r.parts, r.bytes,
                r.parse_ms, r.deck_ms);
  }
  const double seconds = parse_ms / 1000.0;
  std::printf("total\t%zu decks, %zu failed\t%zu\t%zu\t%.3f\t%.3f\t%.2f MB/s\t%.0f parts/s\n",
              decks.size(), failed, parts, bytes, parse_ms, deck_ms,
              seconds > 0 ? bytes / 1e6 / seconds : 0.0, seconds > 0 ? parts / seconds : 0.0);
  return 0;
}
