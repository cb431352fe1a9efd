// PptxPackage: the parsed document model of one package, as the package open builds it and as
// every later stage (deck store, saving, export, rendering) reads it.
//
// Besides the members that the package's JSON form carries, the value holds four that it does
// not: the source parts and bytes (for saving unchanged entries), the shape source records of
// each slide and the notes part of each slide (for the structured export).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart/chart_space.h"
#include "model/comment.h"
#include "model/media_bytes.h"
#include "model/picture_fill.h"
#include "model/presentation.h"
#include "model/relationship.h"
#include "model/shape_tree.h"
#include "model/slide_parts.h"
#include "model/source_records.h"
#include "model/table_style.h"
#include "model/theme.h"
#include "model/value_members.h"
#include "opc/package_part.h"

namespace qp::model {

struct ThemePart {
  std::string partPath;
  Theme theme;
  ThemeFormatScheme formatScheme;
  // Parallel to formatScheme.backgroundFills, or empty when no entry is a picture fill.
  std::vector<std::optional<PictureFill>> backgroundPictures;

  bool operator==(const ThemePart&) const = default;
};

struct MediaPart {
  std::string partPath;  // the part name as stored
  std::string contentType;
  MediaBytes bytes;  // left in the source archive when the package was opened from one

  bool operator==(const MediaPart&) const = default;
};

// One chart part parsed under one theme; a chart shown under two themes appears twice.
struct ChartPart {
  std::string partPath;
  std::optional<std::string> themePartPath;  // absent when the built-in theme was used
  ChartSpace chart;

  bool operator==(const ChartPart&) const = default;
};

// The ready-drawn shape tree of a diagram.
struct DiagramDrawing {
  std::string partPath;
  std::vector<ShapeNode> shapes;

  bool operator==(const DiagramDrawing&) const = default;
};

// Whether connectors (cxnSp) occur in any slide, layout or master part.
enum class ShapeElements : uint8_t { WithConnectors, WithoutConnectors };

// A slide's notes page as read: its part and the number of text shapes on it that the notes
// text leaves out.
struct NotesPartInfo {
  std::string partPath;
  uint64_t extraTextShapes = 0;

  bool operator==(const NotesPartInfo&) const = default;
};

// Source part path -> that part's relationships in document order; the package's own under "".
using RelationshipMap = std::map<std::string, std::vector<Relationship>, std::less<>>;

struct PptxPackage {
  Presentation presentation;
  std::vector<Slide> slides;  // one per slide-list entry, in that order
  std::vector<SlideLayout> layouts;
  std::vector<SlideMaster> masters;
  std::vector<ThemePart> themes;
  std::vector<ChartPart> charts;
  std::vector<DiagramDrawing> diagramDrawings;  // by part path, byte order
  std::vector<MediaPart> media;
  TableStyleList tableStyles;
  std::vector<CommentAuthor> commentAuthors;
  std::vector<Comment> comments;
  std::optional<CommentFlavor> commentFlavor;
  RelationshipMap relationships;
  ShapeElements shapeElements = ShapeElements::WithoutConnectors;

  // Not part of the JSON form.
  std::vector<opc::PackagePart> sourceParts;  // archive order, names as stored
  // The input bytes, shared and never changed, so copies of the package do not copy them.
  SharedBytes sourceBytes;
  std::map<std::string, SlideSourceRecords, std::less<>> slideShapeRecords;  // by slide part
  std::map<std::string, NotesPartInfo, std::less<>> notesParts;              // by slide part
  // What opening counted against its limits over every part; not counted for a package made otherwise.
  // A measure of the reading, not content: it takes no part in comparing packages.
  struct OpeningCounts {
    bool counted = false;
    uint64_t xmlEvents = 0;
    uint64_t xmlTextBytes = 0;
    uint64_t paragraphs = 0;
    uint64_t runs = 0;
    uint64_t shapes = 0;
    uint64_t relationships = 0;
    uint64_t comments = 0;
    // What writing the parts read again whole adds to the events and text bytes counted.
    uint64_t rewrittenEvents = 0;
    uint64_t rewrittenTextBytes = 0;
    // The bytes of the XML parts read, what writing them again whole adds to those, and the
    // longest namespace prefix a part's root declares.
    uint64_t xmlBytes = 0;
    uint64_t rewrittenBytes = 0;
    uint64_t prefixBytes = 0;
    bool operator==(const OpeningCounts&) const { return true; }
  };
  OpeningCounts openingCounts;

  QP_MODEL_VALUE_MEMBERS(PptxPackage);  // compiled once (model/value_members.h)
};

// The relationships of part `path` (its entry in the map), or an empty list.
std::span<const Relationship> package_part_relationships(const RelationshipMap& relationships,
                                                         std::string_view path);

// The first part of the list named `name` exactly, or null. Its content may be left in the
// package's archive bytes: read it through `opc_part_content`.
const opc::PackagePart* part_list_find(std::span<const opc::PackagePart> parts, std::string_view name);

}  // namespace qp::model
