/*
 * Shapes a piece of a run in one call and cuts the result at the clusters the shaper reports, so
 * that line fitting can move whole clusters without shaping again. Three positions are kept in
 * step: byte offsets in the piece for slicing, byte offsets in the joined text for finding breaks,
 * and UTF-16 positions for the segments. Shaping and built-in widths use the same pixel size,
 * taken from the point size after scaling and rounding.
 */
#include "text/run_segments.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "text/builtin_metrics.h"
#include "text/ft_face.h"

namespace qp::text {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; the end of the text counts as a boundary.
bool is_char_start(std::string_view text, size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The built-in width of a cluster in thousandths of an em, or none when any character lacks one.
std::optional<uint32_t> builtin_cluster_width(const BuiltinFontMetrics& m, std::string_view cluster) {
  uint32_t sum = 0;
  for (uint32_t cp : utf8_code_points(cluster)) {
    auto a = builtin_advance(m, cp);
    // A width of 0 counts as lacking, and one such character voids the sum, so a cluster never
    // mixes table widths with shaped ones.
    if (!a || *a == 0) return std::nullopt;
    sum += *a;
  }
  return sum;
}

}  // namespace

float scaled_point_size(float size_pt, float font_scale) {
  if (font_scale < 1.0f) return std::max(1.0f, std::round(size_pt * font_scale));
  return size_pt;
}

// 18 pt at a scale of 0.9 is 16.2, rounded to 16 pt, which gives 21.33 px.
float run_shaping_size_px(float size_pt, float font_scale) { return scaled_point_size(size_pt, font_scale) * 96.0f / 72.0f; }

Status<std::string> shape_run_segments(const FontStore& store, const RunPiece& p, const BreakMap& breaks,
                                       float font_scale, std::vector<ShapedSegment>& out) {
  if (p.piece_length == 0) return Unit{};
  const RunStyle& style = *p.style;
  const std::string_view piece = p.run_text.substr(p.piece_offset, p.piece_length);
  const float size_px = run_shaping_size_px(style.size_pt, font_scale);
  const float spacing_px = font_scale * style.letter_spacing_pt * 96.0f / 72.0f;

  std::vector<Feature> features;
  if (spacing_px != 0.0f || std::isnan(spacing_px) || style.font.advance_override) {
    // Letter spacing and built-in widths both measure single characters: no ligatures.
    features = {{sfnt_tag('l', 'i', 'g', 'a'), 0}, {sfnt_tag('c', 'l', 'i', 'g'), 0}};
  }
  auto shaped = store.shape(style.font.font, piece, features, size_px);
  if (!shaped) return err(shaped.error().message());

  std::vector<uint32_t> bounds{0, p.piece_length};
  for (const ShapedGlyph& g : *shaped) {
    if (g.cluster < p.piece_length && is_char_start(piece, g.cluster)) bounds.push_back(g.cluster);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  // UTF-16 position of each boundary, counted incrementally from the run's start.
  uint64_t utf16 = p.run_utf16_start + utf16_length(p.run_text.substr(0, p.piece_offset));
  uint32_t counted_to = 0;
  // Must be called with boundaries that do not decrease, since it counts only the text since the
  // last call. Characters of 1, 2 and 4 bytes have byte bounds 0, 1, 3, 7 and UTF-16 positions 0,
  // 1, 2, 4.
  auto position_of = [&](uint32_t b) {
    utf16 += utf16_length(piece.substr(counted_to, b - counted_to));
    counted_to = b;
    return static_cast<uint32_t>(utf16);
  };
  // Glyph indices grouped by cluster, each cluster's glyphs in shaping order, so every segment
  // finds its glyphs without scanning the whole piece.
  std::vector<uint32_t> by_cluster(shaped->size());
  for (uint32_t k = 0; k < by_cluster.size(); ++k) by_cluster[k] = k;
  std::stable_sort(by_cluster.begin(), by_cluster.end(),
                   [&](uint32_t x, uint32_t y) { return (*shaped)[x].cluster < (*shaped)[y].cluster; });
  size_t next_glyph = 0;
  uint32_t start = position_of(0);
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    const uint32_t a = bounds[i];
    const uint32_t b = bounds[i + 1];
    const uint32_t end = position_of(b);
    ShapedSegment seg;
    seg.text = std::string(piece.substr(a, b - a));
    float width = 0;
    while (next_glyph < by_cluster.size() && (*shaped)[by_cluster[next_glyph]].cluster < a) ++next_glyph;
    for (; next_glyph < by_cluster.size() && (*shaped)[by_cluster[next_glyph]].cluster == a; ++next_glyph) {
      const ShapedGlyph& g = (*shaped)[by_cluster[next_glyph]];
      seg.glyphs.push_back({g.glyph, start, width, g.x_advance, g.x_offset, g.y_offset});
      width += g.x_advance;
    }
    if (const BuiltinFontMetrics* m = style.font.advance_override) {
      // Replaces only the width that line fitting sees; the glyphs keep their shaped advances. A
      // sum of 500 at 24 px gives 12 px.
      if (auto sum = builtin_cluster_width(*m, seg.text)) width = static_cast<float>(*sum) / 1000.0f * size_px;
    }
    float share = spacing_px;
    // Negative spacing can take away at most the cluster's own width: a width of 5 with spacing -8
    // gives a share of -5 and an advance of 0, so the pen does not move backwards.
    if (!std::isnan(spacing_px) && !std::isnan(width)) share = std::max(spacing_px, -width);
    seg.letter_spacing_share = share;
    seg.advance = width + share;
    // Only cluster ends are looked up, so a break that falls inside a cluster is ignored and the
    // cluster stays whole.
    auto brk = breaks.find(p.run_joined_offset + p.piece_offset + b);
    if (brk != breaks.end()) {
      seg.break_after = true;
      seg.mandatory = brk->second;
    }
    seg.style = style;
    seg.run_index = p.run_index;
    seg.start = start;
    seg.end = end;
    out.push_back(std::move(seg));
    start = end;
  }
  return Unit{};
}

}  // namespace qp::text
