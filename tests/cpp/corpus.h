// The sample decks of ../shared/corpus for tests that run over real files. A user's clone has
// no such folder: corpus_decks() is then empty and the tests skip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The whole file in one read (empty when it cannot be read): the tests' own code is compiled
// without optimisation, where reading a byte at a time through stream iterators took a sixth of
// the C++ tests' time under the sanitizers.
inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace qp::testing
