/*
 * Draws the cloud's constant arc tables through a builder whose box is the tables' own path space,
 * so the results come out as box fractions.
 */
#include "geometry/cloud_arcs.h"

#include <numbers>

namespace qp::geometry {

namespace {

void draw_arc(ShapePathBuilder& b, const CloudArc& a) {
  constexpr double kRadiansPerUnit = std::numbers::pi / 10800000;
  path_arc_to(b, a.wR, a.hR, a.st_ang * kRadiansPerUnit, a.sw_ang * kRadiansPerUnit);
}

}  // namespace

PresetGeometryPath cloud_outline() {
  ShapePathBuilder b(kCloudPathSize, kCloudPathSize);
  b.move_to(kCloudStartX, kCloudStartY);
  for (const auto& arc : kCloudArcs) draw_arc(b, arc);
  b.close();
  return b.take();
}

PresetGeometryPath cloud_inner_strokes() {
  ShapePathBuilder b(kCloudPathSize, kCloudPathSize);
  for (const auto& stroke : kCloudInnerStrokes) {
    // Each stroke starts a subpath of its own and is left open, unlike the outline.
    b.move_to(stroke.x, stroke.y);
    draw_arc(b, stroke.arc);
  }
  return b.take();
}

}  // namespace qp::geometry
