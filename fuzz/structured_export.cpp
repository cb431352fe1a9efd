// Fuzzes the structured export from package bytes under option sets picked by the last input
// byte (byte budgets down to the smallest, few blocks, every include flag). The export must
// never crash or hang; its content must print within maxBytes, its counted length must equal
// the printed one, and a truncated export must end with exactly one limit notice.
// fuzz-seed: decks
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "fuzz_target.h"
#include "export/content_io.h"
#include "export/diagnostics.h"
#include "export/export_driver.h"

namespace fuzz_structured_export {

namespace {

qp::exporting::PptxExportOptions options_for(uint8_t selector) {
  qp::exporting::PptxExportOptions o;
  o.includeNotes = (selector & 1) != 0;
  o.includeComments = (selector & 2) != 0;
  o.includeHiddenSlides = (selector & 4) != 0;
  o.includeHiddenShapes = (selector & 8) != 0;
  o.includeFormatting = (selector & 16) == 0;
  static constexpr uint32_t kBytes[] = {1024, 1500, 4096, 8388608};
  o.maxBytes = kBytes[(selector >> 5) & 3];
  if ((selector & 128) != 0) o.maxBlocks = 1 + (selector & 7);
  return o;
}

}  // namespace

QP_FUZZ_TARGET(structured_export) {
  using namespace qp::exporting;
  const PptxExportOptions options = options_for(size > 0 ? data[size - 1] : 0);
  ModuleExportResult result = export_structured_from_bytes(std::span<const uint8_t>(data, size), options);
  if (std::holds_alternative<ExportFailure>(result)) __builtin_trap();  // the options are all valid
  const auto* content = std::get_if<PptxStructuredContent>(&result);
  if (content == nullptr) {
    if (std::get<EngineFailure>(result).message.empty()) __builtin_trap();
    return 0;
  }
  const std::string text = print_json(*content);
  uint64_t counted = 0;
  serialize_counting(*content, counted);
  if (counted != text.size() || text.size() > *options.maxBytes) __builtin_trap();
  size_t notices = 0;
  for (const ExportDiagnostic& d : content->diagnostics) notices += d.code == DiagnosticCode::Truncated;
  if (content->truncated != (notices == 1) || notices > 1) __builtin_trap();
  if (content->truncated && content->diagnostics.back() != structured_limit_notice()) __builtin_trap();
  return 0;
}

}  // namespace fuzz_structured_export
