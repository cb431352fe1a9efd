// The shape tree writer: rewrites the child list of a slide's spTree (or of a patched group's
// grpSp) so that it follows a saved shape list.
//
// A kept shape is the very element that was read, so it serialises exactly as before; a patched
// shape is that element after shape_element_patch; a new shape is built by shape_element_create;
// a shape the list no longer names disappears, also inside mc:AlternateContent. Every child that
// is not a shape element (nvGrpSpPr, grpSpPr, extLst, anything else, text) stays in the order in
// which it was read. The order of the shapes is the order of the list, so stacking changes need
// no special case; new shapes at the end land before the tree's extLst.
//
// Shapes inside the chosen branch of an mc:AlternateContent are numbered with the others (a slot
// per shape element); the container travels whole, written once when its first shape is handled.
// Containers that hold shapes still to be written stay in place during flushes like shape
// elements do, so moving such a shape behind a later sibling works.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

// Deepest nesting of patched groups that one save follows.
inline constexpr unsigned kMaxPatchedGroupDepth = 64;

// sp, pic, grpSp, graphicFrame, and cxnSp unless connectors are skipped (then they are ordinary
// non-shape children, neither written from the list nor deleted).
bool is_shape_element_name(bool skip_connectors, std::string_view local);

// One shape element of the source tree: the tree child that is or holds it, and for a shape
// inside mc:AlternateContent the (branch, child) index pairs down to it.
struct ShapeSlot {
  size_t top = 0;
  std::vector<size_t> path;
};

// Appends the slots inside the chosen branch of `alternate_content` (tree child `top`), in
// document order, nested AlternateContent included.
void alternate_content_collect_slots(const xml::XmlElement& alternate_content, size_t top,
                                     const std::vector<size_t>& path, bool skip_connectors,
                                     std::vector<ShapeSlot>& slots);

// Whether `edits` keep every shape of `tree` where it stands: each source shape in document
// order, kept or patched, and none inserted. The tree's children then stay the same nodes in the
// same order, and only the patched shapes can differ.
bool shape_tree_edits_in_place(const xml::XmlElement& tree, const std::vector<ShapeSave>& edits,
                               bool skip_connectors);

// Rewrites the children of `tree` from `edits`. Fails as "could not write {part}: ..." with
// "shape index {} is not available" (no such slot, or a patch path that leads nowhere) or "shape
// index {} was already written"; errors of the patcher and the new-shape builder come back
// unchanged. After a failure the tree is partly rewritten and the save must be abandoned.
Status<PptxParseError> shape_tree_sync(xml::XmlElement& tree, const std::vector<ShapeSave>& edits,
                                       ShapeWriteContext& context);

}  // namespace qp::save
