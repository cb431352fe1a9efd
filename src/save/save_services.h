// The services that the saving stages share: the part store of one save, the records that tell
// the shape tree writer what to keep, patch or insert, and the small helpers every writer of a
// part needs (namespace prefixes, shape ids, relationship part names, content-type overrides).
//
// Saving runs in two halves. The save model and the part synchroniser decide which slide parts
// change and, slide by slide, which shapes are kept, patched or inserted (`ShapeSave`); the
// element writers (`shape_tree_sync`, `shape_element_patch`, `shape_element_create` and the
// fill, line, paragraph and run writers under them) turn those records into XML inside the
// parsed slide trees and put media parts, content types and relationships into the `PartStore`.
// This header is where the two halves meet: both build against it and nothing here depends on
// the deck store.
//
// The removal sets of deleted slides (slide ids, relationship ids, content-type part names) are
// built where the synchroniser uses them (part_sync.cpp); the removal and pruning tools are in
// package_edits.h, the save model in save_model.h, the synchroniser in part_sync.h.
//
// The writers that consume these records are declared in their own headers (shape_tree_writer.h,
// shape_patch.h, new_shape.h, fill_writer.h, paragraph_writer.h, run_writer.h); this header holds
// only what both halves name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/fill.h"
#include "model/geometry.h"
#include "model/outline.h"
#include "model/text.h"
#include "model/theme.h"
#include "opc/package_part.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::save {

// --- namespaces and relationship types -----------------------------------------------------------

inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kContentTypesPartName = "[Content_Types].xml";

// --- errors ----------------------------------------------------------------------------------------

// "could not write {part}: {detail}": the error of every writer that is not a parse or container
// failure.
inline PptxParseError pptx_write_error(std::string_view part, std::string_view detail) {
  return PptxParseError::write(std::string(part), std::string(detail));
}

// --- the part store of one save --------------------------------------------------------------------

// The save's view of the package parts: the source parts (read only), the source parts rewritten so
// far, and the parts added so far in the order in which each name was first put. Every writer
// reads and writes parts only through it, so later writers of the same save see earlier changes.
struct PartStore {
  // `archive`: the bytes the source parts were read from, for parts that left their content there.
  explicit PartStore(std::span<const opc::PackagePart> source, std::span<const uint8_t> archive = {});

  std::span<const opc::PackagePart> source;
  std::span<const uint8_t> archive;
  // The source parts by name (views of the names `source` holds), indexed when first asked for
  // more than a few times: a save that looks up a handful of names does not index every part.
  mutable std::unordered_map<std::string_view, const opc::PackagePart*> sourceIndex;
  mutable size_t sourceLookups = 0;
  std::map<std::string, std::vector<uint8_t>, std::less<>> rewrittenParts;  // source names only
  std::vector<opc::PackagePart> addedParts;                                  // first-put order
  // The content of source parts left in the archive, inflated when first read.
  mutable std::map<std::string, std::vector<uint8_t>, std::less<>> inflatedSource;
};

// A source name replaces its entry in `rewrittenParts`; any other name replaces the bytes of its
// `addedParts` entry in place, or is appended.
void part_store_put(PartStore& store, std::string_view name, std::vector<uint8_t> bytes);
// The bytes under `name`: rewritten, else added, else source; null when the name is in none (or,
// for a source part left in the archive, when its content no longer reads back).
// The pointer stays valid until the next put or removal.
const std::vector<uint8_t>* part_store_get(const PartStore& store, std::string_view name);
// The bytes the source package holds under `name`, whatever the save wrote since; null as above.
const std::vector<uint8_t>* part_store_source_bytes(const PartStore& store, std::string_view name);
// The part `name` parsed under the budget; none when the store has no such part.
Result<std::optional<xml::XmlElement>, PptxParseError> part_store_parse(const PartStore& store,
                                                                        std::string_view name,
                                                                        xml::ParseBudget& budget);
// Whether `name` is a source part or an added part.
bool part_store_contains(const PartStore& store, std::string_view name);
// Whether `name` is a source part.
bool part_store_is_source(const PartStore& store, std::string_view name);
// The source part named `name`, or null: every lookup of a source part by name in a save.
const opc::PackagePart* part_store_source_part(const PartStore& store, std::string_view name);
// The same among `parts`, for a save of a few parts that makes no store for them.
const opc::PackagePart* source_part_named(std::span<const opc::PackagePart> parts, std::string_view name);
// Removes the first added part of that name; nothing when there is none.
void part_store_remove_added(PartStore& store, std::string_view name);

// The relationship part of a part: "ppt/slides/slide3.xml" gives
// "ppt/slides/_rels/slide3.xml.rels"; a name without '/' gives "_rels/{name}.rels".
std::string rels_part_name(std::string_view part_name);

// The relationship target from one part to another: ".." once per directory of the source that
// the two do not share, then the rest of the target's path. "ppt/slides/slide2.xml" to
// "ppt/media/image1.png" gives "../media/image1.png".
std::string relative_target(std::string_view source_part, std::string_view target_part);

