// Test-only driver of the package reader and writer, for the Python tests.
//   zip_tool read IN                    prints "ok" and one "name<TAB>size" line per part,
//                                       or the reader's message (exit 1)
//   zip_tool roundtrip IN OUT           reads IN and writes its parts back, preserving entries
//   zip_tool replace IN OUT NAME FILE   the same, with part NAME's bytes replaced by FILE's
//                                       (appended when IN has no such part)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "opc/package_reader.h"
#include "opc/package_writer.h"

namespace tool_zip_tool {

namespace {

bool load(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool save(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: zip_tool read IN | roundtrip IN OUT | replace IN OUT NAME FILE\n";
  return 2;
}

}  // namespace

QP_TEST_TOOL(zip_tool) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  std::vector<uint8_t> source;
  if (!load(argv[2], source)) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  auto parts = qp::opc::opc_read_archive(source);
  if (!parts) {
    std::cout << parts.error() << "\n";
    return 1;
  }
  if (cmd == "read") {
    std::cout << "ok\n";
    for (const auto& p : *parts) std::cout << p.name << "\t" << p.bytes.size() << "\n";
    return 0;
  }
  if (cmd == "replace") {
    if (argc != 6) return usage();
    std::vector<uint8_t> bytes;
    if (!load(argv[5], bytes)) return usage();
    bool found = false;
    for (auto& p : *parts) {
      if (p.name == argv[4]) {
        p.bytes = bytes;
        found = true;
      }
    }
    if (!found) parts->push_back({argv[4], bytes});
  } else if (cmd != "roundtrip" || argc != 4) {
    return usage();
  }
  auto out = qp::opc::opc_write_preserving(*parts, source);
  if (!out) {
    std::cout << out.error() << "\n";
    return 1;
  }
  return save(argv[3], *out) ? 0 : 2;
}

}  // namespace tool_zip_tool
