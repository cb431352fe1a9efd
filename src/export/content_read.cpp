// Reading the structured content and the Markdown options from JSON text: every
// instantiation of the record readers lives here.
#include <optional>
#include <string>
#include <vector>

#include "export/content_io.h"
#include "export/json/content_json.h"

namespace qp::json {

bool JsonType<ExportRun>::read(JsonReader& r, ExportRun& out) {
  int c;
  if (!detail::peek_value(r, c)) return false;
  if (c != '{') return r.peek_invalid_type(expecting());
  // Members other than the three common ones wait here, in arrival order, for the kind.
  JsonValue rest = JsonValue::make_object();
  bool seen_anchor = false, seen_marks = false, seen_link = false;
  const bool ok = detail::read_container(r, '{', "", [&] {
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      bool* seen = key == "anchor" ? &seen_anchor
                   : key == "marks" ? &seen_marks
                   : key == "link"  ? &seen_link
                                    : nullptr;
      if (!seen) {
        rest.members.push_back(JsonMember{std::string(key), JsonValue{}});
        if (!r.parse_colon() || !r.read_value(rest.members.back().value)) return false;
        continue;
      }
      if (*seen) return r.fail_data(duplicate_field(key));
      *seen = true;
      if (!r.parse_colon()) return false;
      const bool read = seen == &seen_anchor  ? JsonType<PptxAnchor>::read(r, out.anchor)
                        : seen == &seen_marks ? JsonType<decltype(out.marks)>::read(r, out.marks)
                                              : JsonType<decltype(out.link)>::read(r, out.link);
      if (!read) return false;
    }
    // The anchor is looked for before anything about the kind.
    if (!seen_anchor) return r.fail_data(missing_field("anchor"));
    ContentReader kind;
    if (!TaggedIO<ExportRunKind>::read_content(kind, rest, out.kind)) {
      return r.fail_data(kind.take_error());
    }
    return true;
  });
  if (!seen_marks) out.marks.reset();
  if (!seen_link) out.link.reset();
  return ok;
}

}  // namespace qp::json

namespace qp::exporting {

// Every failure is placed: one found in the buffered members of a top-level tagged record
// (an anchor, a list marker) stands where reading stopped, just after that record.
template <class T>
Result<T, json::JsonError> read_json(std::string_view text) {
  json::JsonReader r(text);
  Result<T, json::JsonError> out{T{}};
  if (!json::JsonType<T>::read(r, *out) || !r.finish()) {
    r.fix_position();
    return err(r.take_error());
  }
  return out;
}

#define QP_EXPORT_READER(T) template Result<T, json::JsonError> read_json<T>(std::string_view);

QP_EXPORT_READER(PptxStructuredContent)
QP_EXPORT_READER(ExportSlide)
QP_EXPORT_READER(ExportShape)
QP_EXPORT_READER(ExportStory)
QP_EXPORT_READER(ExportParagraph)
QP_EXPORT_READER(ExportRun)
QP_EXPORT_READER(ExportMark)
QP_EXPORT_READER(ExportLink)
QP_EXPORT_READER(ExportList)
QP_EXPORT_READER(ExportTable)
QP_EXPORT_READER(ExportTableRow)
QP_EXPORT_READER(ExportTableCell)
QP_EXPORT_READER(CellPosition)
QP_EXPORT_READER(ExportObject)
QP_EXPORT_READER(ExportPlaceholder)
QP_EXPORT_READER(ExportNotes)
QP_EXPORT_READER(ExportComment)
QP_EXPORT_READER(ExportDiagnostic)
QP_EXPORT_READER(SourceProvenance)
QP_EXPORT_READER(PptxAnchor)
QP_EXPORT_READER(TextSpan)
QP_EXPORT_READER(PptxMarkdownOptions)
QP_EXPORT_READER(PptxExportOptions)

#undef QP_EXPORT_READER

}  // namespace qp::exporting
