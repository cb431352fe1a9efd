// The sample decks of ../shared/corpus for tests that run over real files. A user's clone has
// no such folder: corpus_decks() is then empty and the tests skip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace qp::testing {

// Every .pptx file of the corpus folder, sorted by path; empty when the folder is absent.
inline std::vector<std::filesystem::path> corpus_decks() {
  std::vector<std::filesystem::path> decks;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(QP_CORPUS_DIR, ec)) {
    if (entry.path().extension() == ".pptx") decks.push_back(entry.path());
  }
  std::sort(decks.begin(), decks.end());
  return decks;
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qp::testing
