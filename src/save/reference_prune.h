// What a saved part may no longer point at once shapes or relationships are gone.
//
// A slide whose shape tree lost shapes keeps no reference to them: the animation timing loses
// every time node whose shape targets are all removed shapes, or whose own trigger conditions
// name one, and the containers that emptied on the way (down to the whole p:timing element);
// the build list loses the entries of the removed shapes; a connector end attached to a removed
// shape is detached. Other time nodes, builds and connector ends stay as they were.
//
// A part whose relationships the save removes keeps no attribute naming them: a hyperlink
// element (a:hlinkClick, a:hlinkHover, a:hlinkMouseOver) is removed whole, any other attribute in
// the relationships namespace that names a removed id is removed.
//
// Element trees are walked with explicit stacks: parsed parts are outside input.
#pragma once

#include <string>
#include <unordered_set>

#include "xml/tree.h"

namespace qp::save {

// The cNvPr ids at and below `element`, in canonical decimal form where they read as unsigned
// 32-bit numbers (as written otherwise).
std::unordered_set<std::string> shape_ids_within(const xml::XmlElement& element);

// Removes from a slide (or layout, master) root the timing, build and connector references to
// the shapes whose ids are `removed` (as shape_ids_within gives them). Returns whether anything
// changed.
bool slide_prune_shape_references(xml::XmlElement& root, const std::unordered_set<std::string>& removed);

// Removes from a part's root the elements and attributes that name the relationship ids
// `removed`. Returns whether anything changed.
bool part_prune_relationship_references(xml::XmlElement& root, const std::unordered_set<std::string>& removed);

}  // namespace qp::save
