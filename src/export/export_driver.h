// The structured export: one deck walked into structured content under the block, byte and
// visit budgets of its settings, and the two roads into it.
//
// The module road opens a private deck on package bytes for the length of one call and exports
// it with the anchor scope "snapshot"; the deck road exports a live deck with the scope
// "session" and hands back the deck's version token beside the content or the options'
// refusal. Both end in structured_export_build.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "deck/front/deck.h"
#include "export/content.h"
#include "export/export_options.h"
#include "export/results.h"

namespace qp::exporting {

// Walks the deck (read only) into content. Budgets that run out mark the content truncated and
// never fail it; a missing root, an unreadable slide or comment record, or a walk's error does.
deck::DeckResult<PptxStructuredContent> structured_export_build(const deck::DeckState& deck,
                                                                const ExportSettings& settings, AnchorScope scope);

// The module road's outcome: the content, the options' refusal, or an engine failure's text
// ("could not parse PPTX: ..." for bytes that are no readable package).
struct EngineFailure {
  std::string message;
  bool operator==(const EngineFailure&) const = default;
};
using ModuleExportResult = std::variant<PptxStructuredContent, ExportFailure, EngineFailure>;

ModuleExportResult export_structured_from_bytes(std::span<const uint8_t> data, const PptxExportOptions& options);

// The deck road's outcome besides an EditError: the version token with the content or with
// the options' refusal.
struct DeckExport {
  std::string version;
  std::variant<PptxStructuredContent, ExportFailure> outcome;
};

deck::DeckResult<DeckExport> deck_export_structured(const deck::DeckState& deck, const PptxExportOptions& options);

}  // namespace qp::exporting
