// The SVG audit: the last guard before a picture reaches the SVG reader. It walks the rewritten
// and re-parsed document once, refuses what the renderer must not be given (elements outside the
// allow-list, namespaced attributes outside a small allowance, filters, references that leave the
// document, reference cycles) and estimates the rendering work with saturating counters, each
// with a fixed limit; then it runs the document-wide budgets (gradient stops, style sheet,
// strokes, rule matching, references, gradient chains, the tree expanded through use and
// clip-path references). It never changes the document.
#pragma once

#include "svg/limits.h"

#include <cstdint>

#include "xml/ns_document.h"

namespace qp::svg {


// kSvgPass (255) or a refusal code.
uint8_t audit_svg_document(const xml::XmlNsDocument& doc);

}  // namespace qp::svg
