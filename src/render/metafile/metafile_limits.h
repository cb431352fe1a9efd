// Every cap of one metafile conversion, in one place. Whatever the input, these bound the work and
// memory of a conversion; exceeding one refuses the whole metafile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::render::metafile {

// Records played before the end record.
inline constexpr uint64_t kMaxRecords = 200000;
// Path commands appended over the whole conversion (moves, lines, curves, closes).
inline constexpr uint64_t kMaxPathCommands = 400000;
// Shapes one metafile may produce.
inline constexpr size_t kMaxShapes = 4096;
// Points, and polygons, in one record.
inline constexpr uint64_t kMaxRecordPoints = 65536;
// Slots of the object table.
inline constexpr size_t kMaxObjects = 4096;
// Saved device contexts.
inline constexpr size_t kMaxSavedContexts = 1024;
// Vertices and objects of one gradient fill.
inline constexpr uint64_t kMaxGradientItems = 4096;
// Bands of one gradient object.
inline constexpr double kMaxGradientBands = 64;
// Corners of an ellipse, and segments of a full arc.
inline constexpr int kEllipseSegments = 64;
// Frame sides smaller than this make the frame unusable.
inline constexpr double kMinFrameSide = 2.220446049250313e-16;  // 2^-52

}  // namespace qp::render::metafile
