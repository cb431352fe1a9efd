// The JSON declarations of the structured content and the export results. Each record lists
// its members in declaration order: the order of the positional (array) form, the order in
// which a missing required member is looked for, and the order the counting writer takes.
// Printed text puts the keys of every object in ascending byte order instead
// (export/json/sorted_writer.h); the lengths agree because the members are the same.
//
// Every member is always written, an absent optional value as null. Readers take an object
// with members in any order (unknown ones skipped) or an array of the member values; a
// std::optional member may also be left out of an object.
//
// Tagged records ("kind"): PptxAnchor, ExportMark and ExportList read the tag wherever it
// stands, buffer the other members and read the variant from the buffer. A run's kind
// (ExportRunKind) stands in the run object itself and may also be given by its index 0..3.
// The plain enumerations (scope, reading order, severity, codes, shape and object kinds)
// read from a name or from {"name": null} and are never tagged records.
//
// Heavy: include it only from the few sources of src/export/ that instantiate the readers and
// writers (the rest of the engine uses export/content_io.h).
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "export/content.h"
#include "export/export_options.h"
#include "export/results.h"
#include "json/enums.h"
#include "json/json.h"
#include "json/record.h"
#include "requests/text_range_json.h"

namespace qp::json {

using namespace qp::exporting;  // NOLINT: the declarations below name many export types

template <>
inline constexpr bool is_unit_variant<NoData> = true;

// ----- Plain enumerations -----

template <>
struct UnitEnum<AnchorScope> {
  static constexpr std::string_view name = "AnchorScope";
  static constexpr std::array<std::string_view, 2> names = {"session", "snapshot"};
};

template <>
struct UnitEnum<ReadingOrder> {
  static constexpr std::string_view name = "ReadingOrder";
  static constexpr std::array<std::string_view, 1> names = {"shapeTree"};
};

template <>
struct UnitEnum<DiagnosticSeverity> {
  static constexpr std::string_view name = "DiagnosticSeverity";
  static constexpr std::array<std::string_view, 3> names = {"info", "warning", "error"};
};

template <>
struct UnitEnum<DiagnosticCode> {
  static constexpr std::string_view name = "DiagnosticCode";
  static constexpr std::array<std::string_view, 14> names = {
      "unsupported-content",     "image-data-omitted",
      "unsupported-numbering",   "field-cached-result",
      "provenance-unavailable",  "visibility-unknown",
      "hidden-content-excluded", "stories-omitted",
      "formatting-omitted",      "inherited-content-omitted",
      "notes-structure-omitted", "merge-continuation-content-omitted",
      "truncated",               "markdown-lossy"};
};

template <>
struct UnitEnum<ExportShapeKind> {
  static constexpr std::string_view name = "ExportShapeKind";
  static constexpr std::array<std::string_view, 5> names = {"shape", "picture", "graphicFrame",
                                                            "group", "unknown"};
};

template <>
struct UnitEnum<ExportObjectKind> {
  static constexpr std::string_view name = "ExportObjectKind";
  static constexpr std::array<std::string_view, 7> names = {
      "picture", "video", "audio", "chart", "smartArt", "embeddedObject", "unknown"};
};

template <>
struct UnitEnum<ExportFailureCode> {
  static constexpr std::string_view name = "ExportFailureCode";
  static constexpr std::array<std::string_view, 3> names = {"invalid-options", "limit-exceeded",
                                                            "invalid-content"};
};

// ----- Anchors -----

template <>
struct Record<TextSpan> {
  static constexpr std::string_view name = "TextSpan";
  static constexpr auto fields =
      std::make_tuple(field("start", &TextSpan::start), field("end", &TextSpan::end));
};

// Variant records name themselves "variant Union::Variant", so that a short array reads
// "invalid length 1, expected struct variant PptxAnchor::Notes with 2 elements".
template <>
struct Record<SlideAnchor> {
  static constexpr std::string_view name = "variant PptxAnchor::Slide";
  static constexpr auto fields = std::make_tuple(field("slideId", &SlideAnchor::slideId));
};

template <>
struct Record<ShapeAnchor> {
  static constexpr std::string_view name = "variant PptxAnchor::Shape";
  static constexpr auto fields = std::make_tuple(field("slideId", &ShapeAnchor::slideId),
                                                 field("shapeId", &ShapeAnchor::shapeId));
};

template <>
struct Record<NotesAnchor> {
  static constexpr std::string_view name = "variant PptxAnchor::Notes";
  static constexpr auto fields = std::make_tuple(field("slideId", &NotesAnchor::slideId),
                                                 field("range", &NotesAnchor::range));
};

template <>
struct Record<CommentAnchor> {
  static constexpr std::string_view name = "variant PptxAnchor::Comment";
  static constexpr auto fields = std::make_tuple(field("slideId", &CommentAnchor::slideId),
                                                 field("commentId", &CommentAnchor::commentId),
                                                 field("range", &CommentAnchor::range));
};

template <>
struct Record<SourcePartAnchor> {
  static constexpr std::string_view name = "variant PptxAnchor::SourcePart";
  static constexpr auto fields = std::make_tuple(field("part", &SourcePartAnchor::part),
                                                 field("partSha256", &SourcePartAnchor::partSha256),
                                                 field("path", &SourcePartAnchor::path));
};

// The "range" variant is a TextRange whose members stand beside "kind"; TextRange is closed,
// so an unknown member there is refused while the other variants skip it.
template <>
struct TaggedEnum<PptxAnchor> {
  static constexpr std::string_view name = "PptxAnchor";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 6> names = {"slide", "shape",   "range",
                                                            "notes", "comment", "sourcePart"};
  static constexpr auto value = &PptxAnchor::value;
};

// ----- Marks, links and run kinds -----

template <>
struct Record<UnderlineMark> {
  static constexpr std::string_view name = "variant ExportMark::Underline";
  static constexpr auto fields = std::make_tuple(field("style", &UnderlineMark::style));
};

template <>
struct TaggedEnum<ExportMark> {
  static constexpr std::string_view name = "ExportMark";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 7> names = {
      "bold", "italic", "underline", "superscript", "subscript", "smallCaps", "allCaps"};
  static constexpr auto value = &ExportMark::value;
};

template <>
struct Record<ExportLink> {
  static constexpr std::string_view name = "ExportLink";
  static constexpr auto fields =
      std::make_tuple(field("href", &ExportLink::href), field("external", &ExportLink::external));
};

// Run kinds are read from the run object's buffered members only, never from an array.
template <>
struct Record<TextRun> {
  static constexpr std::string_view name = "variant ExportRunKind::Text";
  static constexpr auto fields = std::make_tuple(field("text", &TextRun::text));
};

template <>
struct Record<FieldRun> {
  static constexpr std::string_view name = "variant ExportRunKind::Field";
  static constexpr auto fields =
      std::make_tuple(field("fieldType", &FieldRun::fieldType), field("text", &FieldRun::text));
};

template <>
struct Record<UnsupportedRun> {
  static constexpr std::string_view name = "variant ExportRunKind::Unsupported";
  static constexpr auto fields = std::make_tuple(field("element", &UnsupportedRun::element));
};

template <>
struct TaggedEnum<ExportRunKind> {
  static constexpr std::string_view name = "ExportRunKind";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 4> names = {"text", "lineBreak", "field",
                                                            "unsupported"};
  static constexpr auto value = &ExportRunKind::value;
  static constexpr bool variant_index = true;
};

// ----- List markers, paragraphs and stories -----

template <>
struct Record<BulletMarker> {
  static constexpr std::string_view name = "variant ExportList::Bullet";
  static constexpr auto fields = std::make_tuple(field("character", &BulletMarker::character),
                                                 field("font", &BulletMarker::font));
};

template <>
struct Record<NumberMarker> {
  static constexpr std::string_view name = "variant ExportList::Number";
  static constexpr auto fields =
      std::make_tuple(field("scheme", &NumberMarker::scheme), field("startAt", &NumberMarker::startAt),
                      field("value", &NumberMarker::value), field("marker", &NumberMarker::marker));
};

template <>
struct TaggedEnum<ExportList> {
  static constexpr std::string_view name = "ExportList";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> names = {"bullet", "number"};
  static constexpr auto value = &ExportList::value;
};

template <>
struct Record<ExportParagraph> {
  using R = ExportParagraph;
  static constexpr std::string_view name = "ExportParagraph";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("anchor", &R::anchor), field("paragraphId", &R::paragraphId),
      field("level", &R::level), field("alignment", &R::alignment),
      field("bulletJson", &R::bulletJson), field("list", &R::list), field("runs", &R::runs));
};

