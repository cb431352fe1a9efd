// Test-only driver of the chart part parser and the chart JSON, for the Python tests.
//   chart_tool FILE   parses the chart part XML in FILE under the built-in theme and prints
//                     two lines: the chart JSON, then that JSON read back and written again;
//                     "none" when the part holds no chart. Malformed XML or JSON that does not
//                     read back: the message on stderr, exit 1.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "model/chart/chart_space_json.h"
#include "parse/chart/chart_space_parse.h"
#include "style/default_theme.h"
#include "test_tool.h"
#include "xml/reader.h"

namespace tool_chart_tool {

QP_TEST_TOOL(chart_tool) {
  if (argc != 2) {
    std::cerr << "usage: chart_tool FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qp::xml::ParseLimits limits;
  qp::xml::ParseBudget budget(limits);
  auto tree = qp::xml::xml_parse_part(bytes, argv[1], budget);
  if (!tree) {
    std::cerr << "xml error\n";
    return 1;
  }
  const qp::model::Theme theme = qp::style::theme_default();
  auto chart = qp::parse::chart_parse_tree(tree.value(), theme);
  if (!chart) {
    std::cout << "none\n";
    return 0;
  }
  std::string first;
  qp::model::chart_space_serialize_compact(*chart, first);
  auto back = qp::model::chart_space_from_json(first);
  if (!back) {
    std::cerr << back.error().text() << "\n";
    return 1;
  }
  std::string second;
  qp::model::chart_space_serialize_compact(back.value(), second);
  std::cout << first << "\n" << second << "\n";
  return 0;
}

}  // namespace tool_chart_tool
