// The result envelopes of the exports: one JSON object printed on one line, holding either
// "content" or "failure", then "ok", then, for exports of an open deck, the deck's "version"
// token. Module functions work from bytes or given content and have no version: their
// envelopes have no "version" member at all.
//
//   {"content":{...},"ok":true,"version":"..."}     {"failure":{...},"ok":false}
//
// Envelopes can be assembled as values and finished by export_result_insert_ok, or printed in
// one pass by the *_envelope functions, which give the same bytes without building the
// content's value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/content.h"
#include "export/results.h"
#include "json/value.h"

namespace qp::exporting {

// Inserts "ok" with `ok` into an envelope object (replacing one it already has) and prints it
// compactly, the keys of every object in ascending byte order. A value that is not an object
// is printed unchanged.
std::string export_result_insert_ok(json::JsonValue envelope, bool ok);

// The object {"failure", "version"} of a deck method's failure envelope.
json::JsonValue export_result_failure_to_value(std::string_view version, const ExportFailure& failure);

// The printed envelopes; `version` is given for deck methods and absent for module functions.
std::string structured_envelope(const PptxStructuredContent& content,
                                std::optional<std::string_view> version);
std::string markdown_envelope(const MarkdownExport& content, std::optional<std::string_view> version);
std::string failure_envelope(const ExportFailure& failure, std::optional<std::string_view> version);

}  // namespace qp::exporting
