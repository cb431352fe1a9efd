// Test-only driver of the shape writers, for the Python tests.
//   save_shapes_tool IN OUT DATA_DIR   opens IN, adds a text box and a PNG, JPEG, GIF and SVG
//                                      picture (DATA_DIR/pixel.*) to its first slide, keeping
//                                      every shape, and writes OUT; prints "ok" or the message
//                                      (exit 1)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "../cpp/save/first_slide_additions.h"
#include "parse/package/package_open.h"

namespace tool_save_shapes_tool {

namespace {

std::vector<uint8_t> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

QP_TEST_TOOL(save_shapes_tool) {
  if (argc != 4) {
    std::cerr << "usage: save_shapes_tool IN OUT DATA_DIR\n";
    return 2;
  }
  std::vector<uint8_t> bytes = load(argv[1]);
  qp::xml::ParseLimits limits;
  auto package = qp::parse::package_open(bytes, limits, nullptr);
  if (!package.ok()) {
    std::cout << package.error().message() << "\n";
    return 1;
  }
  const std::string dir = std::string(argv[3]) + "/";
  std::vector<qp::save::testing::ImageFile> images = {{"image/png", load(dir + "pixel.png")},
                                                      {"image/jpeg", load(dir + "pixel.jpeg")},
                                                      {"image/gif", load(dir + "pixel.gif")},
                                                      {"image/svg+xml", load(dir + "pixel.svg")}};
  auto saved = qp::save::testing::save_with_first_slide_additions(*package, images);
  if (!saved.ok()) {
    std::cout << saved.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 2;
  }
  std::cout << "ok\n";
  return 0;
}

}  // namespace tool_save_shapes_tool
