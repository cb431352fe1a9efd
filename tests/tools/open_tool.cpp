// Test-only driver of the package open, for the Python tests.
//   open_tool [KEY=VALUE ...] FILE
// KEY is a field of the open's limits (max_shapes, max_comments, ...). On success prints "ok",
// then one "name value" line per count of the package, then one line per slide:
// "slide PATH shapes=N hidden=0|1 layout=PATH notes=TEXT" (line feeds in the notes as "\n").
// On failure prints "error: MESSAGE" and exits 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "parse/package/package_open_with_charts.h"
#include "xml/limits.h"

namespace tool_open_tool {

namespace {

bool load(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QP_TEST_TOOL(open_tool) {
  if (argc < 2) {
    std::cerr << "usage: open_tool [KEY=VALUE ...] FILE\n";
    return 2;
  }
  qp::xml::ParseLimits limits;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string arg(argv[i]);
    const size_t eq = arg.find('=');
    const qp::xml::ParseLimitField* field =
        eq == std::string::npos ? nullptr : qp::xml::parse_limit_field(arg.substr(0, eq));
    if (!field) {
      std::cerr << "unknown limit " << arg << "\n";
      return 2;
    }
    limits.*(field->member) = std::strtoull(arg.c_str() + eq + 1, nullptr, 10);
  }
  std::vector<uint8_t> bytes;
  if (!load(argv[argc - 1], bytes)) {
    std::cerr << "cannot read " << argv[argc - 1] << "\n";
    return 2;
  }
  auto opened = qp::parse::pptx_package_open(bytes, limits);
  if (!opened) {
    std::cout << "error: " << opened.error().message() << "\n";
    return 1;
  }
  const qp::model::PptxPackage& p = *opened;
  std::cout << "ok\n";
  std::cout << "slides " << p.slides.size() << "\n";
  std::cout << "layouts " << p.layouts.size() << "\n";
  std::cout << "masters " << p.masters.size() << "\n";
  std::cout << "themes " << p.themes.size() << "\n";
  std::cout << "charts " << p.charts.size() << "\n";
  std::cout << "diagramDrawings " << p.diagramDrawings.size() << "\n";
  std::cout << "media " << p.media.size() << "\n";
  std::cout << "tableStyles " << p.tableStyles.styles.size() << "\n";
  std::cout << "commentAuthors " << p.commentAuthors.size() << "\n";
  std::cout << "comments " << p.comments.size() << "\n";
  std::cout << "widthEmu " << p.presentation.widthEmu << "\n";
  std::cout << "heightEmu " << p.presentation.heightEmu << "\n";
  std::cout << "shapeElements "
            << (p.shapeElements == qp::model::ShapeElements::WithConnectors ? "withConnectors"
                                                                            : "withoutConnectors")
            << "\n";
  for (const qp::model::Slide& s : p.slides) {
    std::cout << "slide " << s.partPath << " shapes=" << s.shapes.size()
              << " hidden=" << (s.hidden.value_or(false) ? 1 : 0) << " layout=" << s.layoutPartPath.value_or("")
              << " notes=" << escaped(s.notes) << "\n";
  }
  return 0;
}

}  // namespace tool_open_tool
