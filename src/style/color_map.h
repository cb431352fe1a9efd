// Colour maps: which colour-scheme slot stands behind each name that text and shapes use
// (bg1, tx1, accent1, ...). The default mapping is never stored, so a master that keeps it has
// an empty map and colour resolution applies the default to every name the map lacks.
#pragma once

#include "model/slide_parts.h"
#include "model/theme.h"

namespace qp::style {

// A copy of the first that exists of: the slide's override, the layout's override, the
// master's map; an empty map otherwise. Maps are never merged.
model::ColorMap pptx_package_effective_color_map(const model::Slide* slide,
                                                 const model::SlideLayout* layout,
                                                 const model::SlideMaster* master);
// The map that `pptx_package_effective_color_map` copies, or null for the empty map.
const model::ColorMap* pptx_package_effective_color_map_source(const model::Slide* slide,
                                                               const model::SlideLayout* layout,
                                                               const model::SlideMaster* master);

}  // namespace qp::style
