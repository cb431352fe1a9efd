// Command line shared by the deck benchmarks: `[--best-of N] [--raise-limits] PATH [PATH...]`,
// and the sorted list of the .pptx files named or found in those folders. `--raise-limits` opens
// with every resource limit at its largest value, for the generated large decks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qp::bench {

struct DeckArgs {
  int best_of = 1;
  bool raise_limits = false;
  std::vector<std::filesystem::path> decks;
};

// Reads the arguments; prints the usage line or the unreadable folder and gives none on error.
inline std::optional<DeckArgs> read_deck_args(int argc, char** argv, const char* program, int default_best_of) {
  DeckArgs out;
  out.best_of = default_best_of;
  std::vector<std::filesystem::path> dirs;
  bool bad = false;
  for (int i = 1; i < argc && !bad; ++i) {
    const std::string arg(argv[i]);
    if (arg == "--best-of") {
      if (i + 1 >= argc) bad = true;
      else out.best_of = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--raise-limits") {
      out.raise_limits = true;
    } else {
      dirs.emplace_back(arg);
    }
  }
  if (bad || dirs.empty()) {
    std::fprintf(stderr, "usage: %s [--best-of N] [--raise-limits] PATH [PATH...]\n", program);
    return std::nullopt;
  }
  for (const auto& dir : dirs) {
    if (std::filesystem::is_regular_file(dir)) {
      out.decks.push_back(dir);
      continue;
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
      std::fprintf(stderr, "cannot read folder %s: %s\n", dir.c_str(), ec.message().c_str());
      return std::nullopt;
    }
    for (const auto& entry : it) {
      if (entry.is_regular_file() && entry.path().extension() == ".pptx") out.decks.push_back(entry.path());
    }
  }
  std::sort(out.decks.begin(), out.decks.end());
  return out;
}

}  // namespace qp::bench
