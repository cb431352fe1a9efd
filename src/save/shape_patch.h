// The shape element patcher: applies one ShapePatch to the shape element read from the source
// slide part (sp, pic, cxnSp, grpSp or graphicFrame). Only what the patch names changes:
// attributes and children the model does not describe, extension lists, effects, 3D properties
// and custom geometry all survive a save.
#pragma once

#include <variant>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/outline.h"
#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

// Transform, fill, outline, adjust values, text bodies (the shape's own and table cells'), then
// a group's children through shape_tree_sync. Fails as "could not write {part}: ..." with
// "shape has no properties element", "cannot write half a transform onto a shape without one",
// "cannot write adjustments onto a shape without preset geometry" or "text target has no body";
// errors of the fill writer and of a nested shape_tree_sync come back unchanged. A failure leaves
// the steps done so far in place; the caller abandons the save.
Status<PptxParseError> shape_element_patch(xml::XmlElement& shape, const ShapePatch& patch,
                                           ShapeWriteContext& context);

// Whether the patch rewrites nothing but the paragraphs of the shape's own text body, once (no
// table cell, no property, name or child list). Such a patch changes that body alone.
bool shape_patch_rewrites_own_text_only(const ShapePatch& patch);

// The paragraphs a text body holds once `target` is written into it, from the paragraphs it held
// (`old_paragraphs`, taken over): kept ones as they were, changed ones rewritten over their
// source, one empty paragraph when none is left. The body's other children stay before them, in
// their order, its white space between them gone.
std::vector<xml::XmlElement> text_body_paragraphs_write(std::vector<xml::XmlElement> old_paragraphs,
                                                        const SavedTextTarget& target, ShapeWriteContext& context);

// Writes `outline` into the properties element: when its "ln" reads as the same outline but for
// the width, only "w" changes; otherwise a new "ln" replaces the old one or goes to its schema
// place. A line fill the model cannot express (pattern, picture, group) is carried over when the
// outline's colour and gradient did not change.
void outline_patch_element(xml::XmlElement& properties, const model::ShapeOutline& outline,
                           std::string_view prefix);

}  // namespace qp::save
