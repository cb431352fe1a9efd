// Test-only driver of saving edited decks, for the Python tests.
//   save_edit_tool IN OUT EDIT...   opens IN, applies each EDIT (one edit line, see
//                                   tests/cpp/save/deck_edits.h) through the deck store, saves
//                                   and writes OUT; prints "changed" or "unchanged" (the road
//                                   taken), or the failure (exit 1)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "../cpp/save/deck_edits.h"

namespace tool_save_edit_tool {

QP_TEST_TOOL(save_edit_tool) {
  if (argc < 3) {
    std::cerr << "usage: save_edit_tool IN OUT EDIT...\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  auto deck = qp::save::testing::open_deck_bytes(bytes, &error);
  if (!deck) {
    std::cout << error << "\n";
    return 1;
  }
  qp::save::testing::DeckEditor editor(*deck);
  for (int i = 3; i < argc; ++i) {
    std::string failed = editor.apply(argv[i]);
    if (!failed.empty()) {
      std::cout << argv[i] << ": " << failed << "\n";
      return 1;
    }
  }
  bool changed = false;
  auto saved = qp::save::testing::save_deck(*deck, &changed);
  if (!saved) {
    std::cout << saved.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 2;
  }
  std::cout << (changed ? "changed" : "unchanged") << "\n";
  return 0;
}

}  // namespace tool_save_edit_tool
