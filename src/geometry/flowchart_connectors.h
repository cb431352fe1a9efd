// Flowchart outlines that are not a plain rectangle or ellipse, and the connector presets.
// Connectors are open paths from the box's top-left corner to its bottom-right corner.
#pragma once

#include <optional>

#include "geometry/preset_path.h"

namespace qp::geometry {

// bentConnector2..5 (n is the name's digit): horizontal run to x = "adj1", then the fixed
// middle points of the n-corner connector, then the bottom-right corner.
PresetGeometryPath preset_bent_connector(unsigned n, std::optional<double> adj1);
// curvedConnector2..5: cubics through the diagonal points k / (n - 1) with horizontal tangents.
PresetGeometryPath preset_curved_connector(unsigned n);
// The fixed parallelogram of flowChartInputOutput and flowChartManualInput.
PresetGeometryPath preset_io_parallelogram();

}  // namespace qp::geometry
