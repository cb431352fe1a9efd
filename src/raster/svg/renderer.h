// Our SVG renderer: draws a render tree into a premultiplied RGBA8 pixmap under a 2D affine
// transform with the anti-aliased rasteriser. Groups that need a layer (opacity, isolation, a
// blend mode other than normal, a clip path) are drawn into a layer of their bounds, clipped by
// the coverage mask of their clip path and composited with one of the 16 blend modes; paths
// are filled and stroked with colours and gradients (linear, radial with focal points, the
// three spread methods); crispEdges and optimizeSpeed shapes are drawn without anti-aliasing.
#pragma once

#include "raster/pixmap.h"
#include "svg/render_tree.h"

namespace qp::raster::svg {

using qp::svg::RtTree;
using qp::svg::SvgMatrix;

void svg_render_tree(const RtTree& tree, Pixmap& pixmap, const SvgMatrix& transform);

}  // namespace qp::raster::svg
