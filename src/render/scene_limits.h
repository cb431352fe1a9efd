// Every per-slide budget of the scene, in one place. Tests probe each at the cap and one past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::render {

// Shapes walked on one slide (master, layout and slide nodes, groups and hidden nodes, and
// every extra primitive of one shape); one more fails the layout.
inline constexpr uint64_t kMaxSceneShapes = 20000;
// Primitives all charts of one slide may emit; charts degrade past it.
inline constexpr uint64_t kMaxChartPrimitives = 100000;
// Converted metafile shapes all pictures of one slide may draw; pictures degrade to images past it.
inline constexpr uint64_t kMaxMetafileShapes = 4000;
// Metafile bytes one slide may convert; pictures degrade to images past it.
inline constexpr uint64_t kMaxMetafileBytes = 33554432;

// Pixel coordinates, sizes, offsets and blurs are clamped to this magnitude.
inline constexpr float kMaxPixelMagnitude = 1e12f;

// EMU per pixel at 96 dots per inch, and per point.
inline constexpr double kEmuPerPixel = 9525.0;
inline constexpr double kEmuPerPoint = 12700.0;

}  // namespace qp::render
