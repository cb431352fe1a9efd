// The JSON of the structured content, for the rest of the engine: printing, counting and
// reading. The templates below are defined and instantiated in src/export/ for the record
// types listed with each, so callers compile none of the JSON machinery.
//
// Printing follows one set of rules for every record: every member is written (an absent
// optional value as null), the keys of every object in ascending byte order, no whitespace,
// strings escaped as \" \\ \b \t \n \f \r and \u00xx (lower-case hex) for the other control
// characters, everything else as its UTF-8 bytes, integers in plain decimal.
//
// Counting adds to a caller's counter the exact byte length of a record's printed text,
// without building it; the export walk keeps its output within its byte budget that way.
//
// Reading accepts what printing writes and more: members in any order, unknown members
// skipped (except in the closed records: TextRange, PptxMarkdownOptions), optional members
// left out, records as positional arrays (not runs), run kinds by index. A failure carries
// the reader's message and the line and column at which reading stopped; nesting beyond 127
// levels fails with "recursion limit exceeded".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "export/content.h"
#include "export/export_options.h"
#include "export/results.h"
#include "json/json_error.h"
#include "json/value.h"

namespace qp::exporting {

// The compact text of a record, keys sorted. Instantiated for PptxStructuredContent,
// ExportSlide, ExportShape, ExportStory, ExportParagraph, ExportRun, ExportMark, ExportLink,
// ExportList, ExportTable, ExportTableRow, ExportTableCell, CellPosition, ExportObject,
// ExportPlaceholder, ExportNotes, ExportComment, ExportDiagnostic, SourceProvenance,
// PptxAnchor, TextSpan, ExportFailure, MarkdownExport, MarkdownAnchor and PptxMarkdownOptions.
template <class T>
std::string print_json(const T& record);

// The same text as an ordered JSON value (objects keep their keys in ascending order). Read
// back without a nesting limit: exported shape trees may be deeper than readers accept.
template <class T>
json::JsonValue serialize_value(const T& record);

// Adds the length of print_json(record) to `counter`. Instantiated for the types of
// print_json.
template <class T>
void serialize_counting(const T& record, uint64_t& counter);

// Reads a whole JSON text as one record (only whitespace may follow it). Instantiated for
// the types of print_json but MarkdownExport, MarkdownAnchor and ExportFailure, which are
// output only.
template <class T>
Result<T, json::JsonError> read_json(std::string_view text);

// The reader of the options of the two exports of package bytes.
inline Result<PptxExportOptions, json::JsonError> read_export_options(std::string_view text) {
  return read_json<PptxExportOptions>(text);
}

// The readers that `render_pptx_markdown_json` uses for its two arguments.
inline Result<PptxStructuredContent, json::JsonError> read_structured_content(std::string_view text) {
  return read_json<PptxStructuredContent>(text);
}
inline Result<PptxMarkdownOptions, json::JsonError> read_markdown_options(std::string_view text) {
  return read_json<PptxMarkdownOptions>(text);
}

}  // namespace qp::exporting
