// Test-only driver of the slide scene, for the Python tests.
//   display_list DECK SLIDE [FAMILY=FONTFILE ...]
// Registers each FONTFILE under FAMILY for the slide's text, opens DECK as a live deck, takes the render snapshot of the slide at zero-based position SLIDE
// and prints its display list as JSON on one line. On failure prints "error: MESSAGE" and
// exits 1.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/open.h"
#include "parse/package/package_open_with_charts.h"
#include "render/scene.h"
#include "text/font_store.h"
#include "xml/limits.h"
#include "deck/store/deck_state.h"
#include "deck/store/source_shapes.h"

namespace tool_display_list {

QP_TEST_TOOL(display_list) {
  if (argc < 3) {
    std::cerr << "usage: display_list DECK SLIDE [FAMILY=FONTFILE ...]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto package = qp::parse::pptx_package_open(bytes, qp::xml::ParseLimits{});
  if (!package) {
    std::cout << "error: " << package.error().message() << "\n";
    return 1;
  }
  auto deck = qp::deck::deck_open_from_package(std::move(*package), "display_list", 1);
  if (!deck) {
    std::cout << "error: " << deck.error().message() << "\n";
    return 1;
  }
  const qp::model::PptxPackage& source = *qp::deck::deck_source(**deck);
  auto snapshot = qp::deck::deck_snapshot_for_render(*(*deck)->doc, source, std::strtoull(argv[2], nullptr, 10));
  if (!snapshot) {
    std::cout << "error: " << snapshot.error().message() << "\n";
    return 1;
  }
  qp::text::FontStore fonts(1);
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    std::ifstream font(eq == std::string::npos ? std::string() : arg.substr(eq + 1), std::ios::binary);
    if (!font) {
      std::cerr << "cannot read the font of " << arg << "\n";
      return 2;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    if (auto id = fonts.register_font(arg.substr(0, eq), data, false, false); !id) {
      std::cout << "error: " << id.error().text << "\n";
      return 1;
    }
  }
  auto list = qp::render::render_slide_display_list(qp::render::SceneEngine{&fonts, &fonts.layout_cache()}, source,
                                                    *snapshot);
  if (!list) {
    std::cout << "error: " << list.error().message() << "\n";
    return 1;
  }
  std::cout << list->serialize_view() << "\n";
  return 0;
}

}  // namespace tool_display_list
