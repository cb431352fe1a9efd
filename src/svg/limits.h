// Every limit of the SVG picture pipeline in one place, each with what it bounds. Tests pin each
// at its value and one past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::svg {

// --- input and markup ---
inline constexpr size_t kSvgInputLimit = 4194304;            // bytes of a picture
inline constexpr uint32_t kSvgNodeLimit = 131072;            // nodes of each parsed tree
inline constexpr uint64_t kMarkupCountLimit = 131072;        // '<' bytes, and '=' bytes, of markup
inline constexpr uint32_t kMarkupAttributeLimit = 64;        // attributes of one element
inline constexpr uint32_t kMarkupDeclarationLimit = 64;      // namespace declarations in scope, and per document
inline constexpr uint32_t kMarkupDepthLimit = 64;            // open elements
inline constexpr size_t kRewriteOutputLimit = 3145728;       // bytes of rewritten markup
inline constexpr size_t kValueLimit = 1024;                  // bytes of a value, or of a class, to rewrite

// --- style text ---
inline constexpr uint64_t kStyleTextBudget = 100663296;      // quadratic cost of style texts
inline constexpr uint64_t kDeclarationBytesLimit = 262144;   // rule bytes summed over selectors
inline constexpr uint64_t kSelectorLimit = 1024;             // selectors plus style elements
inline constexpr size_t kSelectorBytesLimit = 256;           // bytes of one selector
inline constexpr size_t kSelectorPartLimit = 16;             // classes and ids of one selector

// --- the audit and the document budgets ---
inline constexpr uint64_t kAuditRecordLimit = 32768;         // audited elements
inline constexpr uint64_t kAuditPathDataLimit = 65536;       // path and points bytes of one element
inline constexpr uint64_t kAuditStepBudget = 131072;         // reference candidates examined
inline constexpr uint64_t kAuditReferenceLimit = 32768;      // references, and resolved links
inline constexpr uint64_t kAuditStopLimit = 256;             // stops of one gradient
inline constexpr uint64_t kAuditChainLimit = 4;              // gradients in one href chain
inline constexpr uint64_t kAuditInstanceLimit = 32768;       // elements of the expanded tree
inline constexpr uint64_t kAuditMarkupLimit = 2097152;       // markup bytes of the expanded tree
inline constexpr uint64_t kAuditStrokeLimit = 1572864;       // stroke outline estimate
inline constexpr uint64_t kAuditPropertyLimit = 33554432;    // property inheritance estimate
inline constexpr uint64_t kAuditGradientStopLimit = 6291456; // stop and bounding-box users
inline constexpr uint64_t kAuditGradientUseLimit = 134217731;// gradient users and layers
inline constexpr uint64_t kAuditDepthLimit = 64;             // nesting of the expanded tree

// --- raster size and work ---
inline constexpr uint32_t kSvgRasterSideLimit = 8191;        // pixels a side
inline constexpr uint64_t kSvgPictureWorkLimit = 33554432;   // work of one picture
inline constexpr double kSvgStrokeAllowance = 786432;        // verbs of measured stroke outlines per pass
inline constexpr double kEstimatePeakLimit = 117440512;      // the peak figure a raster size may reach
inline constexpr double kEstimateItemPeakLimit = 16777216;   // the figure of one item
inline constexpr uint32_t kEstimateNodeLimit = 32768;        // render-tree nodes
inline constexpr uint32_t kEstimateLayerLimit = 8;           // nested layers

}  // namespace qp::svg
