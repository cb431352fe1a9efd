/*
 * Turns the caller's optional values into complete settings, or into a refusal whose message names
 * the limit that was missed. An absent number keeps the default already in ExportSettings.
 */
#include "export/export_options.h"

#include <string>

namespace qp::exporting {

namespace {

Err<ExportFailure> refuse(ExportFailureCode code, std::string message) {
  return err(ExportFailure{code, std::nullopt, std::move(message)});
}

}  // namespace

Result<ExportSettings, ExportFailure> PptxExportOptions::resolve() const {
  ExportSettings s;
  if (maxBlocks) {
    if (*maxBlocks == 0) return refuse(ExportFailureCode::InvalidOptions, "maxBlocks must be at least 1");
    // Too small and too large differ in code: 0 is InvalidOptions, 1000001 is LimitExceeded, and
    // both bounds themselves are accepted. maxBytes follows the same pattern, so 1023 is refused
    // and 1024 passes.
    if (*maxBlocks > kMaxMaxBlocks) {
      return refuse(ExportFailureCode::LimitExceeded, "maxBlocks may be at most " + std::to_string(kMaxMaxBlocks));
    }
    s.maxBlocks = *maxBlocks;
  }
  if (maxBytes) {
    if (*maxBytes < kMinMaxBytes) {
      return refuse(ExportFailureCode::InvalidOptions, "maxBytes must be at least " + std::to_string(kMinMaxBytes));
    }
    if (*maxBytes > kMaxMaxBytes) {
      return refuse(ExportFailureCode::LimitExceeded, "maxBytes may be at most " + std::to_string(kMaxMaxBytes));
    }
    s.maxBytes = *maxBytes;
  }
  s.includeHiddenSlides = includeHiddenSlides.value_or(false);
  s.includeHiddenShapes = includeHiddenShapes.value_or(false);
  s.includeNotes = includeNotes.value_or(false);
  s.includeComments = includeComments.value_or(false);
  // The one switch that is on when absent.
  s.includeFormatting = includeFormatting.value_or(true);
  return s;
}

}  // namespace qp::exporting
