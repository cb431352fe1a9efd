/*
 * Turns the paragraphs of a body into positioned lines, with one running `y` that starts at the
 * top of the box. Each paragraph is shaped into a flat vector of segments, fit_lines cuts that
 * vector into index ranges, and the line loop works on spans of it. The order within a line
 * matters: final advances settle the width, width and metrics settle `x` and the baseline, and
 * only then can caret stops and glyph runs be placed and, for right-to-left text, mirrored. A
 * shaping or metrics error ends the whole layout. The cached entry point puts a keyed lookup in
 * front of the same work.
 */
#include "text/paragraph_layout.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "xml/unicode.h"
#include "text/glyph_runs.h"
#include "text/layout_cache.h"
#include "text/line_breaks.h"

namespace qp::text {

namespace {

constexpr float kPxPerPt = 96.0f / 72.0f;

// True for an empty string too. The loop has no increment of its own: utf8_next_lossy moves `i`
// past the character it decodes.
bool whitespace_only(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (!xml::is_unicode_whitespace(utf8_next_lossy(s, i))) return false;
  }
  return true;
}

bool lone_line_feed(const ShapedSegment& s) { return s.text == "\n"; }

// Turns NaN, infinities and negative values into 0, so a bad spacing rule cannot spoil the running
// `y` of all later lines.
float non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

// A spacing rule in px; percent is relative to the paragraph's largest run size.
float spacing_px(const SpacingRule& rule, const LayoutParagraph& p, float font_scale) {
  switch (rule.kind) {
    case SpacingRule::Kind::Points:
      return static_cast<float>(rule.value) * kPxPerPt;
    case SpacingRule::Kind::Percent: {
      float m = 0;
      for (const LayoutRun& r : p.runs) m = std::max(m, scaled_point_size(r.style.size_pt, font_scale));
      // A value of 0.2 with a largest run of 18 pt gives 0.2 * 1.2 * 24 px = 5.76 px; the 1.2 is
      // the same line-height factor that spaced_metrics uses.
      return static_cast<float>(rule.value * 1.2) * (m * kPxPerPt);
    }
    case SpacingRule::Kind::None:
      break;
  }
  return 0.0f;
}

// Line height is the sum of the three, and the baseline lies `ascent` below the top of the line.
struct LineMetrics {
  float ascent = 0;
  float descent = 0;
  float gap = 0;
};

// Applies the paragraph's line spacing to the natural metrics (a, d, g) of a line whose largest
// size is m points, then adds the room shifted runs need.
LineMetrics spaced_metrics(const LayoutParagraph& p, float a, float d, float g, float a_shifted, float d_shifted,
                           float m) {
  LineMetrics out{a, d, g};
  const float h = a + d + g;
  if (h > 0) {
    const float r = p.line_spacing_reduction;
    float target;
    switch (p.line_spacing.kind) {
      case SpacingRule::Kind::Percent:
        // The reduction is subtracted from the percentage, not multiplied into it: 18 pt at 0.9
        // with a reduction of 0.1 gives 24 * 1.2 * 0.8 = 23.04 px. Fixed point spacing below
        // ignores the reduction.
        target = m * kPxPerPt * 1.2f * static_cast<float>(std::max(p.line_spacing.value - double(r), 0.0));
        break;
      case SpacingRule::Kind::Points:
        target = static_cast<float>(p.line_spacing.value) * kPxPerPt;
        break;
      default:
        target = m * kPxPerPt * 1.2f * (1.0f - r);
        break;
    }
    // A negative or non-finite target leaves the natural metrics as they are.
    if (std::isfinite(target) && target >= 0) {
      if (target >= h) {
        // The target replaces the natural gap, and the spare room is split evenly above the ascent
        // and into the gap. With a = 15, d = 5 and a target of 24, e is 2 and the result 17 + 5 +
        // 2 is 24 again.
        const float e = (target - a - d) * 0.5f;
        out = {a + e, d, e};
      } else {
        // Too little room shrinks all three in proportion, so the sum still equals the target and
        // the baseline keeps its relative place in the line.
        const float s = target / h;
        out = {a * s, d * s, g * s};
      }
    }
  }
  // Room for shifted runs comes on top of the target, so superscripts and subscripts can make a
  // line taller even under fixed point spacing.
  out.ascent += std::max(a_shifted - a, 0.0f);
  out.descent += std::max(d_shifted - d, 0.0f);
  return out;
}

// Half-open range of segment indices. It holds at least one segment, which the line loop relies on
// when it takes the first and last one.
struct LineRange {
  size_t begin;
  size_t end;
};

// Greedy fitting. Tab segments get their advance here.
std::vector<LineRange> fit_lines(std::vector<ShapedSegment>& segs, const LayoutParagraph& p, float fitting_width,
                                 float first_indent) {
  std::vector<LineRange> lines;
  const float margin = std::max(p.margin_left, 0.0f);
  size_t i = 0;
  while (i < segs.size()) {
    // Only the paragraph's first line is indented. A negative indent widens its limit.
    const float indent = lines.empty() ? first_indent : 0.0f;
    const float limit = std::max(fitting_width - indent, 1.0f);
    float pen = 0;
    std::optional<size_t> last_break;
    size_t end = segs.size();
    for (size_t j = i; j < segs.size(); ++j) {
      ShapedSegment& seg = segs[j];
      if (seg.tab) {
        // Tab positions are measured from the box edge, margin included, while `pen` starts at 0
        // after the indent.
        const float pos = margin + indent + pen;
        float advance = 0;
        if (std::isfinite(pos)) {
          float stop = 0;
          // Takes the first stop past the pen, which is the nearest one only if the stops are in
          // ascending order. The 0.01 px keeps a pen already standing on a stop from picking it
          // again through rounding.
          auto it = std::find_if(p.tab_stops.begin(), p.tab_stops.end(), [&](float t) { return t > pos + 0.01f; });
          if (it != p.tab_stops.end()) {
            stop = *it;
          } else {
            // The next multiple of the default size strictly after the pen: at 100 px with a size
            // of 96 the stop is 192 and the tab is 92 px wide. A size of 0 makes this NaN, and the
            // fallback then gives a zero advance.
            stop = (std::floor(pos / p.default_tab_size) + 1.0f) * p.default_tab_size;
            if (!std::isfinite(stop)) stop = p.default_tab_size + pos;
          }
          // The tab is cut off at the line limit, so a tab itself never starts a new line; the
          // text after it does.
          advance = std::min(std::max(stop - pos, 0.0f), std::max(limit - pen, 0.0f));
        }
        // A tab that ends up beyond the chosen break is visited again on the next line, and its
        // advance is then computed afresh from the new pen.
        seg.advance = advance;
      } else if (j != i && !whitespace_only(seg.text) && pen + seg.advance - seg.letter_spacing_share > limit) {
        // Whitespace never triggers the wrap and so hangs past the limit, and the trailing letter
        // spacing of the candidate is not counted. Without an earlier opportunity the line is cut
        // right before this segment. The `j != i` test lets an overlong first segment stand, so
        // each line takes at least one segment and the outer loop advances.
        end = last_break ? *last_break + 1 : j;
        break;
      }
      pen += seg.advance;
      // Recorded only after the segment has been accepted, so `last_break` never points at one
      // that did not fit.
      if (seg.break_after) last_break = j;
      if (seg.mandatory) {
        end = j + 1;
        break;
      }
    }
    lines.push_back({i, end});
    i = end;
  }
  // A paragraph ending in a line break shows an empty last line.
  if (!lines.empty() && lone_line_feed(segs.back()) && lines.back().end - lines.back().begin > 1) {
    // For segments "a", "b" and a line feed, the range [0, 3) becomes [0, 2) and [2, 3). A line
    // feed already alone on its line is left there.
    lines.back().end -= 1;
    lines.push_back({segs.size() - 1, segs.size()});
  }
  return lines;
}

// Reorders the runs of a right-to-left line by run: right-to-left runs are mirrored about the
// line box, left-to-right ones keep their internal order and are laid out left to right.
void reorder_rtl_line(LaidOutLine& line) {
  std::vector<GlyphRun>& runs = line.runs;
  const size_t n = runs.size();
  if (n == 0) return;
  std::vector<uint8_t> dir(n);
  // Each run is classed by its own text; neutral ones are decided below from their neighbours.
  for (size_t r = 0; r < n; ++r) dir[r] = text_direction_class(runs[r].text);
  std::vector<bool> keeps(n);
  for (size_t r = 0; r < n; ++r) {
    if (dir[r] != kDirNeutral) {
      keeps[r] = dir[r] == kDirLtr;
      continue;
    }
    std::optional<uint8_t> before, after;
    for (size_t k = r; k-- > 0;) {
      if (dir[k] != kDirNeutral) {
        before = dir[k];
        break;
      }
    }
    for (size_t k = r + 1; k < n; ++k) {
      if (dir[k] != kDirNeutral) {
        after = dir[k];
        break;
      }
    }
    // A neutral run stays with left-to-right text only when the nearest directional runs on both
    // sides are left-to-right. At the edge of the line one side is empty, so it is mirrored.
    keeps[r] = before == kDirLtr && after == kDirLtr;
  }
  // Mirroring maps an edge at x to k_sum - x. For a line at 10 with width 100 the sum is 120, so a
  // run at 10 of width 30 moves to 80 and ends at the line's right edge, 110.
  const float k_sum = 2.0f * line.x + line.width;
  std::vector<float> old_x(n), new_x(n);
  for (size_t r = 0; r < n; ++r) {
    old_x[r] = runs[r].x;
    new_x[r] = k_sum - runs[r].x - runs[r].width;
  }
  for (size_t r = 0; r < n;) {
    if (!keeps[r]) {
      ++r;
      continue;
    }
    // Neighbouring kept runs move as a block: their mirrored places give the left edge, and from
    // there they are laid out in text order. Runs of width 20 and 30 at 0 and 20 in a 100 px line
    // mirror to 80 and 50, then end at 50 and 70.
    size_t e = r;
    float left = new_x[r];
    while (e < n && keeps[e]) left = std::min(left, new_x[e++]);
    for (size_t k = r; k < e; ++k) {
      new_x[k] = left;
      left += runs[k].width;
    }
    r = e;
  }
  for (CaretStop& stop : line.caret_stops) {
    std::optional<size_t> owner;
    for (size_t r = 0; r < n; ++r) {
      // A position shared by two runs belongs to the later one; only the last run also owns its
      // end.
      if ((runs[r].start <= stop.position && stop.position < runs[r].end) ||
          (r + 1 == n && stop.position == runs[r].end)) {
        owner = r;
        break;
      }
    }
    if (owner && keeps[*owner]) {
      // Inside a kept run the stop moves along with the run. A stop in a mirrored run, or in no
      // run at all, is reflected as a point.
      stop.x = stop.x - old_x[*owner] + new_x[*owner];
    } else {
      stop.x = k_sum - stop.x;
    }
  }
  for (size_t r = 0; r < n; ++r) {
    for (PositionedGlyph& g : runs[r].glyphs) {
      if (keeps[r]) {
        g.x += new_x[r] - old_x[r];
      } else {
        // Glyph positions here are line coordinates of the left edge, so the advance is subtracted
        // to get the left edge after mirroring.
        g.x = k_sum - g.x - g.x_advance;
      }
    }
    runs[r].x = new_x[r];
  }
}

}  // namespace

