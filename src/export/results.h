// What an export hands back besides the structured content: the refusal of an export or of a
// Markdown rendering, the Markdown result with its markers, and the options of the Markdown
// rendering from JSON. Their JSON forms are declared in export/json/content_json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/content.h"

namespace qp::exporting {

enum class ExportFailureCode : uint8_t {
  InvalidOptions,  // an option below its allowed range
  LimitExceeded,   // an option above its allowed maximum
  InvalidContent,  // content the Markdown rendering cannot accept
};

struct ExportFailure {
  ExportFailureCode code = ExportFailureCode::InvalidOptions;
  std::optional<PptxAnchor> target;  // absent for refusals made from the options
  std::string message;
  bool operator==(const ExportFailure&) const = default;
};

// A marker in the Markdown text and the location it stands for.
struct MarkdownAnchor {
  std::string marker;
  PptxAnchor anchor;
  bool operator==(const MarkdownAnchor&) const = default;
};

struct MarkdownExport {
  std::string markdown;
  std::vector<MarkdownAnchor> anchors;
  std::vector<ExportDiagnostic> diagnostics;
  bool truncated = false;
  bool operator==(const MarkdownExport&) const = default;
};

// Options of the Markdown rendering of given content: an absent maxBytes leaves the
// renderer's own default.
struct PptxMarkdownOptions {
  std::optional<uint32_t> maxBytes;
  bool operator==(const PptxMarkdownOptions&) const = default;
};

}  // namespace qp::exporting
