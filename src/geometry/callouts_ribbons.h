// The callouts wedgeEllipseCallout, wedgeRoundRectCallout and cloudCallout, and the banners
// ribbon and ellipseRibbon, drawn by hand from their preset definitions evaluated in shape
// units (the box is w by h, its shorter side 1).
#pragma once

#include "geometry/preset_path.h"

namespace qp::geometry {

PresetGeometryPath preset_wedge_ellipse_callout(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_wedge_round_rect_callout(const AdjustValues& values, double w,
                                                   double h);
// The cloud and the three thought bubbles; the stroke-only inner arcs are not part of it.
PresetGeometryPath preset_cloud_callout(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_ribbon(const AdjustValues& values, double w, double h);
PresetGeometryPath preset_ellipse_ribbon(const AdjustValues& values, double w, double h);

}  // namespace qp::geometry