// Sets the content type of `part_name` through an Override of "[Content_Types].xml" ("/" and the
// part name), replacing the type of an existing Override or appending one; the part is re-written
// into the store. Fails with the missing-part error when the store has no "[Content_Types].xml",
// and with the parse errors of that part.
Status<PptxParseError> content_types_set_override(PartStore& store, std::string_view part_name,
                                                  std::string_view content_type,
                                                  xml::ParseBudget& budget);

// The bytes of a part written from a tree: the XML declaration, CR LF, then the root element.
std::vector<uint8_t> xml_part_bytes(const xml::XmlElement& root);

// --- what new elements are named with ---------------------------------------------------------------

// The prefixes that a part binds to the DrawingML main, PresentationML main and relationships
// namespaces. A new element is "{prefix}:{local}", or the bare local name when the prefix is
// empty (the namespace is the default one).
struct NamespacePrefixes {
  std::string drawing = "a";
  std::string presentation = "p";
  std::string relationships = "r";
};

// "{prefix}:{local}", or `local` alone for an empty prefix.
std::string qualified_name(std::string_view prefix, std::string_view local);
// Whether `name` is what `qualified_name(prefix, local)` makes.
bool is_qualified_name(std::string_view name, std::string_view prefix, std::string_view local);

// The free cNvPr ids of one slide part. Present with a value n > 0 hands out n, then the ids
// above it; handing out 4294967295 leaves it absent, so that id is still used once. Absent, it
// hands out the lowest ids from `gap` on that `taken` (the part's ids, ascending) does not hold:
// a part whose largest id is 4294967295 still has room below it.
struct ShapeIdAllocator {
  ShapeIdAllocator() = default;
  ShapeIdAllocator(bool available_ids, uint32_t next_id, std::vector<uint32_t> taken_ids = {})
      : available(available_ids), next(next_id), taken(std::move(taken_ids)) {}
  bool available = false;
  uint32_t next = 0;
  std::vector<uint32_t> taken;
  uint32_t gap = 1;
};

// The theme in force for a slide, its colour map replaced by the slide's effective one; null
// resolves colours against the built-in scheme. Writers only pass it on to colour resolution.
using ThemeContext = const model::Theme*;

// --- the text that a save writes ------------------------------------------------------------------

// One run of a saved paragraph: its formatting and its text, in which a line feed stands for a
// line break.
struct SavedRun {
  model::RunProperties properties;
  std::string text;

  bool operator==(const SavedRun&) const = default;
};

// One paragraph of a shape's saved text.
struct SavedParagraph {
  // Index of the source paragraph among the paragraphs of the source text body; none for a
  // paragraph the source does not have.
  std::optional<uint64_t> sourceIndex;
  std::vector<SavedRun> runs;
  std::optional<std::string> alignment;  // DrawingML token as stored ("ctr", "just")
  std::optional<model::Bullet> bullet;
  uint32_t level = 0;
  // Clear: a paragraph with a source paragraph keeps it exactly as read.
  bool changed = true;
  // Set: alignment, level and bullet are written into the paragraph properties.
  bool propertiesChanged = false;

  bool operator==(const SavedParagraph&) const = default;
};

// A text body to rewrite: the shape's own (no cell) or a table cell's (row, column from 0).
struct SavedTextTarget {
  struct Cell {
    uint64_t row = 0;
    uint64_t column = 0;
    bool operator==(const Cell&) const = default;
  };
  std::optional<Cell> cell;
  std::vector<SavedParagraph> paragraphs;

  bool operator==(const SavedTextTarget&) const = default;
};

// --- shape edits ------------------------------------------------------------------------------------

// A shape that the source does not have: a preset shape, or a picture when `mediaBytes` is set
// (then geometry, fill, outline, adjust values and paragraphs are not read).
struct NewShape {
  std::string name;
  model::ShapeGeometry geometry;  // a preset, its name written unchecked (group and custom are refused)
  int64_t x = 0, y = 0, cx = 0, cy = 0;  // EMU
  double rotationDeg = 0;  // a peer may turn or flip a new shape before it is saved
  bool flipH = false, flipV = false;
  std::map<std::string, double> adjustValues;  // guide name -> fraction (0.5 is 50000)
  std::optional<model::ShapeFill> fill;
  std::optional<model::ShapeOutline> outline;
  std::optional<std::vector<SavedParagraph>> paragraphs;  // absent: no text body
  std::optional<std::vector<uint8_t>> mediaBytes;
  std::string mediaContentType;  // MIME type, case-sensitive ("image/png")

  bool operator==(const NewShape&) const = default;
};

struct ShapeSave;

