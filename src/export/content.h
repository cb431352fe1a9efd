// The structured content of a deck: what a structured export carries and what the Markdown
// rendering reads. Records hold plain data; every optional value is a std::optional, every
// list a std::vector, and tagged records hold a std::variant whose index is the variant's
// place in its enumeration. Their JSON forms are declared in export/json/content_json.h and
// reached through export/content_io.h.
//
// Identifiers are carried as the export made them; nothing here checks one record against
// another (anchors that name nothing, duplicate ids and out-of-order indexes all stand).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "requests/text_range.h"

namespace qp::exporting {

using requests::TextRange;

// The data of a variant that carries none (a plain mark, a line break).
struct NoData {
  bool operator==(const NoData&) const = default;
};

// ----- Anchors: locations in the deck -----

// A span of a notes or comment text, in UTF-16 code units.
struct TextSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

struct SlideAnchor {
  std::string slideId;
  bool operator==(const SlideAnchor&) const = default;
};

struct ShapeAnchor {
  std::string slideId;
  std::string shapeId;
  bool operator==(const ShapeAnchor&) const = default;
};

struct NotesAnchor {
  std::string slideId;
  TextSpan range;
  bool operator==(const NotesAnchor&) const = default;
};

struct CommentAnchor {
  std::string slideId;
  std::string commentId;
  TextSpan range;
  bool operator==(const CommentAnchor&) const = default;
};

// A package part as a whole (empty path) or a place in it.
struct SourcePartAnchor {
  std::string part;
  std::string partSha256;
  std::vector<uint32_t> path;
  bool operator==(const SourcePartAnchor&) const = default;
};

// A location, tagged on "kind": slide, shape, range, notes, comment, sourcePart.
struct PptxAnchor {
  std::variant<SlideAnchor, ShapeAnchor, TextRange, NotesAnchor, CommentAnchor, SourcePartAnchor>
      value;
  bool operator==(const PptxAnchor&) const = default;
};

// ----- Runs and their marks -----

// A formatting mark, tagged on "kind"; only an underline carries data (its style).
struct UnderlineMark {
  std::string style;
  bool operator==(const UnderlineMark&) const = default;
};

enum class MarkKind : uint8_t { Bold, Italic, Underline, Superscript, Subscript, SmallCaps, AllCaps };

struct ExportMark {
  std::variant<NoData, NoData, UnderlineMark, NoData, NoData, NoData, NoData> value;

