// The seam between the export driver and the shape walk: what the driver hands the walk for
// each admitted slide. The walk turns one level of the slide's shape tree into ExportShape
// records appended to `out` (the slide's shapes, or a group's children when it calls itself),
// admitting each item under the budgets of the walk state and reporting through its pushers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deck/front/deck.h"
#include "export/content.h"
#include "export/walk_state.h"
#include "model/package.h"
#include "model/slide_parts.h"
#include "model/source_records.h"

namespace qp::exporting {

// Where a slide came from in the source package, built by the driver once per slide.
struct SlideSourceRef {
  // The slide part's name and digest, present together when the slide has provenance.
  std::optional<std::string> part;
  std::optional<std::string> partSha256;
  std::optional<uint32_t> sldId;
  const deck::SlideHeader* slide = nullptr;  // the deck's slide record, shape order and theme
  const model::PptxPackage* package = nullptr;
  const model::Slide* packageSlide = nullptr;  // each of these three may be null
  const model::SlideLayout* layout = nullptr;
  const model::SlideMaster* master = nullptr;
};

// One level of the shape tree as the walk sees it.
struct ShapeWalkScope {
  std::string parentId;                     // export id of the slide or enclosing group
  std::optional<std::string> sourcePrefix;  // "{slide}:shape:" or "{group}."; a source index follows
  std::span<const model::SkippedElementRecord> unrepresented;  // ascending source position
  std::span<const model::ShapeNode> sourceNodes;               // the package's shapes of this level
  std::span<const model::ShapeSourceRecord> sourceElements;    // indexed like sourceNodes
  bool parentHidden = false;
};

// Walks the shape identifiers of one level in order. Budgets never make it fail; a deck record
// that cannot be read does.
deck::DeckStatus structured_walk_shapes(ExportWalkState& state, std::vector<ExportShape>& out,
                                        const std::vector<std::string>& shape_ids, uint32_t depth,
                                        const SlideSourceRef& source, const ShapeWalkScope& scope);

// A source element's provenance: the slide part and digest of `source`, the element's path and
// `source_id`; none when the slide has no source part.
std::optional<SourceProvenance> structured_element_provenance(const SlideSourceRef& source,
                                                              const model::ElementPath& path,
                                                              std::optional<uint32_t> source_id);

// The object "{shape_id}.o" of a picture, graphic frame or unrepresented element: relationship
// ids that the slide part's relationships resolve to a part add it to `parts`; external ones,
// and those without a resolved part, add their target to `externalTargets`.
ExportObject structured_object_build(const model::PptxPackage* package, const std::string& shape_id,
                                     ExportObjectKind kind, std::string element, std::optional<std::string> uri,
                                     std::vector<std::string> relationship_ids, const deck::SlideSnapshot& slide);

}  // namespace qp::exporting
