// Every cap of the font store, its caches and its glyph drawing, in one place. Tests probe each
// at the cap and one past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::text {

// Largest font file a registration accepts, in bytes; checked before the bytes are copied.
inline constexpr size_t kMaxFontBytes = 33554432;
// Number of faces one store accepts over the life of its deck.
inline constexpr uint64_t kMaxFontFaces = 256;

// A face's glyph cache is emptied when it holds more than this many code points.
inline constexpr size_t kMaxGlyphCacheEntries = 8191;

// Shaping cache: texts longer than this are neither looked up nor stored.
inline constexpr size_t kMaxShapingCacheTextBytes = 65536;
// Requests with more features, or results with more glyphs, are shaped but not stored.
inline constexpr size_t kMaxShapingCacheFeatures = 64;
inline constexpr size_t kMaxShapingCacheGlyphs = 65536;
// A generation rotates when an insert finds it holding more than this many entries, or when
// the new entry would take its key bytes or glyph count past the next two caps.
inline constexpr size_t kMaxShapingGenerationEntries = 4095;
inline constexpr uint64_t kMaxShapingGenerationKeyBytes = 8388608;
inline constexpr uint64_t kMaxShapingGenerationGlyphs = 1000000;

// Outlines kept by a deck's glyph-outline cache, oldest dropped first.
inline constexpr size_t kMaxCachedOutlines = 8192;
// Glyph ids above this have no outline the cache can key.
inline constexpr uint32_t kMaxOutlineGlyphId = 65535;
// Vertical metrics are measured at no more than this size.
inline constexpr float kMaxMetricsSize = 2184.0f;

// Advance agreement: a face agrees with a built-in record when every sample character's
// advance, in ems, lies within this tolerance; vertical agreement uses the same tolerance.
inline constexpr float kMetricsTolerance = 0.002f;

}  // namespace qp::text
