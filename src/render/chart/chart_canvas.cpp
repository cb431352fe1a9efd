/*
 * Turns chart drawing calls into display nodes. Each emit function for a rectangle, text, line or
 * path first checks the canvas's remaining count, then passes a ChartPrimitive through a common
 * tail to chart_emit_primitive, which spends one unit of the sink's node budget and appends a
 * node. Texts go through the sink's measurer, both when drawn and when only their width is wanted,
 * and a failed layout leaves an error in the sink that stops all later drawing and measuring. The
 * remaining functions prepare input for the drawings: text styles, series with sorted point
 * overrides, colours read from hex texts, and UTF-8 helpers.
 */
#include "render/chart/chart_canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/hex.h"
#include "base/utf.h"

namespace qp::render::chart {

namespace {

using Cmd = model::GeometryPathCommand;

// The box is in slide pixels, while the path that the caller adds must be in fractions of this
// box.
ShapePrimitive shape_node(const ChartSceneSink& sink, double x, double y, double w, double h,
                          model::ShapeGeometry geometry) {
  ShapePrimitive s;
  s.box.objectId = sink.objectId;
  s.box.x = static_cast<float>(x);
  s.box.y = static_cast<float>(y);
  s.box.w = static_cast<float>(w);
  s.box.h = static_cast<float>(h);
  s.geometry = std::move(geometry);
  return s;
}

DisplayStroke solid_stroke(std::string color, double width) {
  DisplayStroke st;
  st.color = std::move(color);
  st.width = static_cast<float>(width);
  return st;
}

// A coordinate as a fraction of the box along one axis; 0 on an axis without extent.
double unit(double v, double min, double extent) { return extent == 0 ? 0.0 : (v - min) / extent; }

// The y given here becomes the text's baseline, not the top of its box.
text::TextLabelRequest label_request(const ChartTextStyle& style, std::string text, std::string color, double x,
                                     double y, double width, double rotation, uint32_t object_id, bool centred) {
  text::TextLabelRequest r;
  r.fontFamily = style.font;
  r.sizePx = style.sizePx;
  r.letterSpacingPx = style.letterSpacingPx;
  r.weight = style.weight;
  r.italic = style.italic;
  r.text = std::move(text);
  r.color = std::move(color);
  r.x = x;
  r.baselineY = y;
  r.width = width;
  r.rotation = rotation;
  r.objectId = object_id;
  r.centered = centred;
  return r;
}

// A sink without a measurer yields a NoFont error instead of a null dereference; both callers
// store it in the sink, so the first text ends the chart's output.
SceneResult<TextBoxPrimitive> run_measurer(ChartSceneSink& sink, const text::TextLabelRequest& r) {
  if (!sink.measurer) return err(SceneError{SceneError::Kind::NoFont, {}});
  return sink.measurer->layout_text(r);
}

// Common tail of the four canvas operations.
void emit(ChartCanvas& canvas, ChartPrimitive primitive) {
  // Callers must have checked that remaining is not 0, since the unsigned decrement below would
  // wrap around.
  if (canvas.sink.nodeBudget == 0 || canvas.sink.error) return;
  if (chart_emit_primitive(canvas.sink, std::move(primitive))) {
    --canvas.remaining;
  } else {
    // A failed primitive uses up the whole canvas, so later emit calls return at their first test
    // without building a primitive.
    canvas.remaining = 0;
  }
}

}  // namespace

// Converts by variant: rectangle, line and path are tried in turn, and what is left must be a
// text. Only the text branch can fail after the budget check, because it alone needs a layout.
bool chart_emit_primitive(ChartSceneSink& sink, ChartPrimitive primitive) {
  if (sink.nodeBudget == 0 || sink.error) return false;
  --sink.nodeBudget;
  if (auto* r = std::get_if<ChartRectPrimitive>(&primitive)) {
    ShapePrimitive s = shape_node(sink, r->x, r->y, r->width, r->height, model::ShapeGeometry::from_text("rect"));
    // The unit square, which the node's box stretches to the rectangle's real size.
    s.path = {Cmd{Cmd::Move{0, 0}}, Cmd{Cmd::Line{1, 0}}, Cmd{Cmd::Line{1, 1}}, Cmd{Cmd::Line{0, 1}},
              Cmd{Cmd::Close{}}};
    s.fill = DisplayPaint::solid(std::move(r->color));
    sink.nodes.push_back(DisplayPrimitive{std::move(s)});
    return true;
  }
  if (auto* l = std::get_if<ChartLinePrimitive>(&primitive)) {
    // The box is spanned by the smaller coordinates and absolute differences, so the direction of
    // the line survives only in the path. From (10, 30) to (50, 10) the box is x 10, y 10, w 40, h
    // 20, and the path runs from (0, 1) to (1, 0). A horizontal line has h 0, and unit gives 0 for
    // both y values.
    const double x = std::min(l->x1, l->x2), y = std::min(l->y1, l->y2);
    const double w = std::fabs(l->x2 - l->x1), h = std::fabs(l->y2 - l->y1);
    ShapePrimitive s = shape_node(sink, x, y, w, h, model::ShapeGeometry::from_text("line"));
    s.path = {Cmd{Cmd::Move{unit(l->x1, x, w), unit(l->y1, y, h)}}, Cmd{Cmd::Line{unit(l->x2, x, w), unit(l->y2, y, h)}}};
    s.stroke = solid_stroke(std::move(l->color), l->width);
    sink.nodes.push_back(DisplayPrimitive{std::move(s)});
    return true;
  }
  if (auto* p = std::get_if<ChartPathPrimitive>(&primitive)) {
    // The box comes from the caller and is not derived from the commands, so points outside it
    // become fractions below 0 or above 1. With x0 100 and w 50, a point at x 125 becomes 0.5.
    ShapePrimitive s = shape_node(sink, p->minX, p->minY, p->boxWidth, p->boxHeight, model::GeometryKind::Custom);
    const double x0 = p->minX, y0 = p->minY, w = p->boxWidth, h = p->boxHeight;
    s.path.reserve(p->commands.size());
    for (const Cmd& c : p->commands) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Cmd::Move>) {
              s.path.push_back(Cmd{Cmd::Move{unit(v.x, x0, w), unit(v.y, y0, h)}});
            } else if constexpr (std::is_same_v<T, Cmd::Line>) {
              s.path.push_back(Cmd{Cmd::Line{unit(v.x, x0, w), unit(v.y, y0, h)}});
            } else if constexpr (std::is_same_v<T, Cmd::Quad>) {
              s.path.push_back(Cmd{Cmd::Quad{unit(v.cpx, x0, w), unit(v.cpy, y0, h), unit(v.x, x0, w), unit(v.y, y0, h)}});
            } else if constexpr (std::is_same_v<T, Cmd::Cubic>) {
              s.path.push_back(Cmd{Cmd::Cubic{unit(v.cp1x, x0, w), unit(v.cp1y, y0, h), unit(v.cp2x, x0, w),
                                              unit(v.cp2y, y0, h), unit(v.x, x0, w), unit(v.y, y0, h)}});
            } else {
              // Close is the command left after the four above and carries no points to convert.
              s.path.push_back(Cmd{Cmd::Close{}});
            }
          },
          c.value);
    }
    s.fill = DisplayPaint::solid(std::move(p->fill));
    if (p->strokeColor) s.stroke = solid_stroke(std::move(*p->strokeColor), p->strokeWidth);
    sink.nodes.push_back(DisplayPrimitive{std::move(s)});
    return true;
  }
  // std::get relies on the three earlier branches having returned for every other alternative.
  auto& t = std::get<ChartTextPrimitive>(primitive);
  auto laid = run_measurer(sink, label_request(t.style, std::move(t.label), t.style.color, t.x, t.y, t.maxWidth,
                                               t.rotation, sink.objectId, t.anchor == 1));
  if (!laid) {
    // Keeping the error in the sink makes every later emit and measure call return early.
    sink.error = std::move(laid.error());
    return false;
  }
  sink.nodes.push_back(DisplayPrimitive{std::move(*laid)});
  return true;
}

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx) and cuts just before character
// n + 1, so no character is split. For "aéb" and n = 2 the cut falls at byte 3, which keeps "aé".
// The result is a view into the given text and lives no longer than it.
std::string_view chart_cut_label(std::string_view text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// Rectangles of zero or negative size are dropped before they cost any budget, so callers with
// reversed edges must order them first.
void chart_emit_rect(ChartCanvas& canvas, std::string_view color, double x, double y, double width, double height) {
  if (canvas.remaining == 0 || height <= 0 || width <= 0) return;
  emit(canvas, ChartRectPrimitive{std::string(color), x, y, width, height});
}

// The label is cut to kChartLabelChars before layout, which bounds the work per text. Empty labels
// cost no budget, so callers may pass blank lines.
void chart_emit_text(ChartCanvas& canvas, std::string_view label, const ChartTextStyle& style, uint8_t anchor,
                     double x, double y, double max_width, double rotation) {
  if (max_width <= 0 || label.empty() || canvas.remaining == 0) return;
  emit(canvas, ChartTextPrimitive{std::string(chart_cut_label(label)), style, x, y, max_width, rotation, anchor});
}

// Unlike rectangles, lines are not tested for size, since a horizontal or vertical line has a box
// without height or width.
void chart_emit_line(ChartCanvas& canvas, std::string_view color, double x1, double y1, double x2, double y2,
                     double width) {
  if (canvas.remaining == 0) return;
  emit(canvas, ChartLinePrimitive{std::string(color), x1, y1, x2, y2, width});
}

// Takes over the commands. The box must be in the same slide pixels as the points, because each
// point is later divided by its extent.
void chart_emit_path(ChartCanvas& canvas, const ChartBox& box, std::vector<ChartPathCommand> commands,
                     std::string_view fill, std::optional<std::pair<std::string_view, double>> stroke) {
  if (canvas.remaining == 0 || commands.empty()) return;
  ChartPathPrimitive p;
  p.commands = std::move(commands);
  p.fill = std::string(fill);
  if (stroke) {
    p.strokeColor = std::string(stroke->first);
    p.strokeWidth = stroke->second;
  }
  p.minX = box.x;
  p.minY = box.y;
  p.boxWidth = box.w;
  p.boxHeight = box.h;
  emit(canvas, std::move(p));
}

// Looks the width up by style and text and lays the label out only on a miss. A label without
// lines is cached as none, so it is not laid out again; an error is not cached but stored in the
// sink.
std::optional<double> chart_measure_label(ChartSceneSink& sink, std::string_view label, const ChartTextStyle& style) {
  if (sink.nodeBudget == 0 || sink.error) return std::nullopt;
  // The cache key holds everything the measuring reads.
  std::string key;
  key.reserve(label.size() + style.font.size() + 24);
  auto put = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
  put(&style.sizePx, sizeof(double));
  put(&style.letterSpacingPx, sizeof(double));
  put(&style.weight, sizeof(uint16_t));
  key.push_back(style.italic ? '\1' : '\0');
  // The font's length keeps font and label apart in the key: without it, font "ab" with label "c"
  // would share an entry with font "a" and label "bc".
  const uint64_t font_len = style.font.size();
  put(&font_len, sizeof(font_len));
  key += style.font;
  key += label;
  if (auto it = sink.widthCache.find(key); it != sink.widthCache.end()) return it->second;
  // Colour is a fixed value because it is left out of the key; a style field that affects width
  // must be added to the key as well.
  auto laid = run_measurer(sink, label_request(style, std::string(label), "#000000", 0, 0, 1.0, 0, sink.objectId, false));
  if (!laid) {
    sink.error = std::move(laid.error());
    return std::nullopt;
  }
  std::optional<double> width;
  if (!laid->lines.empty()) width = static_cast<double>(laid->lines.front().width);
  sink.widthCache.emplace(std::move(key), width);
  return width;
}

std::string chart_color_text(std::string_view text) {
  if (!text.empty() && text[0] == '#') return std::string(text);
  std::string out = "#";
  out += text;
  return out;
}

// A field set in the override wins even if it holds false, so a label can switch off bold that the
// base switches on.
ChartTextView chart_merge_text_view(const ChartTextView& over, const ChartTextView& base) {
  ChartTextView v = base;
  if (over.sizePt) v.sizePt = over.sizePt;
  if (over.spacingPt) v.spacingPt = over.spacingPt;
  if (over.font) v.font = over.font;
  if (over.color) v.color = over.color;
  if (over.bold) v.bold = over.bold;
  if (over.italic) v.italic = over.italic;
  return v;
}

// Starts from the defaults and replaces only what the view sets to a usable value; null gives the
// plain defaults. An explicit bold of false gives weight 400 even where the default weight is
// heavier.
ChartTextStyle chart_text_style(const ChartTextView* v, uint16_t default_weight, double default_size) {
  ChartTextStyle s;
  s.weight = default_weight;
  s.sizePx = default_size;
  s.font = "Calibri, sans-serif";
  s.color = "#222222";
  if (!v) return s;
  if (v->bold) s.weight = *v->bold ? 700 : 400;
  // Points become pixels at 4/3, so 12 pt gives 16 px; 0.5 pt would give 0.67 and is raised to 1,
  // and 600 pt is held at 400. The finiteness test comes first because a clamp does not remove
  // NaN.
  if (v->sizePt && std::isfinite(*v->sizePt) && *v->sizePt > 0) s.sizePx = std::clamp(*v->sizePt * 4.0 / 3.0, 1.0, 400.0);
  if (v->font && !v->font->empty()) s.font = std::string(*v->font);
  if (v->spacingPt && std::isfinite(*v->spacingPt)) s.letterSpacingPx = std::clamp(*v->spacingPt * 4.0 / 3.0, -400.0, 400.0);
  s.italic = v->italic.value_or(false);
  if (v->color && !v->color->empty()) s.color = chart_color_text(*v->color);
  return s;
}

// Takes series in order until the budget is used up and subtracts what it took, so several calls
// with one budget share its limits. The results point into the given views, which must outlive
// them.
std::vector<ChartPlottedSeries> chart_budget_series(std::span<const ChartSeriesView> views, ChartBudget& budget) {
  const uint64_t n = std::min<uint64_t>(budget.series, views.size());
  budget.series -= n;
  std::vector<ChartPlottedSeries> out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const ChartSeriesView& v = views[i];
    ChartPlottedSeries p;
    p.view = &v;
    // Overrides are counted per series from what earlier series left; positions from m on are
    // never looked at, so they have no effect.
    const uint64_t m = std::min<uint64_t>(budget.overrides, v.points.size());
    budget.overrides -= m;
    for (uint64_t k = 0; k < m; ++k) {
      if (v.points[k].hasIndex) {
        p.indexed.emplace_back(v.points[k].index, k);
      } else if (!p.firstUnindexed) {
        p.firstUnindexed = k;
      }
    }
    // The stable sort keeps equal indexes in list order, so the erase below retains the earliest
    // override. Indexes 3, 1, 3 at positions 0, 1, 2 become (1, 1), (3, 0). chart_point_override
    // needs this order for its binary search.
    std::stable_sort(p.indexed.begin(), p.indexed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    p.indexed.erase(std::unique(p.indexed.begin(), p.indexed.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    p.indexed.end());
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

// Two characters read as one base-16 byte: two digits, or a plus sign and one digit.
std::optional<uint8_t> hex_pair(char a, char b) {
  // The second character must be a digit in either form; "+A" gives 10 and "1A" gives 26.
  const int lo = hex_digit_value(b);
  if (lo < 0) return std::nullopt;
  if (a == '+') return static_cast<uint8_t>(lo);
  const int hi = hex_digit_value(a);
  if (hi < 0) return std::nullopt;
  return static_cast<uint8_t>(hi * 16 + lo);
}

}  // namespace

// Needs exactly six characters after an optional "#": "#4472C4" gives 68, 114, 196. Short forms
// and alpha are refused with none.
std::optional<std::array<uint8_t, 3>> color_parse_hex_rgb(std::string_view text) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<uint8_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    auto v = hex_pair(text[2 * i], text[2 * i + 1]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

// None means either the end of the list or a bad entry, so callers must look at the error flag to
// tell them apart. Once it is set, further calls give none.
std::optional<std::array<uint8_t, 4>> parse_hex_rgba_list_next(std::span<const std::string> list, size_t& at,
                                                                bool& error) {
  if (error || at >= list.size()) return std::nullopt;
  // The position moves on before the entry is checked, so it also passes a bad one.
  std::string_view t = list[at++];
  if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) {
    error = true;
    return std::nullopt;
  }
  // Alpha starts at 255 and is overwritten only by eight-digit entries: "FF0000" is opaque,
  // "FF000080" has alpha 128.
  std::array<uint8_t, 4> out{0, 0, 0, 255};
  for (size_t i = 0; i < t.size() / 2; ++i) {
    auto v = hex_pair(t[2 * i], t[2 * i + 1]);
    if (!v) {
      error = true;
      return std::nullopt;
    }
    out[i] = *v;
  }
  return out;
}

}  // namespace qp::render::chart

namespace qp::render::chart {

bool chart_is_white_space(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes whole characters from both ends, since white space such as U+00A0 takes more than one
// byte. Text of nothing but white space ends with begin at the end of the text and gives an empty
// view.
std::string_view chart_trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t i = begin;
    const char32_t c = utf8_next_lossy(text, i);
    if (!chart_is_white_space(c)) break;
    begin = i;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    const char32_t c = utf8_next_lossy(text, i);
    if (!chart_is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Only the line feed splits, so a carriage return before it stays on its piece. Empty text gives
// one empty piece, hence the result is never empty.
std::vector<std::string_view> chart_split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

size_t chart_char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace qp::render::chart
