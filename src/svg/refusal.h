// The refusal codes of the SVG picture pipeline. Every stage (pre-scan, rewrite, audit, size
// choice, work estimate) speaks this one code space; 255 means "no refusal" where a stage
// returns a bare code.
#pragma once

#include <cstdint>

namespace qp::svg {

enum class SvgRefusal : uint8_t {
  NotSvg = 0,             // not UTF-8 text, or the root is not an SVG svg element
  TooLarge = 1,           // input bytes, markup counts, attributes, declarations, rewritten size
  Declaration = 2,        // a document type or other "<!" declaration
  TooDeep = 3,            // elements nested too deeply
  ExternalReference = 4,  // a reference that leaves the document
  Malformed = 5,          // unreadable markup or document, or no usable intrinsic size
  TooBigRaster = 6,       // the raster would be too big, or its pixmap cannot be made
  Unsupported = 7,        // an element, attribute, reference, node, paint or effect outside the subset
  ForbiddenFeature = 8,   // refused outright: filters, inherit in style text, context paints, ...
  ReferenceCycle = 9,     // references between elements form a cycle
  TooCostly = 10,         // a cost budget was exceeded
  TooManyLayers = 11,     // layers nested too deeply, or clipped clip paths
  OverBudget = 12,        // no raster size fits, a stroke too costly, or too much coverage
  InternalFailure = 13,   // a failure inside the reader or the estimate was caught
};

// A stage's bare result: 255 passes, anything else is a refusal.
inline constexpr uint8_t kSvgPass = 255;

inline constexpr uint8_t code(SvgRefusal r) { return static_cast<uint8_t>(r); }

// The namespace names compared byte for byte.
inline constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr const char* kXLinkNamespace = "http://www.w3.org/1999/xlink";

}  // namespace qp::svg
