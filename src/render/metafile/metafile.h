// Metafile pictures (EMF and WMF) replayed into vector shapes.
//
// `metafile_to_shapes` plays a small, safe subset of both formats (solid pens and brushes,
// lines, polygons, Bézier curves, ellipses, rectangles, pies, paths with fill and stroke,
// rectangular clips, world transforms, window/viewport mapping, saved contexts, solid block
// transfers, gradient fills). Any record outside that subset, any malformed record and any
// exceeded limit refuses the whole metafile: there is never a partial result, and the picture
// is then drawn as an image instead.
//
// Coordinates of the result are fractions of the metafile's frame: (0, 0) its top-left corner,
// (1, 1) its bottom-right corner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/geometry.h"

namespace qp::render {

struct MetafileClip {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const MetafileClip&) const = default;
};

struct MetafileStroke {
  std::string color;  // "#rrggbb", lower-case
  double width = 0;   // a fraction of the frame width
  bool operator==(const MetafileStroke&) const = default;
};

struct MetafileShape {
  std::optional<MetafileClip> clip;
  std::vector<model::GeometryPathCommand> path;
  std::optional<std::string> fill;  // "#rrggbb", lower-case
  std::optional<MetafileStroke> stroke;
  bool evenOdd = false;  // ALTERNATE; false is WINDING

  bool operator==(const MetafileShape&) const = default;
};

// Whether the bytes look like a metafile: an EMF header (at least 44 bytes, record type 1,
// " EMF" at byte 40), a placeable WMF key, or a WMF header of type 1 or 2 and size 9.
bool looks_like_metafile(std::span<const uint8_t> bytes);

// The converted shapes (never an empty list), or none when the metafile is not convertible.
std::optional<std::vector<MetafileShape>> metafile_to_shapes(std::span<const uint8_t> bytes);

}  // namespace qp::render