  // A mark of the given kind; of(Underline) has an empty style, underline() sets one.
  static ExportMark of(MarkKind kind);
  static ExportMark underline(std::string style);
  MarkKind kind() const { return static_cast<MarkKind>(value.index()); }
  bool operator==(const ExportMark&) const = default;
};

struct ExportLink {
  std::string href;
  bool external = false;
  bool operator==(const ExportLink&) const = default;
};

struct TextRun {
  std::string text;
  bool operator==(const TextRun&) const = default;
};

// A field shows its cached result text.
struct FieldRun {
  std::optional<std::string> fieldType;
  std::string text;
  bool operator==(const FieldRun&) const = default;
};

// An inline element the export does not represent, by its element name.
struct UnsupportedRun {
  std::string element;
  bool operator==(const UnsupportedRun&) const = default;
};

// The kind of a run, tagged on "kind": text, lineBreak, field, unsupported.
struct ExportRunKind {
  std::variant<TextRun, NoData, FieldRun, UnsupportedRun> value;
  bool operator==(const ExportRunKind&) const = default;
};

// One inline item of a paragraph. The kind's "kind" member and data stand in the run's own
// object beside "anchor", "marks" and "link".
struct ExportRun {
  PptxAnchor anchor;
  std::optional<std::vector<ExportMark>> marks;
  std::optional<ExportLink> link;
  ExportRunKind kind;
  bool operator==(const ExportRun&) const = default;
};

// ----- Stories and paragraphs -----

struct BulletMarker {
  std::string character;
  std::optional<std::string> font;
  bool operator==(const BulletMarker&) const = default;
};

struct NumberMarker {
  std::string scheme;
  uint32_t startAt = 0;
  uint32_t value = 0;
  std::optional<std::string> marker;
  bool operator==(const NumberMarker&) const = default;
};

// The list marker a paragraph shows, tagged on "kind": bullet or number.
struct ExportList {
  std::variant<BulletMarker, NumberMarker> value;
  bool operator==(const ExportList&) const = default;
};

struct ExportParagraph {
  std::string id;
  PptxAnchor anchor;
  std::string paragraphId;
  uint32_t level = 0;
  std::optional<std::string> alignment;
  std::optional<std::string> bulletJson;  // the stored bullet's JSON text, carried opaque
  std::optional<ExportList> list;
  std::vector<ExportRun> runs;
  bool operator==(const ExportParagraph&) const = default;
};

struct ExportStory {
  std::string id;
  PptxAnchor anchor;
  std::vector<ExportParagraph> paragraphs;
  bool operator==(const ExportStory&) const = default;
};

// ----- Provenance -----

struct SourceProvenance {
  std::string part;
  std::string partSha256;       // 64 lower-case hexadecimal digits
  std::vector<uint32_t> path;   // places a shape within its slide; empty for slides and notes
  std::optional<uint32_t> sldId;
  std::optional<uint32_t> sourceId;
  bool operator==(const SourceProvenance&) const = default;
};

// ----- Shapes, tables and objects -----

enum class ExportShapeKind : uint8_t { Shape, Picture, GraphicFrame, Group, Unknown };
enum class ExportObjectKind : uint8_t { Picture, Video, Audio, Chart, SmartArt, EmbeddedObject, Unknown };

struct ExportPlaceholder {
  std::optional<std::string> type;
  std::optional<uint32_t> index;
  bool operator==(const ExportPlaceholder&) const = default;
};

struct CellPosition {
  uint32_t row = 0;
  uint32_t column = 0;
  bool operator==(const CellPosition&) const = default;
};

struct ExportTableCell {
  std::string id;
  PptxAnchor anchor;
  uint32_t row = 0;
  uint32_t column = 0;
  uint32_t gridSpan = 1;
  uint32_t rowSpan = 1;
  bool merged = false;
  std::optional<CellPosition> mergeOrigin;
  std::optional<ExportStory> story;
  bool operator==(const ExportTableCell&) const = default;
};

struct ExportTableRow {
  std::vector<ExportTableCell> cells;
  bool operator==(const ExportTableRow&) const = default;
};

struct ExportTable {
  uint32_t columns = 0;
  std::vector<ExportTableRow> rows;
  bool operator==(const ExportTable&) const = default;
};

struct ExportObject {
  std::string id;
  ExportObjectKind kind = ExportObjectKind::Unknown;
  std::string element;
  std::optional<std::string> uri;
  std::vector<std::string> relationshipIds;
  std::vector<std::string> parts;
  std::vector<std::string> externalTargets;
  bool operator==(const ExportObject&) const = default;
};

// One node of a slide's shape tree; a group holds its members in `children`.
struct ExportShape {
  std::string id;
  PptxAnchor anchor;
  ExportShapeKind kind = ExportShapeKind::Shape;
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  bool hidden = false;
  std::optional<ExportPlaceholder> placeholder;
  std::optional<SourceProvenance> provenance;
  std::vector<ExportStory> stories;
  std::optional<ExportTable> table;
  std::optional<ExportObject> object;
  std::vector<ExportShape> children;
  bool operator==(const ExportShape&) const = default;
};

// ----- Slides, notes, comments, diagnostics -----

struct ExportNotes {
  std::string id;
  PptxAnchor anchor;
  std::string text;
  std::optional<SourceProvenance> provenance;
  bool operator==(const ExportNotes&) const = default;
};

struct ExportComment {
  std::string id;
  PptxAnchor anchor;
  std::string commentId;
  std::optional<std::string> author;
  std::optional<std::string> date;
  std::optional<std::string> parentId;
  bool resolved = false;
  std::string text;
  bool operator==(const ExportComment&) const = default;
};

enum class DiagnosticSeverity : uint8_t { Info, Warning, Error };

enum class DiagnosticCode : uint8_t {
  UnsupportedContent,
  ImageDataOmitted,
  UnsupportedNumbering,
  FieldCachedResult,
  ProvenanceUnavailable,
  VisibilityUnknown,
  HiddenContentExcluded,
  StoriesOmitted,
  FormattingOmitted,
  InheritedContentOmitted,
  NotesStructureOmitted,
  MergeContinuationContentOmitted,
  Truncated,
  MarkdownLossy,
};

struct ExportDiagnostic {
  DiagnosticCode code = DiagnosticCode::UnsupportedContent;
  DiagnosticSeverity severity = DiagnosticSeverity::Info;
  std::optional<PptxAnchor> anchor;  // the only anchor that may be missing
  std::string message;
  bool operator==(const ExportDiagnostic&) const = default;
};

struct ExportSlide {
  std::string id;
  uint32_t index = 0;
  PptxAnchor anchor;
  std::optional<std::string> name;
  std::optional<bool> hidden;  // absent when the slide's visibility is unknown
  std::optional<SourceProvenance> provenance;
  std::vector<ExportShape> shapes;
  std::optional<ExportNotes> notes;
  std::vector<ExportComment> comments;
  bool operator==(const ExportSlide&) const = default;
};

// ----- The document -----

// How long ids and anchors stay valid: "session" for exports of an open deck, "snapshot" for
// exports made from package bytes.
enum class AnchorScope : uint8_t { Session, Snapshot };

enum class ReadingOrder : uint8_t { ShapeTree };

// The resolved include options the export echoes.
struct IncludedContent {
  bool hiddenSlides = false;
  bool hiddenShapes = false;
  bool notes = false;
  bool comments = false;
  bool formatting = true;
  bool operator==(const IncludedContent&) const = default;
};

// The version of the JSON form; readers accept only kSupported.
struct SchemaVersion {
  static constexpr uint8_t kSupported = 1;
  uint8_t value = kSupported;
  bool operator==(const SchemaVersion&) const = default;
};

struct PptxStructuredContent {
  SchemaVersion schemaVersion;
  AnchorScope anchorScope = AnchorScope::Snapshot;
  ReadingOrder readingOrder = ReadingOrder::ShapeTree;
  IncludedContent included;
  std::vector<ExportSlide> slides;
  std::vector<ExportDiagnostic> diagnostics;
  bool truncated = false;
  bool operator==(const PptxStructuredContent&) const = default;
};

}  // namespace qp::exporting
