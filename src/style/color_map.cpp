/*
 * Picks the one colour map that applies to a slide by returning a pointer to the first found, and
 * offers a copying form on top of it. The pointer refers into the slide, layout or master passed
 * in and is valid only while that object is.
 */
#include "style/color_map.h"

namespace qp::style {

const model::ColorMap* pptx_package_effective_color_map_source(const model::Slide* slide,
                                                               const model::SlideLayout* layout,
                                                               const model::SlideMaster* master) {
  // An override that is present but empty still wins over the layout and master.
  if (slide && slide->colorMapOverride) return &*slide->colorMapOverride;
  if (layout && layout->colorMapOverride) return &*layout->colorMapOverride;
  if (master) return &master->colorMap;
  return nullptr;
}

model::ColorMap pptx_package_effective_color_map(const model::Slide* slide,
                                                 const model::SlideLayout* layout,
                                                 const model::SlideMaster* master) {
  const model::ColorMap* source = pptx_package_effective_color_map_source(slide, layout, master);
  return source ? *source : model::ColorMap{};
}

}  // namespace qp::style