template <>
struct Record<ExportStory> {
  using R = ExportStory;
  static constexpr std::string_view name = "ExportStory";
  static constexpr auto fields = std::make_tuple(field("id", &R::id), field("anchor", &R::anchor),
                                                 field("paragraphs", &R::paragraphs));
};

template <>
struct Record<SourceProvenance> {
  using R = SourceProvenance;
  static constexpr std::string_view name = "SourceProvenance";
  static constexpr auto fields =
      std::make_tuple(field("part", &R::part), field("partSha256", &R::partSha256),
                      field("path", &R::path), field("sldId", &R::sldId), field("sourceId", &R::sourceId));
};

// ----- Shapes, tables and objects -----

template <>
struct Record<ExportPlaceholder> {
  static constexpr std::string_view name = "ExportPlaceholder";
  static constexpr auto fields = std::make_tuple(field("type", &ExportPlaceholder::type),
                                                 field("index", &ExportPlaceholder::index));
};

template <>
struct Record<CellPosition> {
  static constexpr std::string_view name = "CellPosition";
  static constexpr auto fields =
      std::make_tuple(field("row", &CellPosition::row), field("column", &CellPosition::column));
};

template <>
struct Record<ExportTableCell> {
  using R = ExportTableCell;
  static constexpr std::string_view name = "ExportTableCell";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("anchor", &R::anchor), field("row", &R::row),
      field("column", &R::column), field("gridSpan", &R::gridSpan), field("rowSpan", &R::rowSpan),
      field("merged", &R::merged), field("mergeOrigin", &R::mergeOrigin), field("story", &R::story));
};

