// The soundness check the Markdown rendering runs before it writes a byte: unique ids, anchors
// that point where their records live, text ranges that tile their stories, table cells that
// fit their grid, and a bounded number of records. The first violation is the result.
#pragma once

#include <cstdint>
#include <optional>

#include "export/content.h"
#include "export/results.h"

namespace qp::exporting {

// Records and metadata entries a content may hold.
inline constexpr uint64_t MAX_CONTENT_RECORDS = 16000000;

std::optional<ExportFailure> markdown_validate_content(const PptxStructuredContent& content);

}  // namespace qp::exporting
