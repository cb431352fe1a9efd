// Stand-in for the shape walk: exports no shapes. Replaced by the walk itself.
#include "export/shape_walk.h"

namespace qp::exporting {

deck::DeckStatus structured_walk_shapes(ExportWalkState&, std::vector<ExportShape>&, const std::vector<std::string>&,
                                        uint32_t, const SlideSourceRef&, const ShapeWalkScope&) {
  return Unit{};
}

}  // namespace qp::exporting
