// Shape fills and lines back into DrawingML: "noFill", "solidFill" and "gradFill" from a
// ShapeFill, "ln" from a ShapeOutline. The writers build elements only; where an element goes is
// the business of their callers (new shapes, the shape patcher).
#pragma once

#include <optional>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/fill.h"
#include "model/outline.h"
#include "xml/tree.h"

namespace qp::save {

// None -> noFill; solid -> solidFill with the colour element; gradient -> the gradFill of
// gradient_write_element. Fails, as "could not write {part}: ...",
// for a solid fill without a writable colour, a gradient fill without a gradient or with a stop
// whose colour cannot be written, and any other type (picture and group fills among them): such a
// fill cannot be expressed, and the save must not go on without it.
Result<xml::XmlElement, PptxParseError> fill_write_element(const model::ShapeFill& fill,
                                                           std::string_view prefix,
                                                           std::string_view part);

// gradFill holding gsLst (one gs per stop, in order) and the shade element: lin (ang, scaled "1")
// for linear, path "circle" for radial, "rect" for rectangular, "shape" for path and any other.
// None when a stop's colour cannot be written.
std::optional<xml::XmlElement> gradient_write_element(const model::GradientFill& gradient,
                                                      std::string_view prefix);

// ln with "w" and "cap", then the fill (colour before gradient), prstDash, the join element,
// headEnd and tailEnd, each only when present. An outline with no member gives ln holding only an
// empty noFill. Never fails: colours and gradients that cannot be written are left out.
xml::XmlElement outline_write_element(const model::ShapeOutline& outline, std::string_view prefix);

}  // namespace qp::save
