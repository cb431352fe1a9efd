// Where opening wrote a record from: the package slide a slide id names and the source element a
// shape id names (its position in the slide's tree is in the id). Saving writes each slide from
// that part and each shape from that element, so the members a record holds of its source (the
// element's id and kind, its geometry and placeholder, the stories opening gave it) read as the
// source holds them, whatever the record says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deck/snapshot.h"
#include "model/package.h"
#include "model/shape_tree.h"

namespace qp::deck {

// Where opening put a shape: the source element it was written from, its slide and its parent
// group (empty for the slide's own list). No element for a shape made later, nor for one on a
// slide whose shape tree the package does not hold at the moment (deck/source_shapes.h).
struct OpeningPlace {
  const model::ShapeNode* node = nullptr;
  std::string slide;
  std::string parent;
};
OpeningPlace opening_place(const model::PptxPackage& package, std::string_view id);
// The source element alone, or null.
const model::ShapeNode* opening_node(const model::PptxPackage* package, std::string_view id);
// Whether a shape without a source element in `package` is one made later: false where the id
// names a shape of an opening slide whose tree the package does not hold at the moment.
bool opening_tree_held(const model::PptxPackage& package, std::string_view id);

// What opening wrote of the element: its kind, its geometry's text, and the stories it gave the
// shape `id` (its text body's, or one per table cell, row by row).
ShapeKind opening_kind(const model::ShapeNode& node);
std::string_view opening_geometry(const model::ShapeNode& node);
std::vector<std::string> opening_story_ids(const model::ShapeNode& node, std::string_view id);

}  // namespace qp::deck
