// Test-only driver of the structured export, for the Python tests.
//   export_tool [--deck] FILE [KEY=VALUE ...] [--next KEY=VALUE ...]...
// Each option set (separated by --next) exports FILE once and prints one line: the envelope of
// the module road, or with --deck the envelope of the deck road on a deck opened from FILE
// (with its "version"). KEY is an export option (includeNotes, maxBytes, ...); booleans are
// true or false, numbers decimal. An engine failure prints "error: MESSAGE" and the tool ends
// with status 1 after the remaining sets.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "test_tool.h"
#include "base/sha256.h"
#include "deck/front/open.h"
#include "parse/package/package_open_with_charts.h"
#include "export/envelope.h"
#include "export/export_driver.h"
#include "xml/limits.h"

namespace tool_export_tool {

namespace {

using qp::exporting::PptxExportOptions;

bool load(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool set_option(PptxExportOptions& o, const std::string& arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = arg.substr(0, eq);
  const std::string value = arg.substr(eq + 1);
  std::optional<bool>* flag = key == "includeHiddenSlides"   ? &o.includeHiddenSlides
                              : key == "includeHiddenShapes" ? &o.includeHiddenShapes
                              : key == "includeNotes"        ? &o.includeNotes
                              : key == "includeComments"     ? &o.includeComments
                              : key == "includeFormatting"   ? &o.includeFormatting
                                                             : nullptr;
  if (flag != nullptr) {
    if (value != "true" && value != "false") return false;
    *flag = value == "true";
    return true;
  }
  std::optional<uint32_t>* number = key == "maxBlocks" ? &o.maxBlocks : key == "maxBytes" ? &o.maxBytes : nullptr;
  if (number == nullptr || value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long n = std::strtoull(value.c_str(), nullptr, 10);
  if (n > UINT32_MAX) return false;
  *number = static_cast<uint32_t>(n);
  return true;
}

// One export; false for an engine failure.
bool run(const std::vector<uint8_t>& bytes, const PptxExportOptions& options, bool deck_road) {
  using namespace qp::exporting;
  if (!deck_road) {
    ModuleExportResult r = export_structured_from_bytes(bytes, options);
    if (auto* content = std::get_if<PptxStructuredContent>(&r)) {
      std::cout << structured_envelope(*content, std::nullopt) << "\n";
    } else if (auto* failure = std::get_if<ExportFailure>(&r)) {
      std::cout << failure_envelope(*failure, std::nullopt) << "\n";
    } else {
      std::cout << "error: " << std::get<EngineFailure>(r).message << "\n";
      return false;
    }
    return true;
  }
  auto package = qp::parse::pptx_package_open(bytes, qp::xml::ParseLimits{});
  if (!package) {
    std::cout << "error: could not parse PPTX: " << package.error().message() << "\n";
    return false;
  }
  auto deck = qp::deck::deck_open_from_package(std::move(*package), qp::sha256_hex(bytes), 7);
  if (!deck) {
    std::cout << "error: " << deck.error().message() << "\n";
    return false;
  }
  auto r = deck_export_structured(**deck, options);
  if (!r) {
    std::cout << "error: " << r.error().message() << "\n";
    return false;
  }
  if (auto* content = std::get_if<PptxStructuredContent>(&r->outcome)) {
    std::cout << structured_envelope(*content, r->version) << "\n";
  } else {
    std::cout << failure_envelope(std::get<ExportFailure>(r->outcome), r->version) << "\n";
  }
  return true;
}

}  // namespace

QP_TEST_TOOL(export_tool) {
  int i = 1;
  bool deck_road = false;
  if (i < argc && std::string(argv[i]) == "--deck") {
    deck_road = true;
    ++i;
  }
  if (i >= argc) {
    std::cerr << "usage: export_tool [--deck] FILE [KEY=VALUE ...] [--next KEY=VALUE ...]...\n";
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!load(argv[i], bytes)) {
    std::cerr << "cannot read " << argv[i] << "\n";
    return 2;
  }
  std::vector<PptxExportOptions> sets(1);
  for (++i; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg == "--next") {
      sets.emplace_back();
    } else if (!set_option(sets.back(), arg)) {
      std::cerr << "bad option " << arg << "\n";
      return 2;
    }
  }
  bool ok = true;
  for (const PptxExportOptions& options : sets) ok = run(bytes, options, deck_road) && ok;
  return ok ? 0 : 1;
}

}  // namespace tool_export_tool
