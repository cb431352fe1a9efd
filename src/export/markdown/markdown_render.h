// Structured content rendered as one Markdown text for a reader or a language model, with a
// marker comment before every block whose number indexes the anchors list. The text stays
// within a byte limit: the block that does not fit is dropped whole and rendering stops.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "export/content.h"
#include "export/results.h"

namespace qp::exporting {

inline constexpr uint32_t kMarkdownDefaultMaxBytes = 8388608;
inline constexpr uint32_t kMarkdownMinMaxBytes = 1024;
inline constexpr uint32_t kMarkdownMaxMaxBytes = 67108864;

// Checks the limit and the schema version, validates the content, then renders it.
Result<MarkdownExport, ExportFailure> render_markdown(const PptxStructuredContent& content,
                                                      std::optional<uint32_t> max_bytes);

}  // namespace qp::exporting