Result<VerticalMetrics, LayoutError> run_vertical_metrics(const FontStore& store, const RunStyle& style,
                                                          float font_scale) {
  const float px = scaled_point_size(style.metrics_size_pt, font_scale) * kPxPerPt;
  if (const BuiltinFontMetrics* m = style.font.vertical_override) {
    // Override values are thousandths of an em. The line gap is folded into the ascent and
    // reported as 0, and the descender is negated because it is stored as a negative number.
    return VerticalMetrics{static_cast<float>(std::max(m->ascender + m->line_gap, 0)) * px / 1000.0f,
                           static_cast<float>(std::max(-m->descender, 0)) * px / 1000.0f, 0.0f};
  }
  const RegisteredFace* face = store.face(style.font.font);
  if (!face) return err(LayoutError::font(FontStoreError::no_such_font().message()));
  return vertical_metrics_at_size(*face, px);
}

Result<LaidOutText, LayoutError> layout_paragraphs(const FontStore& store, const LayoutBody& body,
                                                   const LayoutBox& box, bool stacked, bool wrap, float font_scale) {
  LaidOutText out;
  float y = box.y;
  for (size_t pi = 0; pi < body.paragraphs.size(); ++pi) {
    const LayoutParagraph& p = body.paragraphs[pi];
    if (pi > 0) {
      const LayoutParagraph& prev = body.paragraphs[pi - 1];
      // The space after one paragraph and the space before the next add up; neither absorbs the
      // other.
      y += non_negative(spacing_px(prev.space_after, prev, font_scale)) +
           non_negative(spacing_px(p.space_before, p, font_scale));
    } else if (body.outer_spacing) {
      y += non_negative(spacing_px(p.space_before, p, font_scale));
    }
    const float margin_left = std::max(p.margin_left, 0.0f);
    const float margin_right = std::max(p.margin_right, 0.0f);
    // In right-to-left paragraphs the two margins swap sides, so the left edge of the text comes
    // from margin_right.
    const float line_start = box.x + std::max(p.rtl ? p.margin_right : p.margin_left, 0.0f);
    const float available = std::max(box.width - margin_left - margin_right, 1.0f);

    auto shaped = shape_paragraph_segments(store, p.runs, font_scale);
    if (!shaped) return err(LayoutError::font(shaped.error()));
    std::vector<ShapedSegment>& segs = *shaped;
    std::vector<LaidOutLine> lines;

    if (segs.empty()) {
      // A paragraph without runs adds no line, though its spacing is already in `y`. Runs with
      // nothing to shape still get one empty line below, sized by the first run and with a single
      // caret stop.
      if (p.runs.empty()) continue;
      const LayoutRun& first = p.runs.front();
      auto vm = run_vertical_metrics(store, first.style, font_scale);
      if (!vm) return err(vm.error());
      const float m = scaled_point_size(first.style.size_pt, font_scale);
      const LineMetrics lm = spaced_metrics(p, vm->ascent, vm->descent, vm->line_gap, std::max(vm->ascent, 0.0f),
                                            std::max(vm->descent, 0.0f), m);
      LaidOutLine line;
      line.x = line_start;
      line.y = y;
      line.height = lm.ascent + lm.descent + lm.gap;
      line.baseline = y + lm.ascent;
      line.start = line.end = first.utf16_start;
      line.caret_stops.push_back({first.utf16_start, line_start});
      y += line.height;
      out.lines.push_back(std::move(line));
      continue;
    }

    const bool has_bullet = p.bullet_text.has_value();
    // With a bullet the indent positions the bullet, and the text starts at the margin. A negative
    // indent can reach back at most to the box edge.
    const float first_indent = !has_bullet && std::isfinite(p.indent) ? std::max(p.indent, -margin_left) : 0.0f;
    std::vector<LineRange> ranges;
    if (stacked) {
      for (size_t j = 0; j < segs.size(); ++j) {
        // Stacked text puts each segment with glyphs on its own line and drops those without.
        if (!segs[j].glyphs.empty()) ranges.push_back({j, j + 1});
      }
    } else {
      ranges = fit_lines(segs, p, wrap ? available : 1000000.0f, first_indent);
    }

    for (size_t li = 0; li < ranges.size(); ++li) {
      const auto [a, b] = ranges[li];
      const std::span<const ShapedSegment> line_segs(segs.data() + a, b - a);
      std::vector<float> finals;
      finals.reserve(line_segs.size());
      // Justification changes this copy, so the natural advances in `segs` stay available for the
      // content width.
      for (const ShapedSegment& s : line_segs) finals.push_back(s.advance);

      // The content: up to the last segment that is not whitespace.
      std::optional<size_t> last_content;
      for (size_t k = line_segs.size(); k-- > 0;) {
        if (!whitespace_only(line_segs[k].text)) {
          last_content = k;
          break;
        }
      }
      float content_width = 0;
      if (last_content) {
        for (size_t k = 0; k <= *last_content; ++k) content_width += line_segs[k].advance;
        content_width -= line_segs[*last_content].letter_spacing_share;
      }

      bool stretched = false;
      // The paragraph's last line and lines ended by a mandatory break keep their natural width.
      if (p.justify && li + 1 < ranges.size() && !line_segs.empty() && !line_segs.back().mandatory && last_content) {
        const float extra = available - content_width;
        if (extra > 0 && std::isfinite(extra)) {
          size_t gaps = 0;
          for (size_t k = 0; k < *last_content; ++k) gaps += line_segs[k].break_after ? 1 : 0;
          if (gaps > 0) {
            // Every break opportunity before the last content segment takes an equal share: 30 px
            // over 3 gaps adds 10 px each. Trailing whitespace is then set to 0, so the line's
            // width comes to `available`.
            const float add = extra / static_cast<float>(gaps);
            for (size_t k = 0; k < *last_content; ++k) {
              if (line_segs[k].break_after) finals[k] += add;
            }
            for (size_t k = *last_content + 1; k < line_segs.size(); ++k) {
              if (whitespace_only(line_segs[k].text)) finals[k] = 0;
            }
            stretched = true;
          }
        }
      }

      LaidOutLine line;
      float width = 0;
      for (float f : finals) width += f;
      std::optional<size_t> share_of;
      if (stretched) {
        share_of = last_content;
      } else {
        for (size_t k = line_segs.size(); k-- > 0;) {
          if (!lone_line_feed(line_segs[k])) {
            share_of = k;
            break;
          }
        }
      }
      // Letter spacing follows the last segment too, where nothing comes after it, so it is left
      // out of the width.
      if (share_of) width -= line_segs[*share_of].letter_spacing_share;
      line.width = width;

      // Metrics, once per distinct run of the line.
      float A = 0, D = 0, G = 0, As = 0, Ds = 0, m = 0;
      std::vector<uint64_t> seen;
      for (const ShapedSegment& s : line_segs) {
        m = std::max(m, scaled_point_size(s.style.metrics_size_pt, font_scale));
        if (std::find(seen.begin(), seen.end(), s.run_index) != seen.end()) continue;
        seen.push_back(s.run_index);
        auto vm = run_vertical_metrics(store, s.style, font_scale);
        if (!vm) return err(vm.error());
        const float shift = s.style.baseline_shift_px * font_scale;
        A = std::max(A, vm->ascent);
        D = std::max(D, vm->descent);
        G = std::max(G, vm->line_gap);
        As = std::max(As, std::max(vm->ascent + shift, 0.0f));
        Ds = std::max(Ds, std::max(vm->descent - shift, 0.0f));
      }
      const LineMetrics lm = spaced_metrics(p, A, D, G, As, Ds, m);
      line.y = y;
      line.height = lm.ascent + lm.descent + lm.gap;
      line.baseline = y + lm.ascent;

      const float indent = li == 0 ? first_indent : 0.0f;
      float x = line_start + (p.rtl ? 0.0f : indent);
      if (p.alignment == 1) x += std::max((available - indent - content_width) * 0.5f, 0.0f);
      // Trailing whitespace is not part of content_width, so it does not push the text away from
      // the edge. The clamp makes overlong lines start at the left and run over on the right.
      if (p.alignment == 2) x += std::max(available - indent - content_width, 0.0f);
      line.x = x;

      float cx = x;
      line.caret_stops.push_back({line_segs.front().start, cx});
      for (size_t k = 0; k < line_segs.size(); ++k) {
        cx += finals[k];
        CaretStop stop{line_segs[k].end, cx};
        // Zero-width segments that repeat the previous position and x add no second stop.
        if (stop != line.caret_stops.back()) line.caret_stops.push_back(stop);
      }
      line.runs = build_line_glyph_runs(line_segs, finals, x, line.baseline, font_scale);
      // Needs the line's x, width, caret stops and runs in place, and must come before the bullet
      // is inserted, which has its final position already.
      if (p.rtl) reorder_rtl_line(line);
      line.start = line_segs.front().start;
      line.end = line_segs.back().end;
      lines.push_back(std::move(line));
      y += lines.back().height;
    }

    // The bullet, drawn on the first line when it has something to draw next to.
    if (p.bullet_text && p.bullet_style && !whitespace_only(*p.bullet_text) && !lines.empty() &&
        !lines.front().runs.empty()) {
      const uint32_t offset = p.runs.front().utf16_start;
      LayoutRun bullet{*p.bullet_text, *p.bullet_style, offset, std::nullopt};
      auto bullet_segs = shape_paragraph_segments(store, std::span<const LayoutRun>(&bullet, 1), font_scale);
      if (!bullet_segs) return err(LayoutError::font(bullet_segs.error()));
      float bx;
      if (p.rtl) {
        const float right = line_start + available;
        float w = 0;
        for (const ShapedSegment& s : *bullet_segs) w += s.advance;
        // The bullet's right edge is the text's right edge minus the indent: with the edge at 300,
        // an indent of -20 and a left margin of 20, it ends at 320 and starts its own width before
        // that.
        bx = std::min(right - p.indent, right + margin_left) - w;
      } else {
        bx = line_start + std::max(p.indent, -margin_left);
      }
      LaidOutLine& first = lines.front();
      std::vector<GlyphRun> bullet_runs = build_line_glyph_runs(*bullet_segs, {}, bx, first.baseline, font_scale);
      for (GlyphRun& r : bullet_runs) {
        // The bullet is not part of the text, so its runs and glyphs all map to the paragraph's
        // first position with zero length.
        r.start = r.end = offset;
        for (PositionedGlyph& g : r.glyphs) g.cluster = offset;
      }
      first.runs.insert(first.runs.begin(), std::make_move_iterator(bullet_runs.begin()),
                        std::make_move_iterator(bullet_runs.end()));
    }
    for (LaidOutLine& l : lines) out.lines.push_back(std::move(l));
  }
  if (body.outer_spacing && !body.paragraphs.empty()) {
    const LayoutParagraph& last = body.paragraphs.back();
    y += non_negative(spacing_px(last.space_after, last, font_scale));
  }
  out.height = std::max(y - box.y, 0.0f);
  return out;
}

Result<LaidOutText, LayoutError> layout_paragraph_cached(const FontStore& store, const LayoutBody& body,
                                                         const LayoutBox& box, bool stacked, bool wrap,
                                                         float font_scale) {
  // The key is built from every argument except the store, which owns the cache. A new input to
  // the layout must enter the key too, or a hit could return lines made for other values.
  const std::string key = layout_cache_key(body, box, stacked, wrap, font_scale);
  GuardedTextLayoutCache& cache = store.layout_cache();
  if (auto hit = layout_cache_lookup(cache, key)) return std::move(*hit);
  auto fresh = layout_paragraphs(store, body, box, stacked, wrap, font_scale);
  if (!fresh) return fresh;
  layout_cache_offer(cache, key, *fresh);
  return fresh;
}

}  // namespace qp::text
