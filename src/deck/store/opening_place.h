// Where opening wrote a record from: the package slide a slide id names and the source element a
// shape id names (its position in the slide's tree is in the id). Saving writes each slide from
// that part and each shape from that element, so the members a record holds of its source (the
// element's id and kind, its placeholder, the stories opening gave it, and the place of the
// element in the slide's tree) read as the source holds them, whatever the record says.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deck/snapshot.h"
#include "model/package.h"
#include "model/shape_tree.h"

namespace qp::deck {

// The two parts of a shape id opening wrote, "{slide}:shape:{path}": the slide's id and the
// element's position path below it (see opening_tree_node); none for an id without ":shape:".
// Split at the last ":shape:", as no position path holds one.
struct OpeningId {
  std::string_view slide;
  std::string_view path;
};
std::optional<OpeningId> opening_id_parts(std::string_view shape_id);

// Where opening put a shape: the source element it was written from, its slide and its parent
// group (empty for the slide's own list). No element for a shape made later, nor for one on a
// slide whose shape tree the package does not hold at the moment (deck/store/source_shapes.h).
struct OpeningPlace {
  const model::ShapeNode* node = nullptr;
  std::string slide;
  std::string parent;
};
OpeningPlace opening_place(const model::PptxPackage& package, std::string_view id);
// The element at `path` in a slide's tree: the part of a shape id opening wrote after
// ":shape:", the element's position in its list and, for a group's member, the positions down
// from the slide's own list joined by '.' ("2.0"), each in decimal without sign or leading
// zeros as opening writes them. Null when the path names no element.
const model::ShapeNode* opening_tree_node(const std::vector<model::ShapeNode>& shapes, std::string_view path);
// The source element alone, or null.
const model::ShapeNode* opening_node(const model::PptxPackage* package, std::string_view id);
// Whether a shape without a source element in `package` is one made later: false where the id
// names a shape of an opening slide whose tree the package does not hold at the moment.
bool opening_tree_held(const model::PptxPackage& package, std::string_view id);

// Whether a listing of shape `id` in the group `parent` (empty: the top level of slide `slide`)
// is read there. A shape opening wrote belongs where its source element sits, which its id names
// ("{slide}:shape:{path}" of an opening slide); the save writes each shape from its element in
// place and cannot move an element to another list, so a listing anywhere else is not read
// (every replica reads the same document so, whatever order the listings arrived in). A shape
// made later, or any shape without `package`, is read wherever it is listed.
bool shape_listed_at_home(const model::PptxPackage* package, std::string_view id, std::string_view slide,
                          std::string_view parent);

// What opening wrote of the element: its kind, its geometry's text, and the stories it gave the
// shape `id` (its text body's, or one per table cell, row by row).
ShapeKind opening_kind(const model::ShapeNode& node);
std::string_view opening_geometry(const model::ShapeNode& node);
std::vector<std::string> opening_story_ids(const model::ShapeNode& node, std::string_view id);

}  // namespace qp::deck