// What changed on a shape that the source has. Each member that is absent (or false) leaves the
// source element unchanged in that respect.
//
// How the comparison of a saved shape with its baseline fills it:
// - a changed position sets `offset`, a changed size sets `size`; `currentOffset` and
//   `currentSize` always hold the position and size the shape has in the saved deck (for a
//   placeholder whose baseline had no size of its own and still has none: the inherited ones);
// - a shape whose baseline had no size of its own gets `completion` (its rotation and flips), so
//   that a transform created for it is whole; `rewriteRotation` is set when the rotation or a flip
//   itself changed, so that an existing transform is brought up to date too;
// - fill, outline (or the removal of either) and adjust values are set when they differ; a
//   changed preset sets the preset and the whole map of adjust values, so that the element's
//   list holds no guide the shape does not read with;
// - each changed story becomes a SavedTextTarget (a table cell's story names its cell); its
//   paragraphs carry the index of their source paragraph when they came from one, `changed`
//   clear when equal to the baseline paragraph, `propertiesChanged` set when alignment, level or
//   bullet differ from it (always for a paragraph without a source);
// - a group whose children changed gets the children's own ShapeSave list.
struct ShapePatch {
  struct Point {
    int64_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Extent {
    int64_t cx = 0, cy = 0;
    bool operator==(const Extent&) const = default;
  };
  // Rotation and flips for a transform element created by this patch (or for an existing one when
  // `rewriteRotation` is set).
  struct TransformCompletion {
    double rotationDeg = 0;
    bool flipH = false;
    bool flipV = false;
    bool operator==(const TransformCompletion&) const = default;
  };
  // The outline edit: a new line, or the removal of the shape's own line (its `a:ln` goes, so the
  // shape shows what its style gives).
  struct OutlineRemoval {
    bool operator==(const OutlineRemoval&) const = default;
  };
  // The removal of the shape's own fill: its fill element goes, so the shape shows what its style
  // or placeholder gives, as a shape without a fill member reads in the deck.
  struct FillRemoval {
    bool operator==(const FillRemoval&) const = default;
  };

  std::optional<Point> offset;  // new position
  std::optional<Extent> size;   // new extent
  // The shape's position and extent in the saved deck, written where the element lacks an
  // `a:off` or `a:ext` that the patch needs.
  Point currentOffset;
  Extent currentSize;
  std::optional<TransformCompletion> completion;
  bool rewriteRotation = false;
  // Present: the shape's name changed (its non-visual properties' "name").
  std::optional<std::string> name;
  // Present: the preset changed; its name is written into the element's preset geometry, and
  // `adjustValues` then holds the whole map the shape reads with.
  std::optional<std::string> geometry;
  // Present: the adjust values changed; these are the whole new map (fractions, 1.0 = 100000).
  std::optional<std::map<std::string, double>> adjustValues;
  std::optional<std::variant<model::ShapeFill, FillRemoval>> fill;
  std::optional<std::variant<model::ShapeOutline, OutlineRemoval>> outline;
  std::vector<SavedTextTarget> textTargets;
  // Set when the shape lost its text body's story: the element's body is removed, so that
  // opening finds no text, as the deck reads it.
  bool textBodyRemoval = false;
  // Set when a group's children changed; `children` is then the whole saved child list (an
  // empty list deletes every child).
  bool childrenChanged = false;
  std::vector<ShapeSave> children;

  bool operator==(const ShapePatch&) const;
};

// One entry of a saved shape list, in the final back-to-front order of the tree. `sourceIndex`
// numbers the shape elements of the source tree in document order, those inside the chosen branch
// of an mc:AlternateContent included (connectors counted only when the package counts them as
// shapes), the way the slide parser numbers the model's shape list.
// GCC 12 reports the variant's inactive alternatives as maybe uninitialised when a ShapeSave
// is moved; every alternative is fully initialised by its member initialisers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct ShapeSave {
  struct Keep {
    uint64_t sourceIndex = 0;
    bool operator==(const Keep&) const = default;
  };
  struct Patch {
    uint64_t sourceIndex = 0;
    ShapePatch patch;
    bool operator==(const Patch&) const = default;
  };
  struct Insert {
    NewShape shape;
    bool operator==(const Insert&) const = default;
  };
  std::variant<Keep, Patch, Insert> value;

  bool operator==(const ShapeSave&) const = default;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline bool ShapePatch::operator==(const ShapePatch& o) const {
  return offset == o.offset && size == o.size && currentOffset == o.currentOffset &&
         currentSize == o.currentSize && completion == o.completion &&
         rewriteRotation == o.rewriteRotation && name == o.name && geometry == o.geometry &&
         adjustValues == o.adjustValues && fill == o.fill &&
         outline == o.outline && textTargets == o.textTargets && textBodyRemoval == o.textBodyRemoval &&
         childrenChanged == o.childrenChanged && children == o.children;
}

// Everything the element writers need besides the tree and the records: handed down unchanged from
// the shape tree to patched groups and new shapes.
struct ShapeWriteContext {
  ShapeIdAllocator& ids;
  ThemeContext theme;
  const NamespacePrefixes& prefixes;
  std::string_view partName;     // the slide part: error messages and relationship sources
  bool skipConnectors = false;   // connectors are not counted as shapes (see ShapeSave)
  PartStore& parts;
  xml::ParseBudget& budget;
  unsigned groupDepth = 0;       // patched groups entered so far (bounded by the tree writer)
  // When set, the tree writer compares each patched shape of the top tree with the shape as it
  // stood and sets this where one differs, so that a writer whose edits keep every shape in place
  // can tell whether the tree changed without holding a copy of all of it.
  bool* patchedChanged = nullptr;
};

}  // namespace qp::save
