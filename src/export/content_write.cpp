// Printing and counting of the structured content: every instantiation of the sorted
// printer and of the layer's counting writer lives here.
#include <string>

#include "export/content_io.h"
#include "export/json/content_json.h"
#include "export/json/sorted_writer.h"
#include "json/reader.h"

namespace qp::exporting {

template <class T>
std::string print_json(const T& record) {
  // Counting first is cheap next to printing and spares the growing buffer its copies.
  std::string out;
  out.reserve(json::compact_length(record));
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink, json::NonFinite::Null);
  sorted::write(w, record);
  return out;
}

template <class T>
json::JsonValue serialize_value(const T& record) {
  const std::string text = print_json(record);
  // The printed text is well-formed by construction; only the depth could stop a reader.
  json::JsonReader r(text, UINT32_MAX);
  json::JsonValue v;
  (void)r.read_value(v);
  return v;
}

// Counted in declaration order by the layer's writer: the same members as the printed text,
// so the same length.
template <class T>
void serialize_counting(const T& record, uint64_t& counter) {
  counter += json::compact_length(record);
}

#define QP_EXPORT_WRITERS(T)                                               \
  template std::string print_json<T>(const T&);                            \
  template json::JsonValue serialize_value<T>(const T&);                   \
  template void serialize_counting<T>(const T&, uint64_t&);

QP_EXPORT_WRITERS(PptxStructuredContent)
QP_EXPORT_WRITERS(ExportSlide)
QP_EXPORT_WRITERS(ExportShape)
QP_EXPORT_WRITERS(ExportStory)
QP_EXPORT_WRITERS(ExportParagraph)
QP_EXPORT_WRITERS(ExportRun)
QP_EXPORT_WRITERS(ExportMark)
QP_EXPORT_WRITERS(ExportLink)
QP_EXPORT_WRITERS(ExportList)
QP_EXPORT_WRITERS(ExportTable)
QP_EXPORT_WRITERS(ExportTableRow)
QP_EXPORT_WRITERS(ExportTableCell)
QP_EXPORT_WRITERS(CellPosition)
QP_EXPORT_WRITERS(ExportObject)
QP_EXPORT_WRITERS(ExportPlaceholder)
QP_EXPORT_WRITERS(ExportNotes)
QP_EXPORT_WRITERS(ExportComment)
QP_EXPORT_WRITERS(ExportDiagnostic)
QP_EXPORT_WRITERS(SourceProvenance)
QP_EXPORT_WRITERS(PptxAnchor)
QP_EXPORT_WRITERS(TextSpan)
QP_EXPORT_WRITERS(ExportFailure)
QP_EXPORT_WRITERS(MarkdownExport)
QP_EXPORT_WRITERS(MarkdownAnchor)
QP_EXPORT_WRITERS(PptxMarkdownOptions)

#undef QP_EXPORT_WRITERS

}  // namespace qp::exporting
