// Test tool for tests/python/test_xml_*.py: drives the XML reader and serializer over packs of
// parts so that Python can check our output with lxml.
//
//   xml_tool roundtrip   stdin: a pack of parts; stdout: for each part, a pack record holding
//                        'O' and the part as xml_serialize_part writes the parsed tree, or 'E'
//                        and the error message.
//   xml_tool build       stdin: a pack of texts; stdout: for each text, 'O' and the part
//                        <t v="{text}">{text}</t> built with the tree builders.
//
// A pack is a sequence of records, each a 4-byte little-endian length and that many bytes.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "xml/reader.h"
#include "xml/serializer.h"

namespace tool_xml_tool {

namespace {

std::vector<std::string> read_pack(const std::string& pack) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 4 <= pack.size();) {
    uint32_t len = 0;
    for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<uint8_t>(pack[at + i]);
    at += 4;
    if (at + len > pack.size()) break;
    out.push_back(pack.substr(at, len));
    at += len;
  }
  return out;
}

void write_record(char status, const std::string& payload) {
  uint32_t len = static_cast<uint32_t>(payload.size() + 1);
  char header[4];
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  std::fwrite(header, 1, 4, stdout);
  std::fputc(status, stdout);
  std::fwrite(payload.data(), 1, payload.size(), stdout);
}

}  // namespace

QP_TEST_TOOL(xml_tool) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xml_tool roundtrip|build < pack > pack\n");
    return 2;
  }
  std::string mode = argv[1];
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const qp::xml::ParseLimits limits;
  for (const std::string& item : read_pack(input)) {
    if (mode == "roundtrip") {
      qp::xml::ParseBudget budget(limits);
      auto tree = qp::xml::xml_parse_part(item, "part.xml", budget);
      if (tree.ok()) write_record('O', qp::xml::xml_serialize_part(*tree));
      else write_record('E', tree.error().message());
    } else if (mode == "build") {
      qp::xml::XmlElement t = qp::xml::XmlElement("t").with_attribute("v", item).with_text(item);
      write_record('O', qp::xml::xml_serialize_part(t));
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      return 2;
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace tool_xml_tool
