/*
 * Lays out a one-line label: resolves and matches the font, cleans the request's numbers, shapes
 * the text, then places the glyphs from left to right. Pen positions are first computed relative
 * to zero, because centring needs the full text width before the absolute start is known. The
 * result is a single line with a single run, plus the box around it.
 */
#include "text/label_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/utf.h"
#include "style/theme_font.h"
#include "text/vertical_metrics.h"

namespace qp::text {

namespace {

// A request number narrowed to single precision: 0 when not finite, else within ±1e12.
float request_number(double v) {
  // Narrowing comes before the finite test, so 1e39, too large for a float, becomes 0, while 1e20
  // is clamped to 1e12.
  const float f = static_cast<float>(v);
  if (!std::isfinite(f)) return 0.0f;
  return std::clamp(f, -1e12f, 1e12f);
}

}  // namespace

Result<TextLabelLayout, LayoutError> layout_text_label(const FontStore& store, const model::Theme* theme,
                                                       FontSubstitutionLog& log, const TextLabelRequest& request) {
  const std::string family = !request.fontFamily.empty() && request.fontFamily[0] == '+'
                                 ? style::theme_font_resolve_ref(theme, request.fontFamily)
                                 : request.fontFamily;
  const bool bold = request.weight >= 600;
  std::optional<FontMatch> match = store.match_font(family, bold, request.italic, log);
  if (!match) return err(LayoutError::no_font());

  // A size of zero, a negative one or NaN ends up as 1 pixel.
  const float size = std::clamp(request_number(request.sizePx), 1.0f, 4096.0f);
  const float spacing = request_number(request.letterSpacingPx);
  const float x = request_number(request.x);
  const float baseline = request_number(request.baselineY);
  const float width = request_number(request.width);
  const float rotation = request_number(request.rotation);

  const RegisteredFace* face = store.face(match->font);
  if (!face) return err(LayoutError::font(FontStoreError::no_such_font().message()));
  const VerticalMetrics vm = vertical_metrics_at_size(*face, size);

  std::vector<Feature> features;
  // A ligature is one cluster and could take no spacing inside it, so "liga" and "clig" are turned
  // off once letters are spaced.
  if (spacing != 0.0f) features = {{sfnt_tag('l', 'i', 'g', 'a'), 0}, {sfnt_tag('c', 'l', 'i', 'g'), 0}};
  auto shaped = store.shape(match->font, request.text, features, size);
  if (!shaped) return err(LayoutError::font(shaped.error().message()));

  // Pen positions: letter spacing goes between clusters, never pulling a cluster back past its
  // own start.
  std::vector<float> pens(shaped->size());
  float pen = 0, cluster_width = 0;
  for (size_t i = 0; i < shaped->size(); ++i) {
    const ShapedGlyph& g = (*shaped)[i];
    if (i > 0 && g.cluster != (*shaped)[i - 1].cluster) {
      // With advances 10 and 12, spacing 2 puts the second cluster at 12 and makes the text 24
      // wide. Spacing -15 is limited to -10, so the second cluster starts at 0, level with the
      // first. Glyphs that share a cluster get no spacing between them.
      pen += std::max(spacing, -cluster_width);
      cluster_width = 0;
    }
    pens[i] = pen;
    pen += g.x_advance;
    cluster_width += g.x_advance;
  }
  const float text_width = pen;
  // A box at x 10, 100 wide, starts a 40-wide text at 40. Text wider than the box starts at x and
  // runs over on the right only.
  const float start_x = request.centered ? x + std::max((width - text_width) * 0.5f, 0.0f) : x;
  const float first_pen = pens.empty() ? 0.0f : pens[0];
  const uint32_t utf16_len = static_cast<uint32_t>(utf16_length(request.text));

  GlyphRun run;
  run.text = request.text;
  run.font_id = match->font;
  run.font_family = match->family;
  run.font_size_px = size;
  run.letter_spacing_px = spacing;
  run.bold = bold;
  run.italic = request.italic;
  run.color = request.color;
  run.start = 0;
  run.end = utf16_len;
  run.x = start_x + first_pen;
  run.width = std::max(pen - first_pen, 0.0f);
  run.glyphs.reserve(shaped->size());
  // UTF-16 offset of every UTF-8 byte offset (continuation bytes map to their character's).
  std::vector<uint32_t> utf16_at(request.text.size() + 1, 0);
  {
    uint32_t units = 0;
    for (size_t b = 0; b < request.text.size(); ++b) {
      utf16_at[b] = units;
      const auto c = static_cast<unsigned char>(request.text[b]);
      // Units are counted at lead bytes, and a four-byte character counts 2 for its surrogate
      // pair. For "a", an emoji and "b", the lead bytes 0, 1 and 5 map to 0, 1 and 3, and the end
      // maps to 4.
      if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    utf16_at[request.text.size()] = units;
  }
  for (size_t i = 0; i < shaped->size(); ++i) {
    const ShapedGlyph& g = (*shaped)[i];
    // A cluster past the text is held to its end, which the table's extra last element covers.
    const size_t at = std::min<size_t>(g.cluster, request.text.size());
    PositionedGlyph pg;
    pg.glyph = g.glyph;
    pg.cluster = utf16_at[at];
    pg.x = start_x + pens[i];
    pg.x_advance = g.x_advance;
    pg.x_offset = g.x_offset;
    pg.y_offset = baseline + g.y_offset;
    run.glyphs.push_back(pg);
  }

  TextLabelLayout out;
  out.line.x = start_x;
  out.line.y = baseline - vm.ascent;
  out.line.width = std::max(text_width, 0.0f);
  out.line.height = vm.ascent + vm.descent + vm.line_gap;
  out.line.baseline = baseline;
  out.line.start = 0;
  out.line.end = utf16_len;
  out.line.runs.push_back(std::move(run));
  out.family = match->family;
  out.sizePx = size;
  out.boxX = x;
  out.boxY = baseline - vm.ascent;
  // The box grows to hold overflowing text: at width 100, a text 40 wide leaves it at 100 and one
  // 130 wide makes it 130.
  out.boxW = std::max(width, start_x - x + text_width);
  out.boxH = out.line.height;
  out.rotation = rotation;
  out.bold = bold;
  out.italic = request.italic;
  out.centered = request.centered;
  return out;
}

}  // namespace qp::text
