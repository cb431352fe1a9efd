// Fuzzes font registration and everything a registered face then serves: character lookup,
// shaping (cached and uncached, with and without ligatures), matching with built-in metrics,
// vertical metrics, outline reading and label drawing. Whatever registers must never crash
// later, and every path an outline yields must have one close per move.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "text/font_store.h"
#include "text/ft_face.h"
#include "text/glyph_cache.h"
#include "text/run_segments.h"
#include "text/vertical_metrics.h"

namespace fuzz_font_fuzz {

namespace {

using namespace qp::text;

struct CheckingSink : PathSink {
  void fill_path(const GlyphPath& path) override {
    size_t moves = 0, closes = 0;
    for (PathVerb v : path.verbs) {
      moves += v == PathVerb::Move;
      closes += v == PathVerb::Close;
    }
    if (moves != closes) std::abort();
  }
};

const char* const kTexts[] = {
    "Hello, World! office fluffy",
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                  // Hebrew
    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",          // Arabic
    "\xE4\xB8\x80\xE4\xBA\x8C \xF0\x9F\x98\x80",         // CJK and an emoji
    "",
};

}  // namespace

QP_FUZZ_TARGET(font_fuzz) {
  FontStore store(1);
  auto id = store.register_font("Helvetica", std::span<const uint8_t>(data, size), false, false);
  if (!id) return 0;
  // Another registration of the same bytes under a plain family exercises the default slots.
  (void)store.register_font("Fuzz", std::span<const uint8_t>(data, size), true, true);

  for (uint32_t cp : {0x20u, 0x41u, 0x61u, 0xE9u, 0x5D0u, 0x627u, 0x4E00u, 0xF041u, 0x1F600u, 0x10FFFFu}) {
    (void)store.glyph_for_char(*id, cp);
  }
  FontSubstitutionLog log;
  for (const char* family : {"Helvetica", "Century Gothic", "Nowhere", ""}) {
    (void)store.match_font(family, true, false, log);
  }
  const RegisteredFace& face = *store.face(*id);
  for (float px : {12.0f, 0.0f, 5000.0f}) (void)vertical_metrics_at_size(face, px);

  CheckingSink sink;
  GlyphCache cache;
  RunStyle style;
  style.font.font = *id;
  style.size_pt = 12;
  style.letter_spacing_pt = 1;
  for (const char* text : kTexts) {
    auto shaped = store.shape(*id, text, {}, 12.0f);
    if (shaped) {
      for (const ShapedGlyph& g : *shaped) (void)cache.draw_glyph(sink, store, *id, g.glyph, 12, 0, 0, {});
    }
    std::vector<ShapedSegment> segments;
    std::string_view t(text);
    RunPiece piece{t, &style, 0, 0, static_cast<uint32_t>(t.size()), 0, 0};
    (void)shape_run_segments(store, piece, {}, 0.5f, segments);
    (void)cache.draw_label(sink, store, *id, text, {0, 0, 100, 20}, {});
  }
  const uint32_t glyphs = face.reader().glyph_count();
  for (uint32_t g = 0; g < glyphs && g < 64; ++g) (void)cache.draw_glyph(sink, store, *id, g, 9.5f, 1, 2, {});
  (void)cache.draw_glyph(sink, store, *id, glyphs, 12, 0, 0, {});
  return 0;
}

}  // namespace fuzz_font_fuzz