template <>
struct Record<ExportTableRow> {
  static constexpr std::string_view name = "ExportTableRow";
  static constexpr auto fields = std::make_tuple(field("cells", &ExportTableRow::cells));
};

template <>
struct Record<ExportTable> {
  static constexpr std::string_view name = "ExportTable";
  static constexpr auto fields =
      std::make_tuple(field("columns", &ExportTable::columns), field("rows", &ExportTable::rows));
};

template <>
struct Record<ExportObject> {
  using R = ExportObject;
  static constexpr std::string_view name = "ExportObject";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("kind", &R::kind), field("element", &R::element),
      field("uri", &R::uri), field("relationshipIds", &R::relationshipIds),
      field("parts", &R::parts), field("externalTargets", &R::externalTargets));
};

// A shape's "kind" is a plain enumeration: the shape stays an ordinary record.
template <>
struct Record<ExportShape> {
  using R = ExportShape;
  static constexpr std::string_view name = "ExportShape";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("anchor", &R::anchor), field("kind", &R::kind),
      field("name", &R::name), field("title", &R::title), field("description", &R::description),
      field("hidden", &R::hidden), field("placeholder", &R::placeholder),
      field("provenance", &R::provenance), field("stories", &R::stories),
      field("table", &R::table), field("object", &R::object), field("children", &R::children));
};

// ----- Slides, notes, comments, diagnostics -----

template <>
struct Record<ExportNotes> {
  using R = ExportNotes;
  static constexpr std::string_view name = "ExportNotes";
  static constexpr auto fields = std::make_tuple(field("id", &R::id), field("anchor", &R::anchor),
                                                 field("text", &R::text),
                                                 field("provenance", &R::provenance));
};

template <>
struct Record<ExportComment> {
  using R = ExportComment;
  static constexpr std::string_view name = "ExportComment";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("anchor", &R::anchor), field("commentId", &R::commentId),
      field("author", &R::author), field("date", &R::date), field("parentId", &R::parentId),
      field("resolved", &R::resolved), field("text", &R::text));
};

template <>
struct Record<ExportDiagnostic> {
  using R = ExportDiagnostic;
  static constexpr std::string_view name = "ExportDiagnostic";
  static constexpr auto fields =
      std::make_tuple(field("code", &R::code), field("severity", &R::severity),
                      field("anchor", &R::anchor), field("message", &R::message));
};

template <>
struct Record<ExportSlide> {
  using R = ExportSlide;
  static constexpr std::string_view name = "ExportSlide";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("index", &R::index), field("anchor", &R::anchor),
      field("name", &R::name), field("hidden", &R::hidden), field("provenance", &R::provenance),
      field("shapes", &R::shapes), field("notes", &R::notes), field("comments", &R::comments));
};

// ----- The document -----

template <>
struct Record<IncludedContent> {
  using R = IncludedContent;
  static constexpr std::string_view name = "IncludedContent";
  static constexpr auto fields = std::make_tuple(
      field("hiddenSlides", &R::hiddenSlides), field("hiddenShapes", &R::hiddenShapes),
      field("notes", &R::notes), field("comments", &R::comments), field("formatting", &R::formatting));
};

// The schema version is checked as soon as its number has been read, so that a text of
// another version is refused by its version even when something later in it is malformed.
template <>
struct JsonType<SchemaVersion> {
  static std::string expecting() { return JsonType<uint8_t>::expecting(); }
  static JsonError unsupported(uint8_t v) {
    return custom_error("structured content schema version " + std::to_string(v) +
                        " is not supported; expected " + std::to_string(SchemaVersion::kSupported));
  }
  static bool read(JsonReader& r, SchemaVersion& out) {
    if (!JsonType<uint8_t>::read(r, out.value)) return false;
    if (out.value == SchemaVersion::kSupported) return true;
    r.fail_data(unsupported(out.value));
    r.fix_position();  // just after the number, whatever encloses it
    return false;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, SchemaVersion& out) {
    if (!JsonType<uint8_t>::read_content(c, v, out.value)) return false;
    return out.value == SchemaVersion::kSupported || c.fail(unsupported(out.value));
  }
  template <class S>
  static void write(JsonWriter<S>& w, const SchemaVersion& v) {
    w.u64(v.value);
  }
};

template <>
struct Record<PptxStructuredContent> {
  using R = PptxStructuredContent;
  static constexpr std::string_view name = "PptxStructuredContent";
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schemaVersion), field("anchorScope", &R::anchorScope),
      field("readingOrder", &R::readingOrder), field("included", &R::included),
      field("slides", &R::slides), field("diagnostics", &R::diagnostics),
      field("truncated", &R::truncated));
};

// ----- Results -----

template <>
struct Record<ExportFailure> {
  static constexpr std::string_view name = "ExportFailure";
  static constexpr auto fields =
      std::make_tuple(field("code", &ExportFailure::code), field("target", &ExportFailure::target),
                      field("message", &ExportFailure::message));
};

template <>
struct Record<MarkdownAnchor> {
  static constexpr std::string_view name = "MarkdownAnchor";
  static constexpr auto fields = std::make_tuple(field("marker", &MarkdownAnchor::marker),
                                                 field("anchor", &MarkdownAnchor::anchor));
};

template <>
struct Record<MarkdownExport> {
  using R = MarkdownExport;
  static constexpr std::string_view name = "MarkdownExport";
  static constexpr auto fields =
      std::make_tuple(field("markdown", &R::markdown), field("anchors", &R::anchors),
                      field("diagnostics", &R::diagnostics), field("truncated", &R::truncated));
};

// Closed: a misspelt option is refused rather than silently ignored. An empty object or array
// leaves maxBytes absent.
template <>
struct Record<PptxMarkdownOptions> {
  static constexpr std::string_view name = "PptxMarkdownOptions";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(defaulted("maxBytes", &PptxMarkdownOptions::maxBytes));
};

// The options of a structured export: closed as well; null counts as absent.
template <>
struct Record<PptxExportOptions> {
  using R = PptxExportOptions;
  static constexpr std::string_view name = "PptxExportOptions";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(
      defaulted("includeHiddenSlides", &R::includeHiddenSlides), defaulted("includeHiddenShapes", &R::includeHiddenShapes),
      defaulted("includeNotes", &R::includeNotes), defaulted("includeComments", &R::includeComments),
      defaulted("includeFormatting", &R::includeFormatting), defaulted("maxBlocks", &R::maxBlocks),
      defaulted("maxBytes", &R::maxBytes));
};

// ----- Runs -----

// A run reads "anchor", "marks" and "link" as they arrive and keeps every other member,
// "kind" included, for its kind, which is read from them once the run's object has closed.
// Only the object form exists: the kind's members stand in the run object.
template <>
struct JsonType<ExportRun> {
  static std::string expecting() { return "struct ExportRun"; }
  static bool read(JsonReader& r, ExportRun& out);
  template <class S>
  static void write(JsonWriter<S>& w, const ExportRun& v);
};

}  // namespace qp::json

// The members of a run other than its kind, in declaration order ("kind" and the kind's
// members follow them).
namespace qp::exporting {
struct ExportRunFields {
  static constexpr auto fields = std::make_tuple(json::field("anchor", &ExportRun::anchor),
                                                 json::field("marks", &ExportRun::marks),
                                                 json::field("link", &ExportRun::link));
};
}  // namespace qp::exporting

template <class S>
void qp::json::JsonType<qp::exporting::ExportRun>::write(JsonWriter<S>& w, const ExportRun& v) {
  using Kind = TaggedEnum<ExportRunKind>;
  w.raw('{');
  [&]<size_t... I>(std::index_sequence<I...>) {
    (([&] {
       const auto& f = std::get<I>(ExportRunFields::fields);
       if (I) w.raw(',');
       w.key(f.name);
       JsonType<std::decay_t<decltype(v.*f.member)>>::write(w, v.*f.member);
     }()),
     ...);
  }(std::make_index_sequence<3>{});
  w.raw(',');
  w.key(Kind::tag);
  w.string(Kind::names[v.kind.value.index()]);
  std::visit(
      [&](const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        if constexpr (!is_unit_variant<A>) {
          bool first = false;
          RecordIO<A>::write_members(w, alt, first);
        }
      },
      v.kind.value);
  w.raw('}');
}
